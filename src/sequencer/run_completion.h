// The end of a run that may take long: stopping the torque tester, storing
// the run (with the database's busy waits), its recovery file when it
// cannot be stored, the certificate and opening it. It works on a run and a
// database connection handed to it, and shows nothing itself, so the window
// can run it on a worker thread while it goes on handling events; the
// command line runs it in its own cycle.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "dcc.h"
#include "judgement.h"
#include "records.h"
#include "run_procedure.h"

class db_connection;

// How far a completion has come, for a front end's banner.
enum class completion_phase { stopping_device, saving, writing_certificate, finished };

struct completion_request {
  e_report_style style = ISO6789_REPORT;
  bool open_certificate = true;
  // Stops the torque tester's stream; empty without one. Throws its error.
  std::function<void()> stop_device;
  // Why there is no database connection (db is then null): the run goes to its recovery file.
  std::string database_error;
  // The database the run is stored in as the station names it (a file or a
  // server setting): a recovery file's instruction names it.
  std::string database_setting = "kalvimo.db";
  // The laboratory and customer the Digital Calibration Certificate names,
  // as configured (checked when the certificate is written).
  dcc_parties parties;
};

// How a run ended, for a front end's colours and exit status.
enum class run_outcome {
  within_tolerance,
  click_timing_violated,  // every value within tolerance, but a click rose too fast or too slow
  outside_tolerance,
  stopped,  // ended before its last step: nothing judged, nothing stored
};

// The outcome of a run judged so.
run_outcome outcome_of(run_verdict verdict);

struct completion_result {
  std::optional<run_verdict> judged;  // none when the run could not be judged
  std::string verdict;            // the translated verdict for the banner, "" when there is none
  std::string report_filename;    // the certificate's name, "" when none was to be written
  bool certificate_written = false;  // whether the certificate stands under that name
  std::string dcc_filename;       // the Digital Calibration Certificate beside it, "" when none
  std::string dcc_note;           // why there is no DCC when the configuration lacks the parties' identity
  std::string recovery_filename;  // the recovery file of a run that could not be stored
  std::string import_arguments;   // what follows "wzk_cli import-recovery" to store it, "" without a file
  std::string error;              // what went wrong, "" when nothing did
};

// The arguments of "wzk_cli import-recovery" that store recovery_file into
// the database: the file alone for the default database, else with --db
// naming it (a password masked); each quoted for a shell where it needs it.
std::string import_recovery_arguments(const std::string& recovery_file, const std::string& database_setting);

// What an operator reads first when a run ended without its verdict (an
// error, or stopped before its end): whether its values are stored, where
// they are kept when not, and what to do; translated. stored_run_id is the
// run's id, 0 when it was not stored. Both front ends show this text.
std::string run_end_summary(const completion_result& done, int stored_run_id);

// Writes the run to a new recovery file beside its raw log (or in the
// working directory), else prints it on standard error in that format; sets
// the result's recovery file and import arguments. Returns what was done,
// for the message.
std::string keep_run_for_recovery(const measurement& run, const std::string& database_setting,
                                  completion_result& result);

// Completes `run` (its end time set, then stored in `db`; its id is set when
// it was stored). Never throws: every failure is in the result's error,
// with where the measured values are kept when the run was not stored.
// `phase`, when given, follows the work.
completion_result complete_run(db_connection* db, measurement& run, const completion_request& request,
                               std::atomic<completion_phase>* phase = nullptr);
