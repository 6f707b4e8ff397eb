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

// A row's id column read as a station record id.
int record_id_of(sqlite3_stmt* st, int column, const std::string& what) {
  const sqlite3_int64 id = sqlite3_column_int64(st, column);
  if (id < 1 || id > INT_MAX)
    throw sql_error("cannot read " + what + ": id " + std::to_string(id) + " is outside the station's id range 1 to " +
                    std::to_string(INT_MAX));
  return static_cast<int>(id);
}

std::vector<numbered_record> numbered_records(sqlite3* db, const char* sql, const std::string* prefix,
                                              const std::string& what) {
  sql_statement st;
  if (st.prepare(db, sql) != SQLITE_OK) fail(db, what);
  if (prefix) sqlite3_bind_text(st.get(), 1, prefix->data(), static_cast<int>(prefix->size()), SQLITE_TRANSIENT);
  std::vector<numbered_record> records;
  int rc;
  while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
    const unsigned char* number = sqlite3_column_text(st.get(), 1);
    records.emplace_back(record_id_of(st.get(), 0, what), number ? reinterpret_cast<const char*>(number) : "");
  }
  if (rc != SQLITE_DONE) fail(db, what);
  return records;
}

}  // namespace

std::vector<numbered_record> tool_record_numbers(sqlite3* db) {
  return numbered_records(db, "SELECT id, equipment_number FROM test_object ORDER BY id", nullptr,
                          "the tools' equipment numbers");
}

std::vector<numbered_record> tool_record_numbers_starting_with(sqlite3* db, const std::string& prefix) {
  // substr, not LIKE: the number's own "%" and "_" are no wildcards.
  return numbered_records(db,
                          "SELECT id, equipment_number FROM test_object "
                          "WHERE substr(equipment_number, 1, length(?1)) = ?1 ORDER BY id",
                          &prefix, "the tool records of equipment number " + prefix);
}

std::vector<ISO6789_run_ref> ISO6789_runs_newest_first(sqlite3* db) {
  const std::string what = "the ISO 6789 runs";
  sql_statement st;
  if (st.prepare(db,
                 "SELECT id, test_object_id FROM measurement WHERE norm IN ('ISO6789', 'ISO6789 with repeats') "
                 "AND test_object_id IS NOT NULL ORDER BY end_time DESC, id DESC") != SQLITE_OK)
    fail(db, what);
  std::vector<ISO6789_run_ref> runs;
  int rc;
  while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
    // A reference no tool record can have belongs to no tool's history.
    const sqlite3_int64 tool = sqlite3_column_int64(st.get(), 1);
    if (tool < 1 || tool > INT_MAX) continue;
    runs.push_back({record_id_of(st.get(), 0, what), static_cast<int>(tool)});
  }
  if (rc != SQLITE_DONE) fail(db, what);
  return runs;
}

std::vector<int> active_test_object_ids(sqlite3* db) {
  return id_column(db, "SELECT id FROM test_object WHERE active == 1 ORDER BY id", 0, "the active tools");
}

int torque_tester_id_in_use(sqlite3* db) {
  std::vector<int> ids = id_column(
      db, "SELECT torque_tester_id FROM measurement ORDER BY end_time DESC, id DESC LIMIT 1", 0, "the latest run");
  if (ids.empty()) ids = id_column(db, "SELECT max(id) FROM torque_tester", 0, "the torque tester records");
  return ids.empty() ? 0 : ids.front();
}
