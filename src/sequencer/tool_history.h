// A tool's history: the runs of every record that carried its equipment
// number (an edit retires the shown record and stores a new one), the tools
// due for calibration, and a stored run's certificate written again. The
// window and wzk_cli share these; SQLite failures throw (sql_error or
// std::runtime_error naming what was read).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "calendar_date.h"
#include "dcc.h"
#include "display_marker.h"
#include "judgement.h"
#include "records.h"
#include "report.h"

class db_connection;

// The ids of the tool records (active or retired) whose number in use is
// `equipment_number`, ascending.
std::vector<int> records_of_equipment_number(db_connection* db, const std::string& equipment_number);

// The certificate of the run still in the working directory under the name
// the station gave it when the run was completed, "" when there is none
// (a quick check has none).
std::string certificate_in_working_directory(const measurement& m);

// A verdict message of the station (judgement.h) translated and split from
// its marker, as a listing shows it.
marked_text shown_verdict(const char* message);

// One run of a tool's history.
struct history_run {
  enum class state { judged, incomplete, unreadable };
  int run_id = 0;
  std::string procedure;       // the run's norm
  std::string start_time, end_time;
  std::string operator_name;
  double temperature = 0, humidity = 0;
  state judgement = state::unreadable;
  std::string verdict;         // judged: translated, without its marker; else why there is none
  std::optional<run_verdict> judged;  // the verdict as a value, when judged
  std::string certificate;     // certificate_in_working_directory
};

// The runs of the history of tool record `tool_id`, the latest first (by end
// time, then by id). Throws std::runtime_error when the tool record cannot
// be read.
std::vector<history_run> tool_history(db_connection* db, int tool_id);

// What the due list knows of one active tool.
struct due_tool {
  test_object tool;
  int run_id = 0;                  // its last complete ISO 6789 run; 0: never calibrated
  std::string run_date;            // "YYYY-MM-DD"
  std::string verdict;             // translated, without its marker; or why it could not be read
  // The verdict's fixed code (verdict_code, or unreadable_run_code); ""
  // when never calibrated.
  std::string verdict_code;
  bool out_of_tolerance = false;
  bool unreadable = false;         // the tool or its last run could not be read or judged
  std::string certificate;
  std::optional<calendar_date> due;
  long days_left = 0;

  // Never calibrated, out of tolerance or unreadable: needs attention first.
  bool first() const { return run_id == 0 || out_of_tolerance || unreadable; }
};

struct due_list_request {
  int interval_months = 12;
  std::optional<long> within_days;  // only tools due within this many days (and those first())
  calendar_date today;
};

// The active tools with their last complete ISO 6789 run of their history
// and the date they are due again: never calibrated, out of tolerance or
// unreadable first (among them those without a due date first), then by due
// date, ties by tool id. A tool or run that cannot be read is listed with
// the reason (unreadable); SQLite failures end the listing.
std::vector<due_tool> due_tools(db_connection* db, const due_list_request& request);

// The due list and the torque tester the station works with: that of the
// latest run, or when no run names one the latest torque tester record (0
// when there is none), read in the same transaction.
struct due_list {
  std::vector<due_tool> tools;
  int torque_tester_id = 0;
};
due_list list_due_tools(db_connection* db, const due_list_request& request);

// How a certificate written again meets a file of its name.
enum class existing_certificate { replace, keep, refuse };

// Writes the certificate of the stored ISO 6789 run `run` (as loaded from
// `db`) again to `file`; with `keep` a file of that name stays and the
// certificate goes to the first free "_2", "_3", ... name, with `refuse` it
// stays and no certificate is written. Throws
// std::runtime_error naming the run and the reason: a quick check, an
// incomplete run (incomplete_run), a certificate that cannot be written.
// result.file_name is the file written. laboratory is the configured
// laboratory's name the document names (report.h).
report_result write_certificate_again(db_connection* db, const measurement& run, const std::string& file,
                                      existing_certificate existing, const std::string& laboratory = "");

// The name the station gives the certificate of `run` (its end time, tool
// and procedure), under which the history and the due list look for it.
std::string certificate_file_name_for_history(const measurement& run);

// A certificate written again from a tool's history, and its DCC.
struct certificate_reprint {
  std::string pdf;        // the PDF written
  std::string dcc;        // the DCC beside it, "" when none was written
  std::string dcc_note;   // why none was: the laboratory's identity is not configured
  std::string dcc_error;  // why none could be written although it is (the PDF stands)
};

// Writes the certificate of the stored run `run` (as loaded from `db`) again
// under the name a certificate written now gets, beside the others and
// numbered when that name is taken, naming the configured laboratory; and,
// when the configuration identifies the laboratory, its DCC beside it under
// the same base name, as wzk_cli report --dcc writes it. Throws as
// write_certificate_again when no PDF is written.
certificate_reprint write_certificate_and_dcc_again(db_connection* db, const measurement& run,
                                                    const dcc_parties& configured);
