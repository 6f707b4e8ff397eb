// Loading an operator, a tool or a torque tester by its key.
#include <stdexcept>
#include <string>

#include "record_rows.h"
#include "sql_error.h"
#include "sql_statement.h"

std::string load_by_key_sql(db_connection* db, const char* table) {
  // The id column is SQLite's rowid; PostgreSQL has no rowid.
  return std::string("SELECT * FROM ") + table +
         (db->backend() == db_backend::sqlite ? " WHERE rowid = ?1" : " WHERE id = ?1");
}

const char* row_order_key(db_connection* db) { return db->backend() == db_backend::sqlite ? "rowid" : "id"; }

namespace {

// Any database error fails the load: a record that could not be read must
// not pass for the one asked for. No row with the key throws
// "<missing> <id>"; the record is then left as it was.
template <class Record>
void load_record(db_connection* db, const char* table, int search_id, const char* missing, Record& r) {
  const std::string loading = std::string(table) + " " + std::to_string(search_id);
  sql_statement st;
  int rc = st.prepare(db, load_by_key_sql(db, table));
  if (rc != db_ok) load_failed(db, "SQL error from sqlite3_prepare_v2:", rc, loading);
  st->bind_int(1, search_id);
  rc = st->step();
  if (rc == db_done) throw std::runtime_error(std::string(missing) + " " + std::to_string(search_id));
  if (rc != db_row) load_failed(db, "SQL error from sqlite3_step:", rc, loading);
  record_rows::read(st.get(), r);
}

}  // namespace

void test_person::load_with_id(db_connection* db, int search_id) {
  load_record(db, "test_person", search_id, "No test_person with given id", *this);
}

void test_object::load_with_id(db_connection* db, int search_id) {
  load_record(db, "test_object", search_id, "No test_object with given id", *this);
}

void torque_tester::load_with_id(db_connection* db, int search_id) {
  load_record(db, "torque_tester", search_id, "No torque_tester with given id", *this);
}
