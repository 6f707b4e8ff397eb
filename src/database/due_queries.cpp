#include "due_queries.h"

#include <climits>
#include <string>
#include <unordered_map>

#include "record_rows.h"
#include "sql_error.h"
#include "sql_statement.h"

namespace {

[[noreturn]] void fail(db_connection* db, const std::string& what) { read_failed(db, "reading " + what); }

// An id read as a station record id; one outside 1..INT_MAX fails the read
// of `what`.
int record_id(long long id, const std::string& what) {
  if (id < 1 || id > INT_MAX) throw sql_error("cannot read " + what + ": " + record_rows::id_range_message("id", id));
  return static_cast<int>(id);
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
    ids.push_back(record_id(st->column_int(0), what));
  }
  if (rc != db_done) fail(db, what);
  return ids;
}

// A row's id column read as a station record id.
int record_id_of(db_statement* st, int column, const std::string& what) {
  return record_id(st->column_int(column), what);
}

// Reads column `column` of the row as a run's end time.
void read_end_time(db_connection* db, db_statement* st, int column, run_order_key& key) {
  const db_value type = st->column_type(column);
  key.kind = type == db_value::null                                  ? run_order_key::null_end
             : type == db_value::integer || type == db_value::real ? run_order_key::number_end
             : type == db_value::text                              ? run_order_key::text_end
                                                                   : run_order_key::blob_end;
  key.null_is_latest = db->dialect().null_sorts_last();
  key.number = key.kind == run_order_key::number_end ? st->column_double(column) : 0;
  // Assigned in place: the key of the pass is one object, so its text
  // costs no allocation a run.
  if (key.kind >= run_order_key::text_end) key.bytes.assign(st->column_view(column));
  else key.bytes.clear();
}

// Whether a run is one of the two ISO 6789 procedures.
const char* const ISO6789_runs_where = " norm IN ('ISO6789', 'ISO6789 with repeats')";

// The rank of a key's kind of end time in an ascending order.
int kind_rank(const run_order_key& k) {
  if (k.kind == run_order_key::null_end && k.null_is_latest) return run_order_key::blob_end + 1;
  return k.kind;
}

}  // namespace

bool later(const run_order_key& a, const run_order_key& b) {
  if (kind_rank(a) != kind_rank(b)) return kind_rank(a) > kind_rank(b);
  if (a.kind == run_order_key::number_end && a.number != b.number) return a.number > b.number;
  if (a.kind >= run_order_key::text_end) {
    // Unsigned bytes, then length, like memcmp, SQLite's BINARY collation and
    // PostgreSQL's "C".
    const int order = a.bytes.compare(b.bytes);
    if (order != 0) return order > 0;
  }
  return a.run_id > b.run_id;
}

namespace {

std::vector<numbered_record> numbered_records(db_connection* db, const char* sql, const std::string* prefix,
                                              const std::string& what) {
  sql_statement st;
  if (st.prepare(db, sql) != db_ok) fail(db, what);
  if (prefix) st->bind_text(1, *prefix);
  std::vector<numbered_record> records;
  int rc;
  while ((rc = st->step()) == db_row) records.push_back({record_id_of(st.get(), 0, what), st->column_text(1), st->column_int(2) != 0});
  if (rc != db_done) fail(db, what);
  return records;
}

}  // namespace

std::vector<numbered_record> tool_record_numbers(db_connection* db) {
  return numbered_records(db, "SELECT id, equipment_number, active FROM test_object ORDER BY id", nullptr,
                          "the tools' equipment numbers");
}

std::vector<numbered_record> tool_record_numbers_starting_with(db_connection* db, const std::string& prefix) {
  // substr, not LIKE: the number's own "%" and "_" are no wildcards.
  return numbered_records(db,
                          "SELECT id, equipment_number, active FROM test_object "
                          "WHERE substr(equipment_number, 1, length(?1)) = ?1 ORDER BY id",
                          &prefix, "the tool records of equipment number " + prefix);
}

due_run_scan scan_runs_for_due_list(db_connection* db) {
  const std::string what = "the runs", ISO6789_runs = "the ISO 6789 runs";
  sql_statement st;
  // Every column read costs a library call for each of the many runs: the
  // tool comes only for an ISO 6789 run (NULL for any other), and a missing
  // torque tester as 0.
  if (st.prepare(db, (std::string("SELECT id, CASE WHEN") + ISO6789_runs_where +
                      " THEN test_object_id END, end_time, coalesce(torque_tester_id, 0) FROM measurement")
                         .c_str()) != db_ok)
    fail(db, what);
  due_run_scan scan;
  std::unordered_map<int, std::size_t> latest_of_record;
  run_order_key key, latest_of_all;
  bool any_run = false;
  long long tester_of_latest = 0;
  int rc;
  while ((rc = st->step()) == db_row) {
    key.run_id = st->column_int(0);
    read_end_time(db, st.get(), 2, key);
    if (!any_run || later(key, latest_of_all)) {
      any_run = true;
      latest_of_all = key;
      tester_of_latest = st->column_int(3);
    }
    // Another procedure's run, or a reference no tool record can have:
    // it belongs to no tool's history.
    const long long tool = st->column_int(1);
    if (tool < 1 || tool > INT_MAX) continue;
    record_id(key.run_id, ISO6789_runs);
    std::vector<latest_run>& latest = scan.latest_ISO6789_run_of_record;
    const auto at = latest_of_record.find(static_cast<int>(tool));
    if (at == latest_of_record.end()) {
      latest_of_record.emplace(static_cast<int>(tool), latest.size());
      latest.push_back({static_cast<int>(tool), key});
    } else if (later(key, latest[at->second].key)) {
      latest[at->second].key = key;
    }
  }
  if (rc != db_done) fail(db, what);
  scan.torque_tester_of_latest_run = tester_of_latest == 0 ? 0 : record_id(tester_of_latest, "the latest run");
  return scan;
}

std::vector<int> ISO6789_runs_of_records_newest_first(db_connection* db, const std::vector<int>& records) {
  if (records.empty()) return {};
  std::string sql = "SELECT id FROM measurement WHERE test_object_id IN (";
  for (std::size_t i = 0; i < records.size(); ++i) sql += i ? ", ?" : "?";
  sql += std::string(") AND") + ISO6789_runs_where + " ORDER BY end_time DESC, id DESC";
  const std::string what = "the ISO 6789 runs of tool record " + std::to_string(records.front());
  sql_statement st;
  if (st.prepare(db, sql.c_str()) != db_ok) fail(db, what);
  for (std::size_t i = 0; i < records.size(); ++i) st->bind_int(static_cast<int>(i + 1), records[i]);
  std::vector<int> runs;
  int rc;
  while ((rc = st->step()) == db_row) runs.push_back(record_id_of(st.get(), 0, what));
  if (rc != db_done) fail(db, what);
  return runs;
}

namespace {
const char* const active_tools_sql = "SELECT * FROM test_object WHERE active = 1 ORDER BY id";
}

std::vector<loaded_record<test_object>> active_test_objects(db_connection* db, std::size_t expected) {
  return record_rows::read_records<test_object>(db, active_tools_sql, {}, "the active tools", expected);
}

void for_each_active_test_object(db_connection* db, const std::function<void(loaded_record<test_object>&)>& take) {
  record_rows::for_each_record<test_object>(db, active_tools_sql, [](db_statement*) {}, "the active tools", take);
}

int latest_torque_tester_id(db_connection* db) {
  const std::vector<int> ids = id_column(db, "SELECT max(id) FROM torque_tester", 0, "the torque tester records");
  return ids.empty() ? 0 : ids.front();
}
