// wzk_cli due [--db FILE] [--interval MONTHS] [--within DAYS] [--format tsv|csv]:
// every active tool with its last ISO 6789 calibration and the date it is due
// again; tools never calibrated or last found out of tolerance come first.
#include <algorithm>
#include <iostream>

#include "calendar_date.h"
#include "cli_text.h"
#include "command.h"
#include "due_queries.h"
#include "record_listing.h"
#include "tool_history.h"

namespace cli {
namespace {

const char* const summary = CN_("list the active tools with their last ISO 6789 run and the date they are due");

const std::vector<option_spec> options = {
    listing::db_option,
    {"interval", true, CN_("months between two calibrations (default 12)")},
    {"within", true, CN_("only tools due within this many days (and those never calibrated or out of tolerance)")},
    listing::format_option,
};

// The first line: the torque tester's own recommended recalibration date.
std::vector<std::string> torque_tester_line(db_connection* db, int id, const calendar_date& today) {
  if (id == 0) return {"# torque tester", "", "", "next calibration", "", "no torque tester record"};
  torque_tester tt;
  tt.load_with_id(db, id);
  const char* state = "not passed";
  switch (recalibration_date_state(tt.next_calibration_date, today)) {
    case recalibration_state::passed: state = "passed"; break;
    case recalibration_state::unreadable: state = "unreadable date"; break;
    case recalibration_state::not_yet: break;
  }
  return {"# torque tester", tt.serial_number, tt.model, "next calibration", tt.next_calibration_date, state};
}

int run_due(const std::vector<std::string>& argv) {
  args a(argv, options);
  if (listing::help_or_reject(a, "due", summary, options)) return EXIT_OK;
  const long interval = a.integer("interval", 12);
  if (interval < 1 || interval > 1200) throw usage_error(C_("--interval must be a number of months from 1 to 1200"));
  const bool within_given = a.has("within");
  const long within = a.integer("within", 0);
  if (within < 0 || within > 1000000) throw usage_error(C_("--within must be a number of days from 0 to 1000000"));
  listing::row_writer print(listing::csv_format_chosen(a));
  divert_diagnostics();
  station_database db = listing::open_db(a);
  const calendar_date today = local_today();

  // Everything is read before the first line is printed: a database that
  // fails part way gives an error, not a list that looks complete.
  due_list_request request;
  request.interval_months = int(interval);
  request.today = today;
  if (within_given) request.within_days = within;
  const due_list listed = list_due_tools(db.get(), request);
  const std::vector<due_tool>& rows = listed.tools;
  const std::vector<std::string> first_line = torque_tester_line(db.get(), listed.torque_tester_id, today);
  const bool all_read = std::none_of(rows.begin(), rows.end(), [](const due_tool& r) { return r.unreadable; });

  print(first_line);
  print({"tool", "equipment_number", "serial_number", "manufacturer", "model", "type", "last_run", "last_date",
         "verdict", "certificate", "due", "days_left", "verdict_code"});
  for (const due_tool& r : rows)
    print({listing::field(r.tool.id), r.tool.equipment_number, r.tool.serial_number, r.tool.manufacturer,
           r.tool.model, r.tool.get_type_class(), r.run_id ? listing::field(r.run_id) : "", r.run_date, r.verdict,
           r.certificate, r.due ? to_string(*r.due) : "", r.due ? std::to_string(r.days_left) : "", r.verdict_code});
  std::fflush(stdout);
  if (!all_read) {
    std::cerr << "wzk_cli due: " << C_("not every tool or run could be read (see its verdict)") << "\n";
    return EXIT_USAGE;
  }
  return EXIT_OK;
}

command_registration reg("due", summary, run_due);

}  // namespace
}  // namespace cli
