/*
 * Decides whether a run read from a recovery file may be stored, and answers with a refusal text,
 * empty when nothing speaks against it. The file's copies of tool, operator and torque tester are
 * first compared with the database's rows through one table of value pairs. Only when they agree
 * does an ordered list of checks go through the procedure, the times, the ambient values and the
 * measured values, stopping at the first that refuses. These checks judge the database's records
 * combined with the run values of the file. The functions share no state and store nothing, so
 * storing is left to the caller.
 */
#include "recovery_judgement.h"

#include <functional>
#include <vector>

#include "calendar_date.h"
#include "equipment_number.h"
#include "run_plan.h"
#include "run_procedure.h"
#include "start_checks.h"

namespace {

std::string on_line(long line) { return line > 0 ? " (line " + std::to_string(line) + ")" : ""; }

// The number a retired tool keeps: its own with its retirement note.
bool is_same_or_retired_number(const std::string& in_file, const test_object& in_database) {
  // Only the database's number is converted, guided by its active flag; the file's number is
  // compared as it stands.
  return equipment_number_in_use(in_database.equipment_number, in_database.active) == in_file;
}

// One value the file and the database must agree on.
struct compared_value {
  const char* record;  // "tool", "operator", "torque tester"
  int id;
  const char* what;   // how the message names the value
  const char* field;  // its name in the recovery file
  std::string in_file, in_database;
  // Settled when the entry is built. The two texts above serve the message only and may differ
  // while this is true, as for the number of a retired tool.
  bool same;
};

compared_value text_value(const char* record, int id, const char* what, const char* field, const std::string& in_file,
                          const std::string& in_database) {
  return {record, id, what, field, in_file, in_database, in_file == in_database};
}

compared_value number_value(const char* record, int id, const char* what, const char* field, double in_file,
                            double in_database) {
  // The doubles are compared exactly, without a tolerance and not through their texts: 0.1 against
  // 0.1000001 is a difference. A NaN differs from everything, even from another NaN, and so counts
  // as a mismatch.
  return {record, id, what, field, recovery_number_text(in_file), recovery_number_text(in_database), in_file == in_database};
}

std::vector<compared_value> compared_values(const measurement& run, const test_person& tp, const test_object& to,
                                            const torque_tester& tt) {
  const int tool = run.to.id, person = run.tp.id, tester = run.tt.id;
  compared_value number = text_value("tool", tool, "equipment number", "test_object.equipment_number",
                                     run.to.equipment_number, to.equipment_number);
  // text_value has compared the plain strings, which would report a tool retired since the run as
  // a different one, so its result is replaced.
  number.same = is_same_or_retired_number(run.to.equipment_number, to);
  // The order here is the order of the differences in the message. A further value that runs are
  // judged by needs an entry here, or a file that differs in it passes the comparison unnoticed.
  return {
      number,
      text_value("tool", tool, "type", "test_object.DIN_type", run.to.DIN_type, to.DIN_type),
      text_value("tool", tool, "class", "test_object.DIN_class", run.to.DIN_class, to.DIN_class),
      number_value("tool", tool, "direction of rotation", "test_object.dir_of_rotation", run.to.dir_of_rotation,
                   to.dir_of_rotation),
      number_value("tool", tool, "lower limit", "test_object.min_torque", run.to.min_torque, to.min_torque),
      number_value("tool", tool, "upper limit", "test_object.max_torque", run.to.max_torque, to.max_torque),
      number_value("tool", tool, "resolution", "test_object.resolution", run.to.resolution, to.resolution),
      number_value("tool", tool, "permissible deviation", "test_object.accuracy", run.to.accuracy, to.accuracy),
      text_value("operator", person, "name", "test_person.name", run.tp.name, tp.name),
      number_value("operator", person, "uncertainty", "test_person.uncertainty", run.tp.uncertainty, tp.uncertainty),
      text_value("torque tester", tester, "serial number", "torque_tester.serial_number", run.tt.serial_number,
                 tt.serial_number),
      number_value("torque tester", tester, "maximum torque", "torque_tester.max_torque", run.tt.max_torque,
                   tt.max_torque),
      number_value("torque tester", tester, "resolution", "torque_tester.resolution", run.tt.resolution,
                   tt.resolution),
      number_value("torque tester", tester, "uncertainty", "torque_tester.uncertainty_of_measurement",
                   run.tt.uncertainty_of_measurement, tt.uncertainty_of_measurement),
  };
}

// A refusal of one entry of the file: "SOURCE:LINE: why".
std::string at(const std::string& source, long line, const std::string& why) {
  return source + ":" + std::to_string(line) + ": " + why;
}

// The first of the checks that refuses, "" when none does.
std::string first_refusal(const std::vector<std::function<std::string()>>& checks) {
  // The checks run one at a time and in order, so a later one may rely on what the earlier ones
  // have established, and none runs after a refusal.
  for (const auto& check : checks) {
    std::string refused = check();
    if (!refused.empty()) return refused;
  }
  return "";
}

// Times the station writes; a damaged one could never be certified.
std::string time_refusal(const measurement& run, const recovery_lines& lines, const std::string& source) {
  for (const char* field : {"start_time", "end_time"}) {
    const std::string& value = std::string(field) == "start_time" ? run.start_time : run.end_time;
    if (!is_station_timestamp(value))
      return at(source, lines.field(field),
                std::string("the ") + field + " '" + value + "' is no time YYYY-MM-DD hh:mm:ss");
  }
  for (std::size_t i = 0; i < run.measurement_items.size(); ++i) {
    const std::string& ts = run.measurement_items[i]->ts;
    const long line = i < lines.of_item.size() ? lines.of_item[i] : 0;
    if (!is_station_timestamp(ts))
      return at(source, line, "the measured value's time '" + ts + "' is no time YYYY-MM-DD hh:mm:ss");
  }
  return "";
}

}  // namespace

std::string recovery_records_mismatch(const measurement& run, const recovery_lines& lines, const test_person& tp,
                                      const test_object& to, const torque_tester& tt) {
  std::string text;
  for (const compared_value& v : compared_values(run, tp, to, tt)) {
    if (v.same) continue;
    text += (text.empty() ? "" : "; ") + std::string(v.record) + " " + std::to_string(v.id) + " has the " + v.what +
            " '" + v.in_file + "' in the recovery file but '" + v.in_database + "' in the database" +
            on_line(lines.field(v.field));
  }
  return text;
}

std::string recovered_run_refusal(const measurement& run, const recovery_lines& lines, const std::string& source,
                                  const test_person& tp, const test_object& to, const torque_tester& tt) {
  const std::string mismatch = recovery_records_mismatch(run, lines, tp, to, tt);
  // This has to come before the checks below: they look at the database's tool and torque tester
  // only, so with differing records they would judge the run by values it was not measured with.
  if (!mismatch.empty())
    return "the run of " + source + " was measured with other records than this database holds: " + mismatch;
  e_report_style procedure;
  const bool known_procedure = report_style_of_norm(run.norm, procedure);
  // procedure has no initial value; the && keeps it from being read when the norm is not
  // recognised. Such a run counts as no quick check here, but the check of the norm refuses it
  // before any check that depends on quick_check.
  const bool quick_check = known_procedure && procedure == QUICK_CHECK_REPORT;
  // The records as the database holds them, with the file's run values.
  measurement judged;
  // Until the last check adds the file's norm and values, judged carries the three records alone,
  // and that is what the uncertainty budget check is given.
  judged.tp = tp;
  judged.to = to;
  judged.tt = tt;
  const auto field = [&](const char* name) { return lines.field(name); };
  return first_refusal({
      [&] {
        const std::string unusable = unusable_torque_tester_refusal(tt);
        return unusable.empty() ? "" : at(source, field("torque_tester.id"), unusable);
      },
      [&] {
        // A negative id means that the type and class together match no known tool class.
        return type_class_id(to.get_type_class()) < 0
                   ? at(source, field("test_object.DIN_type"), unknown_type_message(to.id, to.get_type_class()))
                   : "";
      },
      [&] {
        const std::string beyond = tool_beyond_torque_tester_refusal(to, tt);
        return beyond.empty() ? "" : at(source, field("test_object.max_torque"), beyond);
      },
      [&] {
        return known_procedure ? ""
                               : at(source, field("norm"), "the procedure \"" + run.norm + "\" has no plan to judge the run by");
      },
      [&] { return time_refusal(run, lines, source); },
      [&] {
        // Applies to every procedure, quick checks included; the narrower room limits further down
        // are skipped for a quick check.
        const std::string impossible = impossible_temperature(run.temperature);
        return impossible.empty() ? "" : at(source, field("temperature"), impossible);
      },
      [&] {
        const std::string impossible = impossible_humidity(run.humidity);
        return impossible.empty() ? "" : at(source, field("humidity"), impossible);
      },
      [&] {
        // Written as std::string() and not "" because the lambda's return type is deduced, and its
        // other return gives a std::string.
        if (quick_check) return std::string();
        const std::string refused = uncertainty_budget_refusal(judged);
        return refused.empty() ? "" : at(source, field("test_object.accuracy"), refused);
      },
      [&] {
        const std::string refused = quick_check ? "" : room_temperature_refusal(run.temperature);
        return refused.empty() ? "" : at(source, field("temperature"), refused);
      },
      [&] {
        const std::string refused = quick_check ? "" : room_humidity_refusal(run.humidity);
        return refused.empty() ? "" : at(source, field("humidity"), refused);
      },
      [&] {
        // A run without values is left to the completeness check below, since front() must not be
        // called on an empty vector.
        if (!quick_check || run.measurement_items.empty()) return std::string();
        const double nominal = run.measurement_items.front()->nominal_value;
        const std::string unfit = unfit_nominal(to, tt, nominal);
        return unfit.empty() ? "" : at(source, lines.of_item.empty() ? 0 : lines.of_item.front(), unfit);
      },
      [&] {
        // Only a whole run of the database's tool is stored: one with values
        // missing would later be judged on the rest.
        judged.norm = run.norm;
        // The values are copied in the file's order into judged, which leaves the caller's run
        // untouched and measures them against the plan of the database's tool.
        for (const auto& item : run.measurement_items)
          judged.add_measurement_item(item->ts, item->nominal_value, item->indicated_value, item->rise_time);
        std::string shortfall;
        try {
          shortfall = run_plan_shortfall(judged);
        } catch (const std::exception& e) {  // a direction or range no plan has
          // Turned into a refusal like the others, so that the caller gets a text with the file's
          // line instead of an exception.
          return at(source, field("test_object.dir_of_rotation"), e.what());
        }
        // No line is named, because a missing value has no entry in the file to point to.
        return shortfall.empty() ? "" : source + " does not hold a complete run: " + shortfall;
      },
  });
}
