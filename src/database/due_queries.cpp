#include "due_queries.h"

#include <sqlite3.h>

#include <climits>
#include <string>

#include "sql_error.h"
#include "sql_statement.h"

namespace {

[[noreturn]] void fail(sqlite3* db, const std::string& what) {
  throw sql_error("cannot read " + what + ": " + sqlite3_errmsg(db));
}

// Runs sql (with ?1 bound to `param` when it is not 0) and collects column 0
// of every row as a record id.
std::vector<int> id_column(sqlite3* db, const char* sql, int param, const std::string& what) {
  sql_statement st;
  if (st.prepare(db, sql) != SQLITE_OK) fail(db, what);
  if (param != 0) sqlite3_bind_int64(st.get(), 1, param);
  std::vector<int> ids;
  int rc;
  while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
    if (sqlite3_column_type(st.get(), 0) == SQLITE_NULL) continue;
    const sqlite3_int64 id = sqlite3_column_int64(st.get(), 0);
    if (id < 1 || id > INT_MAX)
      throw sql_error("cannot read " + what + ": id " + std::to_string(id) + " is outside the station's id range 1 to " +
                      std::to_string(INT_MAX));
    ids.push_back(static_cast<int>(id));
  }
  if (rc != SQLITE_DONE) fail(db, what);
  return ids;
}

}  // namespace

std::vector<int> active_test_object_ids(sqlite3* db) {
  return id_column(db, "SELECT id FROM test_object WHERE active == 1 ORDER BY id", 0, "the active tools");
}

std::vector<int> ISO6789_run_ids_newest_first(sqlite3* db, int test_object_id) {
  return id_column(db,
                   "SELECT id FROM measurement WHERE test_object_id = ?1 AND norm IN ('ISO6789', 'ISO6789 with "
                   "repeats') ORDER BY end_time DESC, id DESC",
                   test_object_id, "the ISO 6789 runs of tool " + std::to_string(test_object_id));
}

int torque_tester_id_in_use(sqlite3* db) {
  std::vector<int> ids = id_column(
      db, "SELECT torque_tester_id FROM measurement ORDER BY end_time DESC, id DESC LIMIT 1", 0, "the latest run");
  if (ids.empty()) ids = id_column(db, "SELECT max(id) FROM torque_tester", 0, "the torque tester records");
  return ids.empty() ? 0 : ids.front();
}
