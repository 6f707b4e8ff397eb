#include "due_queries.h"

#include <sqlite3.h>

#include <climits>
#include <string>
#include <unordered_map>

#include "record_rows.h"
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

// Reads column `column` of the row as a run's end time.
void read_end_time(sqlite3_stmt* st, int column, run_order_key& key) {
  const int type = sqlite3_column_type(st, column);
  key.kind = type == SQLITE_NULL                                 ? run_order_key::null_end
             : type == SQLITE_INTEGER || type == SQLITE_FLOAT ? run_order_key::number_end
             : type == SQLITE_TEXT                            ? run_order_key::text_end
                                                              : run_order_key::blob_end;
  if (key.kind == run_order_key::number_end) key.number = sqlite3_column_double(st, column);
  if (key.kind < run_order_key::text_end) return;
  const void* data = key.kind == run_order_key::text_end ? static_cast<const void*>(sqlite3_column_text(st, column))
                                                     : sqlite3_column_blob(st, column);
  key.bytes.assign(data ? static_cast<const char*>(data) : "", static_cast<std::size_t>(sqlite3_column_bytes(st, column)));
}

// Whether a run is one of the two ISO 6789 procedures.
const char* const ISO6789_runs_where = " norm IN ('ISO6789', 'ISO6789 with repeats')";

}  // namespace

bool later(const run_order_key& a, const run_order_key& b) {
  if (a.kind != b.kind) return a.kind > b.kind;
  if (a.kind == run_order_key::number_end && a.number != b.number) return a.number > b.number;
  if (a.kind >= run_order_key::text_end) {
    // Unsigned bytes, then length, like memcmp and SQLite's BINARY collation.
    const int order = a.bytes.compare(b.bytes);
    if (order != 0) return order > 0;
  }
  return a.run_id > b.run_id;
}

namespace {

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

due_run_scan scan_runs_for_due_list(sqlite3* db) {
  const std::string what = "the runs", ISO6789_runs = "the ISO 6789 runs";
  sql_statement st;
  if (st.prepare(db, (std::string("SELECT id, test_object_id, end_time, torque_tester_id, ") + ISO6789_runs_where +
                      " FROM measurement").c_str()) != SQLITE_OK)
    fail(db, what);
  due_run_scan scan;
  std::unordered_map<int, std::size_t> latest_of_record;
  run_order_key key, latest_of_all;
  bool any_run = false;
  sqlite3_int64 tester_of_latest = 0;
  int rc;
  while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
    key.run_id = sqlite3_column_int64(st.get(), 0);
    read_end_time(st.get(), 2, key);
    if (!any_run || later(key, latest_of_all)) {
      any_run = true;
      latest_of_all = key;
      tester_of_latest = sqlite3_column_type(st.get(), 3) == SQLITE_NULL ? 0 : sqlite3_column_int64(st.get(), 3);
    }
    // A reference no tool record can have belongs to no tool's history.
    const sqlite3_int64 tool = sqlite3_column_int64(st.get(), 1);
    if (!sqlite3_column_int(st.get(), 4) || tool < 1 || tool > INT_MAX) continue;
    key.run_id = record_id_of(st.get(), 0, ISO6789_runs);
    std::vector<latest_run>& latest = scan.latest_ISO6789_run_of_record;
    const auto at = latest_of_record.find(static_cast<int>(tool));
    if (at == latest_of_record.end()) {
      latest_of_record.emplace(static_cast<int>(tool), latest.size());
      latest.push_back({static_cast<int>(tool), key});
    } else if (later(key, latest[at->second].key)) {
      latest[at->second].key = key;
    }
  }
  if (rc != SQLITE_DONE) fail(db, what);
  if (tester_of_latest != 0 && (tester_of_latest < 1 || tester_of_latest > INT_MAX))
    throw sql_error("cannot read the latest run: id " + std::to_string(tester_of_latest) +
                    " is outside the station's id range 1 to " + std::to_string(INT_MAX));
  scan.torque_tester_of_latest_run = static_cast<int>(tester_of_latest);
  return scan;
}

std::vector<int> ISO6789_runs_of_records_newest_first(sqlite3* db, const std::vector<int>& records) {
  if (records.empty()) return {};
  std::string sql = "SELECT id FROM measurement WHERE test_object_id IN (";
  for (std::size_t i = 0; i < records.size(); ++i) sql += i ? ", ?" : "?";
  sql += std::string(") AND") + ISO6789_runs_where + " ORDER BY end_time DESC, id DESC";
  const std::string what = "the ISO 6789 runs of tool record " + std::to_string(records.front());
  sql_statement st;
  if (st.prepare(db, sql.c_str()) != SQLITE_OK) fail(db, what);
  for (std::size_t i = 0; i < records.size(); ++i) sqlite3_bind_int64(st.get(), static_cast<int>(i + 1), records[i]);
  std::vector<int> runs;
  int rc;
  while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) runs.push_back(record_id_of(st.get(), 0, what));
  if (rc != SQLITE_DONE) fail(db, what);
  return runs;
}

std::vector<loaded_record<test_object>> active_test_objects(sqlite3* db) {
  return record_rows::read_records<test_object>(db, "SELECT * FROM test_object WHERE active == 1 ORDER BY id", {},
                                                "the active tools");
}

int latest_torque_tester_id(sqlite3* db) {
  const std::vector<int> ids = id_column(db, "SELECT max(id) FROM torque_tester", 0, "the torque tester records");
  return ids.empty() ? 0 : ids.front();
}
