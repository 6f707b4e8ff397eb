// The calibration certificate of an ISO 6789 run: a five-page PDF document in
// German with an English line under every German text.
#pragma once

#include <string>

#include "new_file.h"
#include "records.h"

class db_connection;

// Verdict of a run, filled while the result tables are drawn.
struct report_result {
  // Every measured value within the tool's permissible deviation.
  bool values_below_max_deviation = true;
  // At least one click of a type II tool rose faster or slower than its time window.
  bool timing_violation = false;
  // Empty when the PDF file was written; otherwise why it was not (for
  // instance an unwritable path). The verdict fields are valid either way.
  std::string write_error;
  // The file the certificate was written to (or was to be written to).
  std::string file_name;
};

// Loads the stored run measurement_id and writes its certificate to report_fn.
// repeat_on_tolerance_violation selects the certificate of the procedure with
// repeats (shorter title, no method text). The records are echoed to standard
// output first. Errors while loading or drawing (unknown run, a database
// error, a run whose values do not complete its plan, unknown type/class
// code, a row with more than five values) are thrown; the file is
// then not created and an existing file of that name is left as it was. A file
// that cannot be written does not throw: the run is still evaluated and
// write_error says what went wrong.
//
// laboratory, where a function takes it, is the name of the calibration
// laboratory as the station's configuration gives it (laboratory_name): the
// document names it as its author. Blank, the station's own laboratory
// (document_info.h) is named.
report_result create_ISO6789_report(db_connection* db, int measurement_id, const std::string& report_fn,
                                    bool repeat_on_tolerance_violation);

// The same, but an existing file is never replaced: when report_fn is taken,
// the certificate goes to report_fn with "_2", "_3", … before its extension.
// result.file_name is the name used.
report_result create_ISO6789_report_exclusive(db_connection* db, int measurement_id, const std::string& report_fn,
                                              bool repeat_on_tolerance_violation, const std::string& laboratory = "");

// The same with the policy for a file of that name: refused (write_error
// says "REPORT_FN exists and is not replaced"), numbered or replaced.
report_result create_ISO6789_report(db_connection* db, int measurement_id, const std::string& report_fn,
                                    bool repeat_on_tolerance_violation, existing_file policy,
                                    const std::string& laboratory = "");

// The same for a run already in memory (its tool, operator and device filled in).
report_result write_ISO6789_report(const measurement& m, const std::string& report_fn,
                                   bool repeat_on_tolerance_violation, const std::string& laboratory = "");

// Verdict message of an ISO 6789 run (ISO6789_verdict_message of judgement.h).
const char* ISO6789_verdict(const report_result& result);
