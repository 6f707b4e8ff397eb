// wzk_cli report --run ID [--db FILE] [--out FILE]: writes the calibration
// certificate of a stored ISO 6789 run again and prints its verdict.
#include <sys/stat.h>

#include <iostream>
#include <stdexcept>

#include "command.h"
#include "report.h"
#include "tool_history.h"
#include "database_file.h"
#include "station_options.h"

namespace cli {
namespace {

const char* SUMMARY = "write the certificate of a stored ISO 6789 run again and print its verdict";

const std::vector<option_spec> report_options = {
    {"db", true, "database file holding the run (default kalvimo.db)"},
    {"run", true, "id of the stored run"},
    {"out", true, "certificate file to write (default run<ID>.pdf)"},
};

// Opens an existing database read-only: writing a certificate never changes
// the records, and a missing file must not turn into a new empty database.
station_database open_for_reading(const std::string& file) {
  struct stat st;
  if (!is_postgresql_setting(file) && (stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)))
    throw std::runtime_error("no database file " + file);
  return station_database(open_station_database_read_only(file));
}

int run_report(const std::vector<std::string>& argv) {
  args a(argv, report_options);
  if (a.help_requested) {
    out() << usage_text("report", SUMMARY, report_options);
    return EXIT_OK;
  }
  if (!a.positionals.empty()) throw usage_error("unexpected argument '" + a.positionals[0] + "'");
  const std::string db_file = a.str("db", "kalvimo.db");
  const int run_id = a.id("run");
  const std::string pdf = a.str("out", "run" + std::to_string(run_id) + ".pdf");
  if (pdf.empty()) throw usage_error("--out needs a file name");
  divert_diagnostics();

  station_database db = open_for_reading(db_file);
  measurement run;
  try {
    run.load_with_id(db.get(), run_id);
  } catch (const std::exception& e) {
    throw std::runtime_error("run " + std::to_string(run_id) + " in " + masked_database_setting(db_file) + ": " + e.what());
  }
  // --out names the file to write: it replaces one of that name.
  const report_result r = write_certificate_again(db.get(), run, pdf, existing_certificate::replace);

  out() << "certificate: " << pdf << "\n" << shown_verdict(ISO6789_verdict(r)).text << "\n";
  return r.values_below_max_deviation ? EXIT_OK : EXIT_OUT_OF_TOLERANCE;
}

const command_registration report_registration("report", SUMMARY, run_report);

}  // namespace
}  // namespace cli
