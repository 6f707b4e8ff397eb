// wzk_cli replay: runs the sequencer over a simulation input and prints the
// measured values it stores.
#include <fstream>
#include <iostream>

#include "cli_text.h"
#include "command.h"
#include "run_driver.h"
#include "simulated_operator.h"
#include "database_file.h"
#include "station_options.h"

namespace cli {
namespace {

// Feeds a simulation input to a station, lets the sequencer measure and prints the resulting items
// as CSV with a closing step count. The tool comes either from the command line or from a database
// record, never from both. All options are checked before the station is built; then the tool is
// loaded, the input connected, the sequencer started and drive_run called, in that order. The exit
// code tells a full run from one that stopped early or had an input error.
const char* SUMMARY = CN_("run the sequencer over a simulation input and print the stored values as CSV");

int run_replay(const std::vector<std::string>& argv) {
  const auto opts = join(join(tool_options(), procedure_options()),
                         {
                             {"sim", true, CN_("simulation input file (torque and flag per line)")},
                             {"db", true, CN_("database holding the tool (with --tool, in place of the tool options)")},
                             {"tool", true, CN_("id of a stored tool record (with --db)")},
                             {"realtime", false, CN_("pace the run by the wall clock, as the window does")},
                         });
  args a(argv, opts);
  if (a.help_requested) {
    out() << usage_text("replay", SUMMARY, opts);
    return EXIT_OK;
  }
  if (!a.positionals.empty()) throw usage_error("unexpected argument '" + a.positionals[0] + "'");
  const bool stored_tool = a.has("db") || a.has("tool");
  // Either option alone is refused, since an id means nothing without its database.
  if (stored_tool && !(a.has("db") && a.has("tool"))) throw usage_error("--db and --tool go together");
  for (const auto& o : tool_options())
    if (stored_tool && a.has(o.name)) throw usage_error("--" + o.name + " is taken from the stored tool");
  // Left at its defaults for a stored tool, which load_test_object supplies further down.
  const tool_spec tool = stored_tool ? tool_spec{} : parse_tool(a);
  const int tool_id = stored_tool ? a.id("tool") : 0;
  const procedure_spec proc = parse_procedure(a);
  const std::string sim = a.str("sim");
  require_simulation_input(sim);
  const bool realtime = a.has("realtime");
  if (stored_tool) require_existing_database(a.str("db"));
  divert_diagnostics();

  // Declared before the station, which is given a reference to it, so that it is destroyed after
  // the station.
  virtual_clock vclock;
  const wzk_clock& clock = realtime ? default_clock() : static_cast<const wzk_clock&>(vclock);
  std::unique_ptr<wzk> station;
  if (stored_tool) {
    station = std::make_unique<wzk>(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, a.str("db"),
                                    proc.start_factor, proc.stop_factor, nullptr, clock);
    station->load_test_object(tool_id);
  } else {
    station = make_scratch_station(tool, proc, nullptr, clock);
  }
  // A replay stores nothing, so it leaves no raw log among the station's logs either.
  station->set_raw_log(false);
  station->connect_measurement_input(sim);
  // The quick check takes its nominal value from the procedure; the other styles pass the timing
  // repeat and whether repeats are wanted.
  if (proc.style == QUICK_CHECK_REPORT)
    station->start_sequencer_quick_check(20, 50, proc.nominal);
  else
    station->start_sequencer_ISO6789(20, 50, proc.timing_repeat, proc.style == ISO6789_LIKE_REPORT_WITH_REPEATS);
  // Completion (storing the run) is left out: replay only measures.
  drive_run(*station, realtime ? nullptr : &vclock, drive_until::measured);

  const std::size_t total = station->step_count();
  // Read before the sequencer is stopped, and capped so that the count printed below cannot exceed
  // the total.
  const std::size_t done = std::min<std::size_t>(station->get_current_step(), total);
  if (station->is_running()) station->stop_sequencer();
  // An input error ends the command before the CSV header, so no partial table is printed.
  if (!station->get_input_error().empty()) {
    std::cerr << "wzk_cli replay: " << station->get_input_error() << "\n";
    return EXIT_USAGE;
  }

  const measurement& run = station->get_measurement();
  const double accuracy = run.to.get_accuracy();
  out() << "nominal_value,indicated_value,rise_time,in_tolerance\n";
  for (const auto& item : run.measurement_items)
    out() << simulated_operator::shortest(item->nominal_value) << ','
          << simulated_operator::shortest(item->indicated_value) << ','
          << simulated_operator::shortest(item->rise_time) << ',' << (item->is_in(accuracy) ? 1 : 0) << '\n';
  out() << "steps=" << done << '/' << total << '\n';
  out().flush();
  // Values of an unfinished run are still printed: 7 of 20 steps gives "steps=7/20" and
  // EXIT_INCOMPLETE.
  return done == total ? EXIT_OK : EXIT_INCOMPLETE;
}

command_registration reg("replay", SUMMARY, run_replay);

}  // namespace
}  // namespace cli
