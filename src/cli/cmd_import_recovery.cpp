// wzk_cli import-recovery FILE [--db FILE]: stores a run that could not be
// stored when it was measured, from the recovery file the station wrote.
#include <sqlite3.h>

#include "command.h"
#include "run_plan.h"
#include "run_recovery.h"
#include "station_options.h"

namespace cli {
namespace {

const char* SUMMARY = "store a run kept in a recovery file once the database is usable again; prints its id";

// The id of a stored run with the same tool, operator, start and end, or 0.
long long already_stored(sqlite3* db, const measurement& m) {
  sqlite3_stmt* stmt = nullptr;
  const char* sql =
      "SELECT id FROM measurement WHERE test_object_id = ?1 AND test_person_id = ?2 AND start_time = ?3 AND "
      "end_time = ?4";
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK)
    throw std::runtime_error(std::string("cannot look for the run: ") + sqlite3_errmsg(db));
  sqlite3_bind_int(stmt, 1, m.to.id);
  sqlite3_bind_int(stmt, 2, m.tp.id);
  sqlite3_bind_text(stmt, 3, m.start_time.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(stmt, 4, m.end_time.c_str(), -1, SQLITE_TRANSIENT);
  const int rc = sqlite3_step(stmt);
  const sqlite3_int64 id = rc == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : 0;
  const std::string error = sqlite3_errmsg(db);
  sqlite3_finalize(stmt);
  // Not knowing is no "not stored": the run could be stored twice.
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) throw std::runtime_error("cannot look for the run: " + error);
  return id;
}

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
  sqlite3* db = station.get_db();
  if (const long long existing = already_stored(db, run))
    throw std::runtime_error("the run of " + path + " is already stored as run " + std::to_string(existing));
  // The run refers to the operator, tool and torque tester rows it was measured with.
  test_person tp;
  test_object to;
  torque_tester tt;
  tp.load_with_id(db, run.tp.id);
  to.load_with_id(db, run.to.id);
  tt.load_with_id(db, run.tt.id);
  run.id = -1;
  run.save(db);
  out() << run.id << "\n";
  flush_out("the run of " + path + " was stored as run " + std::to_string(run.id));
  return EXIT_OK;
}

command_registration reg("import-recovery", SUMMARY, run_import);

}  // namespace
}  // namespace cli
