// wzk_cli import-recovery FILE [--db FILE]: stores a run that could not be
// stored when it was measured, from the recovery file the station wrote.
#include "cli_text.h"
#include "command.h"
#include "database_file.h"
#include "gui_config.h"
#include "record_check.h"
#include "record_store.h"
#include "run_recovery.h"
#include "station_options.h"

namespace cli {
namespace {

const char* SUMMARY = CN_("store a run kept in a recovery file once the database is usable again; prints its id");

int run_import(const std::vector<std::string>& argv) {
  const std::vector<option_spec> opts = {
      {"db", true, CN_("database (default: the station's, as wzk_gui.conf names it, else kalvimo.db)")}};
  args a(argv, opts);
  if (a.help_requested) {
    out() << translated_text("usage: wzk_cli %s", {"import-recovery [--db FILE] RECOVERY_FILE"}) << "\n" << usage_text("import-recovery", SUMMARY, opts);
    return EXIT_OK;
  }
  if (a.positionals.size() != 1) throw usage_error(C_("give one recovery file"));
  const std::string path = a.positionals[0];
  // The run belongs where the station stores its runs.
  const std::string database = a.has("db") ? a.str("db") : station_database_setting();
  divert_diagnostics();
  // A run is stored into a station that exists; no table is created for it.
  const station_database db(open_existing_station_database(database));
  measurement run;
  recovery_lines lines;
  read_run_recovery(path, run, &lines);
  try {
    store_recovered_run(db.get(), run, path, lines);
  } catch (const record_refused& e) {
    throw std::runtime_error(e.what());
  }
  out() << run.id << "\n";
  flush_out("the run of " + path + " was stored as run " + std::to_string(run.id) + " in " +
            masked_database_setting(database));
  return EXIT_OK;
}

command_registration reg("import-recovery", SUMMARY, run_import);

}  // namespace
}  // namespace cli
