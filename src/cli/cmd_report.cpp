// wzk_cli report --run ID [--db FILE] [--out FILE] [--dcc FILE.xml] [--force]:
// writes the calibration certificate of a stored ISO 6789 run again, as a
// PDF, as a Digital Calibration Certificate (XML) or both, and prints its
// verdict. A file that exists is replaced only with --force.
#include <sys/stat.h>

#include <iostream>
#include <stdexcept>

#include "cli_text.h"
#include "command.h"
#include "dcc.h"
#include "gui_config.h"
#include "judgement.h"
#include "output_files.h"
#include "report.h"
#include "tool_history.h"
#include "database_file.h"
#include "station_options.h"

namespace cli {
namespace {

const char* SUMMARY = CN_("write the certificate of a stored ISO 6789 run again (PDF or DCC) and print its verdict");

const std::vector<option_spec> report_options = {
    {"db", true, CN_("database file holding the run (default kalvimo.db)")},
    {"run", true, CN_("id of the stored run")},
    {"out", true, CN_("certificate file to write (default run<ID>.pdf; with --dcc only when given)")},
    {"dcc", true, CN_("Digital Calibration Certificate (XML) to write")},
    force_option(),
};

// The station's configuration in the working directory; fault says why it
// was not read whole.
gui_config station_configuration(std::string& fault) {
  gui_config cfg;
  read_gui_config("wzk_gui.conf", cfg, &fault);
  return cfg;
}

// The laboratory and customer of the station's configuration; refused with
// the keys to set (and why the file could not be read) when incomplete.
dcc_parties configured_parties(const gui_config& cfg, const std::string& fault) {
  try {
    return checked_dcc_parties(cfg.parties());
  } catch (const dcc_refused& e) {
    throw dcc_refused(e.what() + (fault.empty() ? std::string() : " (" + fault + ")"));
  }
}

// Opens an existing database read-only: writing a certificate never changes
// the records, and a missing file must not turn into a new empty database.
station_database open_for_reading(const std::string& file) {
  require_existing_database(file);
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
  const bool want_dcc = a.has("dcc");
  const bool want_pdf = !want_dcc || a.has("out");
  const std::string pdf = a.str("out", "run" + std::to_string(run_id) + ".pdf");
  if (pdf.empty()) throw usage_error("--out needs a file name");
  const std::string dcc = a.str("dcc", "");
  if (want_dcc && dcc.empty()) throw usage_error("--dcc needs a file name");
  divert_diagnostics();
  // Refused before anything is written.
  std::string config_fault;
  const gui_config cfg = station_configuration(config_fault);
  const dcc_parties parties = want_dcc ? configured_parties(cfg, config_fault) : dcc_parties{};
  struct stat taken;
  if (want_dcc && !a.has("force") && lstat(dcc.c_str(), &taken) == 0)
    throw dcc_refused("the DCC is not written: " + dcc + " exists and is not replaced without --force");
  if (want_pdf) refuse_existing_outputs(a, {pdf});

  station_database db = open_for_reading(db_file);
  measurement run;
  try {
    run.load_with_id(db.get(), run_id);
  } catch (const std::exception& e) {
    throw std::runtime_error("run " + std::to_string(run_id) + " in " + masked_database_setting(db_file) + ": " + e.what());
  }
  // Created exclusively: a file that appeared since the check above stays.
  const bool force = a.has("force");
  if (want_pdf)
    write_certificate_again(db.get(), run, pdf, force ? existing_certificate::replace : existing_certificate::refuse,
                            cfg.laboratory.name);
  if (want_dcc) write_ISO6789_dcc(run, parties, dcc, output_policy(a));

  const run_judgement judged = judge_ISO6789(run);
  if (want_pdf) out() << "certificate: " << pdf << "\n";
  if (want_dcc) out() << "dcc: " << dcc << "\n";
  out() << shown_verdict(ISO6789_verdict_message(judged.verdict())).text << "\n";
  return judged.values_below_max_deviation ? EXIT_OK : EXIT_OUT_OF_TOLERANCE;
}

const command_registration report_registration("report", SUMMARY, run_report);

}  // namespace
}  // namespace cli
