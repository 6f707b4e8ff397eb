// wzk_cli simulate: a simulated operator writes the simulation input that
// carries a whole run of a plan to completion. A file that exists is
// replaced only with --force.
#include <sstream>

#include "cli_text.h"
#include "command.h"
#include "output_files.h"
#include "simulated_operator.h"
#include "station_options.h"

namespace cli {
namespace {

// Plans a run on a scratch station and lets a simulated operator perform its steps into a text
// buffer, which becomes the simulation input file. The options fill simulation_settings and are
// checked for range first, then the output names are checked, and only then is the plan built.
// With --expect the values the operator produced are written too, in the layout of replay's
// output.
const char* SUMMARY = CN_("write a simulation input that carries out a whole run of a plan");

// "0.01,-0.02" gives two values and a trailing comma adds none. An empty text gives no value at
// all and is refused.
std::vector<double> number_list(const std::string& text, const std::string& what) {
  std::vector<double> values;
  std::stringstream ss(text);
  std::string item;
  while (std::getline(ss, item, ',')) values.push_back(parse_number(item, what));
  if (values.empty()) throw usage_error(what + " needs at least one number");
  return values;
}

// The values in the form replay prints them, for comparing the two.
std::string expected_values(const std::vector<performed_value>& values, std::size_t steps) {
  std::ostringstream text;
  text << "nominal_value,indicated_value,rise_time,in_tolerance\n";
  for (const auto& v : values)
    text << simulated_operator::shortest(v.nominal) << ',' << simulated_operator::shortest(v.peak) << ','
         << simulated_operator::shortest(v.rise_time) << ',' << (v.in_tolerance ? 1 : 0) << '\n';
  // The operator performs the whole plan, so done and total are the same number.
  text << "steps=" << steps << '/' << steps << '\n';
  return text.str();
}

int run_simulate(const std::vector<std::string>& argv) {
  const auto opts = join(join(tool_options(), procedure_options()),
                         {
                             {"out", true, CN_("simulation input file to write")},
                             {"deviation", true, CN_("deviation of the peaks as fractions, one or a list a,b,c per value")},
                             // xgettext:no-c-format
                             {"rise-time", true, CN_("seconds from 80 % to the click, one or a list per click (default 1)")},
                             {"noise", true, CN_("noise on the load curves, Nm (default 0)")},
                             {"seed", true, CN_("seed of the noise (default 1)")},
                             {"release-time", true, CN_("seconds taken to release each preload (default 0.6)")},
                             {"expect", true, CN_("also write the values the operator made, as replay prints them")},
                             force_option(),
                         });
  args a(argv, opts);
  if (a.help_requested) {
    out() << usage_text("simulate", SUMMARY, opts);
    return EXIT_OK;
  }
  if (!a.positionals.empty()) throw usage_error("unexpected argument '" + a.positionals[0] + "'");
  const tool_spec tool = parse_tool(a);
  const procedure_spec proc = parse_procedure(a);
  simulation_settings settings;
  if (a.has("deviation")) settings.deviations = number_list(a.str("deviation"), "--deviation");
  // Fractions, not percent: 0.04 means 4 %. Both limits are themselves refused.
  for (double d : settings.deviations)
    if (d <= -0.3 || d >= 1) throw usage_error("--deviation values must lie between -0.3 and 1");
  if (a.has("rise-time")) settings.rise_times = number_list(a.str("rise-time"), "--rise-time");
  for (double r : settings.rise_times)
    if (r <= 0 || r > 20) throw usage_error("--rise-time values must lie in (0, 20] seconds");
  settings.noise = a.num("noise", 0);
  if (settings.noise < 0) throw usage_error("--noise must not be negative");
  settings.seed = unsigned(a.integer("seed", 1));
  settings.preload_release = a.num("release-time", 0.6);
  // Written as a negated range so that a NaN, which fails every comparison, is refused as well.
  if (!(settings.preload_release > 0 && settings.preload_release <= 60))
    throw usage_error("--release-time must lie in (0, 60] seconds");
  // Taken from a record built from the same tool options, so the operator judges tolerance by that
  // tool's accuracy.
  settings.accuracy = tool_record(tool).get_accuracy();
  // The same condition replay uses to ask the sequencer for repeats; if the two differed, the
  // input would not fit the run.
  settings.repeats_on_tolerance = proc.style == ISO6789_LIKE_REPORT_WITH_REPEATS;
  const std::string path = a.str("out");
  if (path.empty()) throw usage_error("--out needs a file name");
  const std::string expect = a.str("expect", "");
  if (a.has("expect") && expect.empty()) throw usage_error("--expect needs a file name");
  // The second write would otherwise hit the file just written by the first.
  if (a.has("expect") && expect == path) throw usage_error("--out and --expect name the same file");
  // Both names are checked before either file is written, so an existing --expect file does not
  // leave a new input behind.
  refuse_existing_outputs(a, a.has("expect") ? std::vector<std::string>{path, expect} : std::vector<std::string>{path});
  divert_diagnostics();

  auto station = make_scratch_station(tool, proc, nullptr, default_clock());
  build_plan(*station, proc);
  // Made whole in memory first: a run that could never end
  // (simulation_refused) leaves no file, and a file appears only complete.
  std::ostringstream input;
  simulated_operator op(input, settings);
  // Has to come before performed() is read for the expected values.
  op.perform(station->get_steps());
  write_whole_file(path, input.str(), output_policy(a));
  if (a.has("expect")) write_whole_file(expect, expected_values(op.performed(), station->step_count()), output_policy(a));
  return EXIT_OK;
}

command_registration reg("simulate", SUMMARY, run_simulate);

}  // namespace
}  // namespace cli
