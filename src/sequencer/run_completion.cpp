#include "run_completion.h"

#include <cstdio>
#include <stdexcept>

#include "db_connection.h"
#include "desktop_open.h"
#include "i18n.h"
#include "judgement.h"
#include "report.h"
#include "run_recovery.h"
#include "wzk.h"

namespace {

// The text as one word of a shell command line: as it is when it holds
// nothing a shell reads, else in single quotes.
std::string shell_word(const std::string& text) {
  const bool plain = !text.empty() && text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                                             "0123456789_./:=@%+,-") == std::string::npos;
  if (plain) return text;
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

std::string import_recovery_arguments(const std::string& recovery_file, const std::string& database_setting) {
  const std::string file = shell_word(recovery_file);
  if (database_setting.empty() || database_setting == "kalvimo.db") return file;
  return "--db " + shell_word(masked_database_setting(database_setting)) + " " + file;
}

namespace {

void enter(std::atomic<completion_phase>* phase, completion_phase now) {
  if (phase) phase->store(now);
}

// Stores the run; when that fails, the run goes to a recovery file first so
// that no measured value is lost, and the error names that file. When no
// file can be written, the run is printed on standard error in the recovery
// file's format as a last resort.
}  // namespace

std::string keep_run_for_recovery(const measurement& run, const std::string& database_setting,
                                  completion_result& result) {
  // Beside the raw log, or in the working directory when that folder is
  // unusable.
  const std::string beside_log = recovery_path_for(run.raw_data_filename);
  const std::string in_working_dir = "./" + beside_log.substr(beside_log.find_last_of('/') + 1);
  std::string failures;
  for (const std::string& path : {beside_log, in_working_dir}) {
    try {
      result.recovery_filename = write_run_recovery(run, path);
      result.import_arguments = import_recovery_arguments(result.recovery_filename, database_setting);
      return "The measured values are kept in " + result.recovery_filename +
             "; store them with: wzk_cli import-recovery " + result.import_arguments;
    } catch (const std::exception& e2) {
      failures += std::string(failures.empty() ? "" : "; ") + e2.what();
    }
  }
  std::fprintf(stderr,
               "ERROR: the run was not stored and no recovery file could be written (%s). The run follows in the "
               "recovery file's format; save the lines between the markers to a file and store it with: wzk_cli "
               "import-recovery FILE\n----- unsaved run -----\n",
               failures.c_str());
  // Written whole: a byte of the run must not end the text early.
  const std::string text = format_run_recovery(run);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fputs("----- end of unsaved run -----\n", stderr);
  return "No recovery file could be written (" + failures +
         "); the measured values were printed on standard error in the recovery file's format";
}

namespace {

// Stores the run; when that fails, the run goes to a recovery file first so
// that no measured value is lost, and the error names that file. When no
// file can be written, the run is printed on standard error in the recovery
// file's format as a last resort.
void save_run_or_keep_it(db_connection* db, measurement& run, const completion_request& request, completion_result& result) {
  try {
    if (!db) throw std::runtime_error(request.database_error);
    run.save(db);
  } catch (const std::exception& e) {
    const std::string kept = keep_run_for_recovery(run, request.database_setting, result);
    std::fprintf(stderr, "ERROR: the run was not stored: %s\n%s\n", e.what(), kept.c_str());
    throw std::runtime_error(std::string("The run could not be stored (") + e.what() + "). " + kept);
  }
}

// The Digital Calibration Certificate beside the PDF, under its base name
// (numbered like the PDF when taken), read back from the stored run. A
// station without the laboratory's identity gets a note, not an error: the
// run and its PDF stand.
void write_dcc_beside(db_connection* db, const measurement& run, const completion_request& request,
                      completion_result& result) {
  dcc_parties parties;
  try {
    parties = checked_dcc_parties(request.parties);
  } catch (const dcc_refused& e) {
    result.dcc_note = e.what();
    return;
  }
  try {
    result.dcc_filename =
        create_ISO6789_dcc(db, run.id, parties, dcc_file_name_beside(result.report_filename), true);
  } catch (const std::exception& e) {
    throw std::runtime_error("The run is stored with id " + std::to_string(run.id) + " and its certificate " +
                             result.report_filename + " written, but its Digital Calibration Certificate could not "
                             "be written: " + e.what());
  }
}

// The certificate never replaces a file: a name that is taken (another run
// of the same second, another station) gets a number. The verdict is given
// even when the certificate could not be written: the run is stored, and
// its certificate can be written again from it.
void write_certificate(db_connection* db, const measurement& run, const completion_request& request,
                       completion_result& result) {
  const report_result report = create_ISO6789_report_exclusive(
      db, run.id, certificate_file_name_of(run, request.style),
      request.style == ISO6789_LIKE_REPORT_WITH_REPEATS, request.parties.laboratory.name);
  result.report_filename = report.file_name;
  result.judged = ISO6789_verdict_of(report.values_below_max_deviation, report.timing_violation);
  result.verdict = _(ISO6789_verdict(report));
  if (!report.write_error.empty())
    throw std::runtime_error("The run is stored with id " + std::to_string(run.id) + ", but its certificate " +
                             result.report_filename + " could not be written: " + report.write_error);
  result.certificate_written = true;
  write_dcc_beside(db, run, request, result);
  if (request.open_certificate) open_with_default_application(result.report_filename);
}

}  // namespace

std::string run_end_summary(const completion_result& done, int stored_run_id) {
  char text[2048];
  if (!done.recovery_filename.empty()) {
    std::snprintf(text, sizeof text,
                  translated_format(N_("Die Kalibrierung wurde nicht gespeichert. Die Messwerte stehen in %s; "
                                       "speichern mit: wzk_cli import-recovery %s")),
                  done.recovery_filename.c_str(), done.import_arguments.c_str());
  } else if (!done.error.empty() && stored_run_id > 0) {
    std::snprintf(text, sizeof text,
                  translated_format(
                      N_("Die Kalibrierung ist unter der Nummer %d gespeichert. Das Zertifikat kann mit wzk_cli report "
                         "--run %d neu geschrieben werden; bei einem Fehler des Messgeräts dieses bitte neu starten.")),
                  stored_run_id, stored_run_id);
  } else if (!done.error.empty()) {
    std::snprintf(text, sizeof text, "%s",
                  _("Die Kalibrierung wurde nicht gespeichert, und ihre Messwerte konnten nirgends abgelegt werden. "
                    "Sie stehen in der Fehlerausgabe des Programms."));
  } else {
    std::snprintf(text, sizeof text, "%s",
                  _("Die Kalibrierung wurde abgebrochen; es wurde nichts gespeichert. Bitte das Messgerät und seine "
                    "Verbindung prüfen und die Kalibrierung neu starten."));
  }
  return text;
}

run_outcome outcome_of(run_verdict verdict) {
  switch (verdict) {
    case run_verdict::within_tolerance: return run_outcome::within_tolerance;
    case run_verdict::within_tolerance_timing_violated: return run_outcome::click_timing_violated;
    case run_verdict::outside_tolerance: break;
  }
  return run_outcome::outside_tolerance;
}

completion_result complete_run(db_connection* db, measurement& run, const completion_request& request,
                               std::atomic<completion_phase>* phase) {
  completion_result result;
  // A torque tester that fails while it is being stopped must not cost the
  // run: its error is held until the run is stored, then reported.
  std::string device_error;
  enter(phase, completion_phase::stopping_device);
  try {
    if (request.stop_device) request.stop_device();
  } catch (const std::exception& e) {
    device_error = e.what();
  }
  run.end_time = get_localtime();
  try {
    enter(phase, completion_phase::saving);
    save_run_or_keep_it(db, run, request, result);
    if (request.style == ISO6789_REPORT || request.style == ISO6789_LIKE_REPORT_WITH_REPEATS) {
      enter(phase, completion_phase::writing_certificate);
      write_certificate(db, run, request, result);
    } else {
      const bool okay = run.quick_check_okay();
      result.judged = okay ? run_verdict::within_tolerance : run_verdict::outside_tolerance;
      result.verdict = _(quick_check_verdict_message(okay));
    }
    if (!device_error.empty())
      result.error = "The run is stored with id " + std::to_string(run.id) +
                     ", but stopping the torque tester failed: " + device_error;
  } catch (const std::exception& e) {
    result.error = e.what();
    if (!device_error.empty()) result.error += "\nStopping the torque tester failed as well: " + device_error;
  }
  enter(phase, completion_phase::finished);
  return result;
}
