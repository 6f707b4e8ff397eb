#include "due_queries.h"

#include <climits>
#include <string>

#include "sql_error.h"
#include "sql_statement.h"

namespace {

[[noreturn]] void fail(db_connection* db, const std::string& what) {
  throw sql_error("cannot read " + what + ": " + db->error_message());
}

// Runs sql (with ?1 bound to `param` when it is not 0) and collects column 0
// of every row as a record id.
std::vector<int> id_column(db_connection* db, const char* sql, int param, const std::string& what) {
  sql_statement st;
  if (st.prepare(db, sql) != db_ok) fail(db, what);
  if (param != 0) st->bind_int(1, param);
  std::vector<int> ids;
  int rc;
  while ((rc = st->step()) == db_row) {
    if (st->column_type(0) == db_value::null) continue;
    const long long id = st->column_int(0);
    if (id < 1 || id > INT_MAX)
      throw sql_error("cannot read " + what + ": id " + std::to_string(id) + " is outside the station's id range 1 to " +
                      std::to_string(INT_MAX));
    ids.push_back(static_cast<int>(id));
  }
  if (rc != db_done) fail(db, what);
  return ids;
}

// A row's id column read as a station record id.
int record_id_of(db_statement* st, int column, const std::string& what) {
  const long long id = st->column_int(column);
  if (id < 1 || id > INT_MAX)
    throw sql_error("cannot read " + what + ": id " + std::to_string(id) + " is outside the station's id range 1 to " +
                    std::to_string(INT_MAX));
  return static_cast<int>(id);
}

std::vector<numbered_record> numbered_records(db_connection* db, const char* sql, const std::string* prefix,
                                              const std::string& what) {
  sql_statement st;
  if (st.prepare(db, sql) != db_ok) fail(db, what);
  if (prefix) st->bind_text(1, *prefix);
  std::vector<numbered_record> records;
  int rc;
  while ((rc = st->step()) == db_row) records.emplace_back(record_id_of(st.get(), 0, what), st->column_text(1));
  if (rc != db_done) fail(db, what);
  return records;
}

}  // namespace

std::vector<numbered_record> tool_record_numbers(db_connection* db) {
  return numbered_records(db, "SELECT id, equipment_number FROM test_object ORDER BY id", nullptr,
                          "the tools' equipment numbers");
}

std::vector<numbered_record> tool_record_numbers_starting_with(db_connection* db, const std::string& prefix) {
  // substr, not LIKE: the number's own "%" and "_" are no wildcards.
  return numbered_records(db,
                          "SELECT id, equipment_number FROM test_object "
                          "WHERE substr(equipment_number, 1, length(?1)) = ?1 ORDER BY id",
                          &prefix, "the tool records of equipment number " + prefix);
}

std::vector<ISO6789_run_ref> ISO6789_runs_newest_first(db_connection* db) {
  const std::string what = "the ISO 6789 runs";
  sql_statement st;
  if (st.prepare(db,
                 "SELECT id, test_object_id FROM measurement WHERE norm IN ('ISO6789', 'ISO6789 with repeats') "
                 "AND test_object_id IS NOT NULL ORDER BY end_time DESC, id DESC") != db_ok)
    fail(db, what);
  std::vector<ISO6789_run_ref> runs;
  int rc;
  while ((rc = st->step()) == db_row) {
    // A reference no tool record can have belongs to no tool's history.
    const long long tool = st->column_int(1);
    if (tool < 1 || tool > INT_MAX) continue;
    runs.push_back({record_id_of(st.get(), 0, what), static_cast<int>(tool)});
  }
  if (rc != db_done) fail(db, what);
  return runs;
}

std::vector<int> active_test_object_ids(db_connection* db) {
  return id_column(db, "SELECT id FROM test_object WHERE active = 1 ORDER BY id", 0, "the active tools");
}

int torque_tester_id_in_use(db_connection* db) {
  std::vector<int> ids = id_column(
      db, "SELECT torque_tester_id FROM measurement ORDER BY end_time DESC, id DESC LIMIT 1", 0, "the latest run");
  if (ids.empty()) ids = id_column(db, "SELECT max(id) FROM torque_tester", 0, "the torque tester records");
  return ids.empty() ? 0 : ids.front();
}
