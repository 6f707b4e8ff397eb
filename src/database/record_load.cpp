// Loading an operator, a tool or a torque tester by its key.
#include <stdexcept>
#include <string>

#include "record_rows.h"
#include "sql_error.h"
#include "sql_statement.h"

namespace {

// Writes the error line of a failed load and throws: a record that could not
// be read must not pass for one that was (a damaged file reads as an error).
[[noreturn]] void load_failed(const char* what, int rc, sqlite3* db, const char* sql, int search_id) {
  report_sql_error(what, rc, db);
  // The table is the word after "FROM " in the load statement.
  const std::string text = sql;
  const std::size_t from = text.find("FROM ") + 5;
  const std::string table = text.substr(from, text.find(' ', from) - from);
  throw sql_error(table + " " + std::to_string(search_id) + " cannot be read: " + sqlite3_errmsg(db));
}

// A prepare, bind or step failure is reported and thrown; the record stays
// as it was. No row with the key throws `missing`.
template <class Record>
void load_record(sqlite3* db, const char* sql, int search_id, const char* missing, Record& r) {
  sql_statement st;
  int rc = st.prepare(db, sql);
  if (rc != SQLITE_OK) load_failed("SQL error from sqlite3_prepare_v2:", rc, db, sql, search_id);
  rc = sqlite3_bind_int(st.get(), 1, search_id);
  if (rc != SQLITE_OK) load_failed("SQL error from sqlite3_bind_int:", rc, db, sql, search_id);
  rc = sqlite3_step(st.get());
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) load_failed("SQL error from sqlite3_step:", rc, db, sql, search_id);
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
