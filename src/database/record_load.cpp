// Loading an operator, a tool or a torque tester by its key.
#include <stdexcept>

#include "record_rows.h"
#include "sql_statement.h"

namespace {

// A prepare or bind failure is only reported and a step error passed over:
// the record stays as it was. No row with the key is an error.
template <class Record>
void load_record(sqlite3* db, const char* sql, int search_id, Record& r) {
  sql_statement st;
  int rc = st.prepare(db, sql);
  if (rc != SQLITE_OK) {
    report_sql_error("SQL error from sqlite3_prepare_v2:", rc, db);
    return;
  }
  if (record_rows::load_by_key(db, st.get(), search_id, r) == record_rows::lookup::missing)
    throw std::runtime_error(record_rows::missing_message(r));
}

}  // namespace

void test_person::load_with_id(sqlite3* db, int search_id) {
  load_record(db, record_rows::load_test_person_sql, search_id, *this);
}

void test_object::load_with_id(sqlite3* db, int search_id) {
  load_record(db, record_rows::load_test_object_sql, search_id, *this);
}

void torque_tester::load_with_id(sqlite3* db, int search_id) {
  load_record(db, record_rows::load_torque_tester_sql, search_id, *this);
}
