// Completion of a run: store it, write and open the certificate, show the verdict.
#include <cctype>
#include <iostream>
#include <stdexcept>

#include "desktop_open.h"
#include "i18n.h"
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
// that no measured value is lost, and the error names that file.
void wzk::save_run_or_keep_it() {
  try {
    meas.save(db);
  } catch (const std::exception& e) {
    // Beside the raw log, or in the working directory when that folder is unusable.
    const std::string beside_log = recovery_path_for(meas.raw_data_filename);
    const std::string in_working_dir = "./" + beside_log.substr(beside_log.find_last_of('/') + 1);
    std::string kept;
    for (const std::string& path : {beside_log, in_working_dir}) {
      try {
        write_run_recovery(meas, path);
        kept = "The measured values are kept in " + path + "; store them with: wzk_cli import-recovery " + path;
        break;
      } catch (const std::exception& e2) {
        kept = std::string("The measured values could not be kept either: ") + e2.what();
      }
    }
    std::cerr << "ERROR: the run was not stored: " << e.what() << "\n" << kept << std::endl;
    throw std::runtime_error(std::string("The run could not be stored (") + e.what() + "). " + kept);
  }
}

void wzk::complete_run() {
  stop_sequencer();
  meas.end_time = get_localtime();
  save_run_or_keep_it();
  if (report_style == ISO6789_REPORT || report_style == ISO6789_LIKE_REPORT_WITH_REPEATS) {
    report_filename = certificate_file_name(get_time_for_filename(), meas.to, report_style);
    const report_result result =
        create_ISO6789_report(db, meas.id, report_filename, report_style == ISO6789_LIKE_REPORT_WITH_REPEATS);
    print_result(_(ISO6789_verdict(result)));
    // A certificate that was not written is not passed over: the run is
    // stored, and the certificate can be written again from it.
    if (!result.write_error.empty())
      throw std::runtime_error("The run is stored with id " + std::to_string(meas.id) + ", but its certificate " +
                               report_filename + " could not be written: " + result.write_error);
    if (open_certificates) open_with_default_application(report_filename);
  } else {
    print_result(meas.quick_check_okay() ? _("Schnellkalibrierung innerhalb Toleranz")
                                         : _("*Schnellkalibrierung außerhalb Toleranz"));
  }
}
