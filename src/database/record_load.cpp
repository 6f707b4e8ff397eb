// Loading an operator, a tool or a torque tester by its key.
#include <stdexcept>

#include "record_rows.h"
#include "sql_statement.h"

namespace {

// A prepare or bind failure is only reported and a step error passed over:
// the record stays as it was. No row with the key throws `missing`.
template <class Record>
void load_record(sqlite3* db, const char* sql, int search_id, const char* missing, Record& r) {
  sql_statement st;
  int rc = st.prepare(db, sql);
  if (rc != SQLITE_OK) {
    report_sql_error("SQL error from sqlite3_prepare_v2:", rc, db);
    return;
  }
  rc = sqlite3_bind_int(st.get(), 1, search_id);
  if (rc != SQLITE_OK) {
    report_sql_error("SQL error from sqlite3_bind_int:", rc, db);
    return;
  }
  rc = sqlite3_step(st.get());
  if (rc == SQLITE_ROW) record_rows::read(st.get(), r);
  st.finalize();
  if (rc == SQLITE_DONE) throw std::runtime_error(missing);
}

}  // namespace

void test_person::load_with_id(sqlite3* db, int search_id) {
  load_record(db, "SELECT * FROM test_person WHERE rowid = ?1", search_id, "No test_person with given id", *this);
}

void test_object::load_with_id(sqlite3* db, int search_id) {
  load_record(db, "SELECT * FROM test_object WHERE rowid = ?1", search_id, "No test_object with given id", *this);
}

void torque_tester::load_with_id(sqlite3* db, int search_id) {
  load_record(db, "SELECT * FROM torque_tester WHERE rowid = ?1", search_id, "No torque_tester with given id",
              *this);
}
