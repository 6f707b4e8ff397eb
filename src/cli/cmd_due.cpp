// wzk_cli due [--db FILE] [--interval MONTHS] [--within DAYS] [--format tsv|csv]:
// every active tool with its last ISO 6789 calibration and the date it is due
// again; tools never calibrated or last found out of tolerance come first.
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <ctime>
#include <iostream>
#include <optional>

#include "calendar_date.h"
#include "command.h"
#include "due_queries.h"
#include "evaluation.h"
#include "i18n.h"
#include "record_listing.h"
#include "sql_error.h"
#include "wzk.h"

namespace cli {
namespace {

const char* const summary = "list the active tools with their last ISO 6789 run and the date they are due";

const std::vector<option_spec> options = {
    listing::db_option,
    {"interval", true, "months between two calibrations (default 12)"},
    {"within", true, "only tools due within this many days (and those never calibrated or out of tolerance)"},
    {"format", true, "tsv (default) or csv"},
};

// What the listing knows of one tool.
struct due_row {
  test_object tool;
  int run_id = 0;                  // 0: never calibrated
  std::string run_date;            // "YYYY-MM-DD"
  std::string verdict;
  bool out_of_tolerance = false;
  bool unreadable = false;         // the last run could not be read or judged
  std::string certificate;
  std::optional<calendar_date> due;
  long days_left = 0;

  // Never calibrated, out of tolerance or unreadable: needs attention first.
  bool first() const { return run_id == 0 || out_of_tolerance || unreadable; }
};

// The station's verdict text without its colour marker.
std::string verdict_text(const report_result& r) {
  std::string text = _(ISO6789_verdict(r));
  if (!text.empty() && (text[0] == '*' || text[0] == '#')) text.erase(0, 1);
  return text;
}

bool regular_file_exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The certificate's name carries the time the run was completed, which is
// its end time or, when the second turned over while it was stored, one
// second later. Only a certificate still in the working directory is named.
std::string certificate_in_working_directory(const measurement& m) {
  std::tm tm{};
  if (!strptime(m.end_time.c_str(), "%Y-%m-%d %H:%M:%S", &tm)) return "";
  const e_report_style style = m.norm == "ISO6789 with repeats" ? ISO6789_LIKE_REPORT_WITH_REPEATS : ISO6789_REPORT;
  time_t t = timegm(&tm);
  for (int extra = 0; extra < 2; ++extra, ++t) {
    std::tm at{};
    gmtime_r(&t, &at);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H_%M_%S", &at);
    const std::string name = certificate_file_name(stamp, m.to, style);
    if (regular_file_exists(name)) return name;
  }
  return "";
}

// Fills the row from the tool's latest complete ISO 6789 run. Incomplete runs
// are no calibration and are passed over; a run that cannot be read or
// judged is reported in the row (SQLite failures end the listing).
void find_last_calibration(sqlite3* db, due_row& row, int interval, const calendar_date& today) {
  for (int run_id : ISO6789_run_ids_newest_first(db, row.tool.id)) {
    measurement m;
    report_result r;
    try {
      m.load_with_id(db, run_id);
      r = evaluate_ISO6789(m);
    } catch (const sql_error&) {
      throw;
    } catch (const incomplete_run&) {
      continue;
    } catch (const std::exception& e) {
      row.run_id = run_id;
      row.unreadable = true;
      row.verdict = std::string("unreadable: ") + e.what();
      return;
    }
    row.run_id = run_id;
    row.verdict = verdict_text(r);
    row.out_of_tolerance = !r.values_below_max_deviation;
    row.certificate = certificate_in_working_directory(m);
    calendar_date date;
    if (!parse_calendar_date(m.end_time, date) && !parse_calendar_date(m.start_time, date)) {
      row.unreadable = true;
      row.verdict += " (no date: end time '" + m.end_time + "')";
      return;
    }
    row.run_date = to_string(date);
    row.due = add_months(date, interval);
    row.days_left = days_between(today, *row.due);
    return;
  }
}

// Never calibrated, out of tolerance or unreadable first (among them those
// without a due date first), then by due date; ties by tool id.
bool comes_before(const due_row& a, const due_row& b) {
  if (a.first() != b.first()) return a.first();
  if (a.due.has_value() != b.due.has_value()) return !a.due.has_value();
  if (a.due && b.due && !(*a.due == *b.due)) return *a.due < *b.due;
  return a.tool.id < b.tool.id;
}

// A CSV field after RFC 4180: quoted when it holds a separator, a quote or
// a line break, quotes doubled.
std::string csv_field(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

struct row_writer {
  bool csv;
  void operator()(const std::vector<std::string>& fields) const {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i)
      line += (i ? (csv ? "," : "\t") : "") + (csv ? csv_field(fields[i]) : listing::field(fields[i]));
    line += csv ? "\r\n" : "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
};

// The first line: the torque tester's own recommended recalibration date.
std::vector<std::string> torque_tester_line(sqlite3* db, const calendar_date& today) {
  const int id = torque_tester_id_in_use(db);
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
  if (interval < 1 || interval > 1200) throw usage_error("--interval must be a number of months from 1 to 1200");
  const bool within_given = a.has("within");
  const long within = a.integer("within", 0);
  if (within < 0 || within > 1000000) throw usage_error("--within must be a number of days from 0 to 1000000");
  const std::string format = a.str("format", "tsv");
  if (format != "tsv" && format != "csv") throw usage_error("--format must be tsv or csv, not '" + format + "'");
  divert_diagnostics();
  station_database db = listing::open_db(a);
  const calendar_date today = local_today();

  // Everything is read before the first line is printed: a database that
  // fails part way gives an error, not a list that looks complete.
  const std::vector<std::string> first_line = torque_tester_line(db.get(), today);
  std::vector<due_row> rows;
  bool all_read = true;
  for (int id : active_test_object_ids(db.get())) {
    due_row row;
    try {
      row.tool.load_with_id(db.get(), id);
    } catch (const sql_error&) {
      throw;
    } catch (const std::exception& e) {
      row.tool.id = id;
      row.unreadable = true;
      row.verdict = std::string("unreadable tool: ") + e.what();
      all_read = false;
      rows.push_back(row);
      continue;
    }
    find_last_calibration(db.get(), row, int(interval), today);
    if (row.unreadable) all_read = false;
    if (within_given && !row.first() && row.due && row.days_left > within) continue;
    rows.push_back(row);
  }
  std::stable_sort(rows.begin(), rows.end(), comes_before);

  const row_writer print{format == "csv"};
  print(first_line);
  print({"tool", "equipment_number", "serial_number", "manufacturer", "model", "type", "last_run", "last_date",
         "verdict", "certificate", "due", "days_left"});
  for (const due_row& r : rows)
    print({listing::field(r.tool.id), r.tool.equipment_number, r.tool.serial_number, r.tool.manufacturer,
           r.tool.model, r.tool.get_type_class(), r.run_id ? listing::field(r.run_id) : "", r.run_date, r.verdict,
           r.certificate, r.due ? to_string(*r.due) : "", r.due ? std::to_string(r.days_left) : ""});
  std::fflush(stdout);
  if (!all_read) {
    std::cerr << "wzk_cli due: not every tool or run could be read (see its verdict)\n";
    return EXIT_USAGE;
  }
  return EXIT_OK;
}

command_registration reg("due", summary, run_due);

}  // namespace
}  // namespace cli
