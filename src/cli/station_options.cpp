/*
 * Turns command line options into a tool and a procedure description, and builds from them the
 * controller and the steps of a simulated run. Values pass from the parsed arguments through range
 * checks into the two structs; what is refused leaves as usage_error, which main reports with a
 * hint at the command's --help. The procedure is used twice: its start and stop factors go into
 * the controller when that is made, its style, nominal value and timing choice into the plan. Both
 * calls therefore need the same procedure_spec.
 */
#include "cli_text.h"
#include "station_options.h"

#include "db_connection.h"
#include "number_text.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace cli {

// The names are the keys read_tool asks for, so a renamed option has to change in both places.
std::vector<option_spec> tool_options() {
  return {
      {"type", true, CN_("tool type/class code IA IB IC ID IE IIA IIB IIC IID IIE IIF IIG")},
      {"direction", true, CN_("both, cw or ccw")},
      {"min", true, CN_("lower limit of the tool's range, Nm")},
      {"max", true, CN_("upper limit of the tool's range, Nm")},
      {"accuracy", true, CN_("permissible deviation as a fraction (default 0: ISO 6789 table)")},
      {"peak-trigger", true, CN_("click detection factor (default: the torque tester's peak level)")},
  };
}

// The defaults 0.6 and 0.1 told here also stand in procedure_spec and in parse_procedure; change
// them together.
std::vector<option_spec> procedure_options() {
  return {
      {"procedure", true, CN_("quick, iso6789 or iso6789-repeats (default iso6789)")},
      {"nominal", true, CN_("nominal value of a quick check, Nm (sign gives the direction)")},
      {"start-factor", true, CN_("start peak torque factor (default 0.6)")},
      {"stop-factor", true, CN_("stop peak torque factor (default 0.1)")},
      {"timing-repeat", true, CN_("yes: a click that rises too fast is measured again (default yes)")},
  };
}

std::vector<option_spec> join(std::vector<option_spec> a, const std::vector<option_spec>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

tool_spec read_tool(const args& a) {
  tool_spec t;
  t.type = a.str("type");
  const std::string dir = a.str("direction", "both");
  // The words become 0, 1 and 2, and this number goes on unchanged to the tool record and the
  // controller.
  if (dir == "both") t.dir_of_rotation = 0;
  else if (dir == "cw") t.dir_of_rotation = 1;
  else if (dir == "ccw") t.dir_of_rotation = 2;
  else throw usage_error(translated_text("--direction must be both, cw or ccw, not '%s'", {dir}));
  t.min_torque = a.num_as_written("min");
  t.max_torque = a.num_as_written("max");
  t.accuracy = a.num_as_written("accuracy", 0);
  t.peak_trigger = a.num_as_written("peak-trigger", 0);
  // The options take fractions where the window's fields take percent: a
  // value in percent is refused here with what to write instead.
  require_fraction("--accuracy", t.accuracy, CN_("0.06 for 6 %"));
  require_fraction("--peak-trigger", t.peak_trigger, CN_("0.5 for 50 %"));
  return t;
}

// The condition is written as a negated range because every comparison with a NaN is false, so a
// NaN is refused as well. For --accuracy, 0.06 passes and 6 is refused; 0 passes, 1 does not.
void require_fraction(const char* option, double value, const char* example) {
  if (!(value >= 0 && value < 1))
    throw usage_error(translated_text("%s must be a fraction from 0 to below 1 (%s), not '%s'",
                                      {option, C_(example), number_text(value)}));
}

void check_tool_range(const tool_spec& t) {
  if (type_class_id(t.type) < 0) throw usage_error(translated_text("--type must be one of IA IB IC ID IE IIA IIB IIC IID IIE IIF IIG, not '%s'", {t.type}));
  const std::pair<const char*, double> numbers[] = {
      {"--min", t.min_torque}, {"--max", t.max_torque}, {"--accuracy", t.accuracy}, {"--peak-trigger", t.peak_trigger}};
  // Has to come before the range checks: with a NaN, max_torque <= 0 and both comparisons of --min
  // are false, so it would pass them.
  for (const auto& [option, value] : numbers)
    if (!std::isfinite(value)) throw usage_error(translated_text("%s must be a finite number", {option}));
  if (t.max_torque <= 0) throw usage_error(C_("--max must be greater than 0"));
  if (t.min_torque < 0 || t.min_torque > t.max_torque) throw usage_error(C_("--min must lie between 0 and --max"));
  // The check above accepts --min 0. A tool without a scale is refused here with that value,
  // unless its type has a fixed trigger.
  if (test_object::has_no_scale(t.type) && !test_object::has_fixed_trigger(t.type) && !(t.min_torque > 0))
    throw usage_error(translated_text("--min is the set value of a %s tool, which is measured there; it must be greater than 0", {t.type}));
}

tool_spec parse_tool(const args& a) {
  const tool_spec t = read_tool(a);
  check_tool_range(t);
  return t;
}

procedure_spec parse_procedure(const args& a) {
  procedure_spec p;
  const std::string name = a.str("procedure", "iso6789");
  if (name == "quick") p.style = QUICK_CHECK_REPORT;
  else if (name == "iso6789") p.style = ISO6789_REPORT;
  else if (name == "iso6789-repeats") p.style = ISO6789_LIKE_REPORT_WITH_REPEATS;
  else throw usage_error(translated_text("--procedure must be quick, iso6789 or iso6789-repeats, not '%s'", {name}));
  // Presence is kept apart from the value, since a missing --nominal also reads as 0. This way
  // "--nominal 0" is still refused with the ISO 6789 procedures.
  p.has_nominal = a.has("nominal");
  p.nominal = a.num("nominal", 0);
  if (p.style == QUICK_CHECK_REPORT && (!p.has_nominal || p.nominal == 0))
    throw usage_error(C_("a quick check needs --nominal, a torque other than 0"));
  if (p.style != QUICK_CHECK_REPORT && p.has_nominal) throw usage_error(C_("--nominal belongs to the quick check"));
  p.start_factor = a.num("start-factor", 0.6);
  p.stop_factor = a.num("stop-factor", 0.1);
  if (p.start_factor <= 0 || p.start_factor > 1) throw usage_error(C_("--start-factor must lie in (0, 1]"));
  if (p.stop_factor <= 0 || p.stop_factor >= 1) throw usage_error(C_("--stop-factor must lie in (0, 1)"));
  p.timing_repeat = a.yes_no("timing-repeat", true);
  return p;
}

// With an error_code the file system queries return false on failure instead of throwing. A
// missing path thus passes the first two checks and is reported by the attempt to open it.
void require_simulation_input(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) throw usage_error(translated_text("the simulation input %s is a directory", {path}));
  // Checked before opening: a FIFO without a writer would block the open.
  if (std::filesystem::exists(path, ec) && !std::filesystem::is_regular_file(path, ec))
    throw usage_error(translated_text("the simulation input %s is not a regular file", {path}));
  if (!std::ifstream(path)) throw usage_error(translated_text("cannot read the simulation input %s", {path}));
}

test_object tool_record(const tool_spec& tool) {
  test_object to;
  to.active = true;
  // "IIA" gives type "II" and class "A", "IA" gives "I" and "A". The type must not be empty, as
  // substr would then throw std::out_of_range.
  to.DIN_type = tool.type.rfind("II", 0) == 0 ? "II" : "I";
  to.DIN_class = tool.type.substr(to.DIN_type.size(), 1);
  to.dir_of_rotation = tool.dir_of_rotation;
  to.min_torque = tool.min_torque;
  to.max_torque = tool.max_torque;
  to.accuracy = tool.accuracy;
  to.peak_trigger2_factor = tool.peak_trigger;
  return to;
}

// The caller owns the controller. Its database lives in memory and is gone once the connection
// closes, so each call starts with a new one.
std::unique_ptr<wzk> make_scratch_station(const tool_spec& tool, const procedure_spec& proc, measurement_view* view,
                                          const wzk_clock& clock) {
  auto station = std::make_unique<wzk>(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, ":memory:",
                                       proc.start_factor, proc.stop_factor, view, clock);
  torque_tester simulated;
  simulated.serial_number = "simulation";
  // Saved before load_torque_tester is called below, so that there is a row to load.
  simulated.save(station->get_db());
  station->new_test_object("SIM-1", "SIM-1", "simulated", "simulated", tool.type, tool.dir_of_rotation, 0.3,
                           tool.min_torque, tool.max_torque, 0.1, "", tool.accuracy, tool.peak_trigger);
  station->load_torque_tester();
  return station;
}

// Clearing first keeps a second call from adding its steps to those of the first. Both ISO 6789
// styles take the same branch, and timing_repeat plays no part in a quick check.
void build_plan(wzk& station, const procedure_spec& proc) {
  station.clear_steps();
  if (proc.style == QUICK_CHECK_REPORT)
    station.add_quick_check_steps(proc.nominal);
  else
    station.add_ISO6789_steps(proc.timing_repeat);
}

}  // namespace cli
