// wzk_cli import-recovery FILE [--db FILE]: stores a run that could not be
// stored when it was measured, from the recovery file the station wrote.
#include "command.h"
#include "run_plan.h"
#include "run_queries.h"
#include "run_recovery.h"
#include "station_options.h"

namespace cli {
namespace {

const char* SUMMARY = "store a run kept in a recovery file once the database is usable again; prints its id";

int run_import(const std::vector<std::string>& argv) {
  const std::vector<option_spec> opts = {{"db", true, "database file (default kalvimo.db)"}};
  args a(argv, opts);
  if (a.help_requested) {
    out() << "usage: wzk_cli import-recovery [--db FILE] RECOVERY_FILE\n" << usage_text("import-recovery", SUMMARY, opts);
    return EXIT_OK;
  }
  if (a.positionals.size() != 1) throw usage_error("give one recovery file");
  const std::string path = a.positionals[0];
  require_existing_database(a.str("db", "kalvimo.db"));
  measurement run;
  read_run_recovery(path, run);
  // Only a whole run is stored: one with values missing would later be judged on the rest.
  const std::string shortfall = run_plan_shortfall(run);
  if (!shortfall.empty()) throw std::runtime_error(path + " does not hold a complete run: " + shortfall);
  divert_diagnostics();
  wzk station(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, a.str("db", "kalvimo.db"), 0.6, 0.1, nullptr);
  db_connection* db = station.get_db();
  if (const long long existing = find_stored_run(db, run))
    throw std::runtime_error("the run of " + path + " is already stored as run " + std::to_string(existing));
  // The run refers to the operator, tool and torque tester rows it was measured with.
  test_person tp;
  test_object to;
  torque_tester tt;
  tp.load_with_id(db, run.tp.id);
  to.load_with_id(db, run.to.id);
  tt.load_with_id(db, run.tt.id);
  const std::string mismatch = recovery_records_mismatch(run, tp, to, tt);
  if (!mismatch.empty())
    throw std::runtime_error("the run of " + path + " was measured with other records than this database holds: " +
                             mismatch + "; nothing was stored");
  run.id = -1;
  run.save(db);
  out() << run.id << "\n";
  flush_out("the run of " + path + " was stored as run " + std::to_string(run.id));
  return EXIT_OK;
}

command_registration reg("import-recovery", SUMMARY, run_import);

}  // namespace
}  // namespace cli
