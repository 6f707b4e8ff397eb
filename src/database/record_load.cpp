// Loading an operator, a tool or a torque tester by its key.
#include <stdexcept>
#include <string>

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
