// Completion of a run: store it, write and open the certificate, show the verdict.
#include <cctype>
#include <cstdio>
#include <stdexcept>

#include "desktop_open.h"
#include "i18n.h"
#include "judgement.h"
#include "report.h"
#include "run_recovery.h"
#include "wzk.h"

std::string file_name_safe(std::string text) {
  for (char& c : text)
    if (static_cast<unsigned char>(c) > 127 || !std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return text;
}

std::string certificate_file_name(const std::string& time_for_filename, const test_object& to,
                                  e_report_style style) {
  return file_name_safe(time_for_filename + "_" + to.serial_number + "_" + to.manufacturer + "_" + to.model) +
         (style == ISO6789_LIKE_REPORT_WITH_REPEATS ? "_like_ISO6789.pdf" : "_ISO6789.pdf");
}

// Stores the run; when that fails, the run goes to a recovery file first so
// that no measured value is lost, and the error names that file. When no
// file can be written, the run is printed on standard error in the recovery
// file's format as a last resort.
void wzk::save_run_or_keep_it() {
  try {
    meas.save(db);
  } catch (const std::exception& e) {
    // Beside the raw log, or in the working directory when that folder is unusable.
    const std::string beside_log = recovery_path_for(meas.raw_data_filename);
    const std::string in_working_dir = "./" + beside_log.substr(beside_log.find_last_of('/') + 1);
    std::string kept, failures;
    for (const std::string& path : {beside_log, in_working_dir}) {
      try {
        recovery_filename = write_run_recovery(meas, path);
        kept = "The measured values are kept in " + recovery_filename +
               "; store them with: wzk_cli import-recovery " + recovery_filename;
        break;
      } catch (const std::exception& e2) {
        failures += std::string(failures.empty() ? "" : "; ") + e2.what();
      }
    }
    if (kept.empty()) {
      std::fprintf(stderr,
                   "ERROR: the run was not stored and no recovery file could be written (%s). The run follows in "
                   "the recovery file's format; save the lines between the markers to a file and store it with: "
                   "wzk_cli import-recovery FILE\n"
                   "----- unsaved run -----\n",
                   failures.c_str());
      // Written whole: a byte of the run must not end the text early.
      const std::string run = format_run_recovery(meas);
      std::fwrite(run.data(), 1, run.size(), stderr);
      std::fputs("----- end of unsaved run -----\n", stderr);
      kept = "No recovery file could be written (" + failures +
             "); the measured values were printed on standard error in the recovery file's format";
    }
    std::fprintf(stderr, "ERROR: the run was not stored: %s\n%s\n", e.what(), kept.c_str());
    throw std::runtime_error(std::string("The run could not be stored (") + e.what() + "). " + kept);
  }
}

// The certificate never replaces a file: a name that is taken (another run
// of the same second, another station) gets a number.
void wzk::write_certificate() {
  const report_result result = create_ISO6789_report_exclusive(
      db, meas.id, certificate_file_name(get_time_for_filename(), meas.to, report_style),
      report_style == ISO6789_LIKE_REPORT_WITH_REPEATS);
  report_filename = result.file_name;
  print_result(_(ISO6789_verdict(result)));
  // A certificate that was not written is not passed over: the run is
  // stored, and the certificate can be written again from it.
  if (!result.write_error.empty())
    throw std::runtime_error("The run is stored with id " + std::to_string(meas.id) + ", but its certificate " +
                             report_filename + " could not be written: " + result.write_error);
  if (open_certificates) open_with_default_application(report_filename);
}

void wzk::complete_run() {
  // A torque tester that fails while it is being stopped must not cost the
  // run: its error is held until the run is stored, then reported.
  std::string device_error;
  try {
    stop_sequencer();
  } catch (const std::exception& e) {
    device_error = e.what();
  }
  meas.end_time = get_localtime();
  try {
    save_run_or_keep_it();
    if (report_style == ISO6789_REPORT || report_style == ISO6789_LIKE_REPORT_WITH_REPEATS) {
      write_certificate();
    } else {
      print_result(_(quick_check_verdict_message(meas.quick_check_okay())));
    }
  } catch (const std::exception& e) {
    if (device_error.empty()) throw;
    throw std::runtime_error(std::string(e.what()) + "\nStopping the torque tester failed as well: " + device_error);
  }
  if (!device_error.empty())
    throw std::runtime_error("The run is stored with id " + std::to_string(meas.id) +
                             ", but stopping the torque tester failed: " + device_error);
}
