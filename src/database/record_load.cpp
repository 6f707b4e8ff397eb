// Loading an operator, a tool or a torque tester by its key, and many of
// them by one query.
#include <climits>
#include <stdexcept>
#include <string>
#include <vector>

#include "record_rows.h"
#include "sql_error.h"
#include "sql_statement.h"

namespace {

// Any database error fails the load: a record that could not be read must
// not pass for the one asked for. No row with the key throws
// "<missing> <id>"; the record is then left as it was.
template <class Record>
void load_record(sqlite3* db, const char* sql, const char* table, int search_id, const char* missing, Record& r) {
  const std::string loading = std::string(table) + " " + std::to_string(search_id);
  sql_statement st;
  int rc = st.prepare(db, sql);
  if (rc != SQLITE_OK) load_failed(db, "SQL error from sqlite3_prepare_v2:", rc, loading);
  rc = sqlite3_bind_int(st.get(), 1, search_id);
  if (rc != SQLITE_OK) load_failed(db, "SQL error from sqlite3_bind_int:", rc, loading);
  rc = sqlite3_step(st.get());
  if (rc == SQLITE_DONE) throw std::runtime_error(std::string(missing) + " " + std::to_string(search_id));
  if (rc != SQLITE_ROW) load_failed(db, "SQL error from sqlite3_step:", rc, loading);
  record_rows::read(st.get(), r);
}

}  // namespace

void test_person::load_with_id(sqlite3* db, int search_id) {
  load_record(db, "SELECT * FROM test_person WHERE rowid = ?1", "test_person", search_id,
              "No test_person with given id", *this);
}

void test_object::load_with_id(sqlite3* db, int search_id) {
  load_record(db, "SELECT * FROM test_object WHERE rowid = ?1", "test_object", search_id,
              "No test_object with given id", *this);
}

void torque_tester::load_with_id(sqlite3* db, int search_id) {
  load_record(db, "SELECT * FROM torque_tester WHERE rowid = ?1", "torque_tester", search_id,
              "No torque_tester with given id", *this);
}

namespace record_rows {

template <class Record>
std::vector<loaded_record<Record>> read_records(sqlite3* db, const std::string& sql, const std::vector<int>& ids,
                                                const std::string& what) {
  sql_statement st;
  if (st.prepare(db, sql.c_str()) != SQLITE_OK)
    throw sql_error("cannot read " + what + ": " + sqlite3_errmsg(db));
  for (std::size_t i = 0; i < ids.size(); ++i) sqlite3_bind_int64(st.get(), static_cast<int>(i + 1), ids[i]);
  std::vector<loaded_record<Record>> records;
  int rc;
  while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
    if (sqlite3_column_type(st.get(), 0) == SQLITE_NULL) continue;
    const sqlite3_int64 key = sqlite3_column_int64(st.get(), 0);
    if (key < 1 || key > INT_MAX) throw sql_error("cannot read " + what + ": " + id_range_message("id", key));
    loaded_record<Record> loaded;
    loaded.record.id = static_cast<int>(key);
    try {
      read(st.get(), loaded.record);
    } catch (const std::exception& e) {
      loaded.unreadable = e.what();
    }
    records.push_back(std::move(loaded));
  }
  if (rc != SQLITE_DONE) throw sql_error("cannot read " + what + ": " + sqlite3_errmsg(db));
  return records;
}

template std::vector<loaded_record<test_person>> read_records(sqlite3*, const std::string&, const std::vector<int>&,
                                                              const std::string&);
template std::vector<loaded_record<test_object>> read_records(sqlite3*, const std::string&, const std::vector<int>&,
                                                              const std::string&);
template std::vector<loaded_record<torque_tester>> read_records(sqlite3*, const std::string&, const std::vector<int>&,
                                                                const std::string&);

}  // namespace record_rows
