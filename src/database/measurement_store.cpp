// Saving a calibration run with its measured values in one transaction, and
// loading it back with its operator, tool, torque tester and values.
#include <climits>
#include <ctime>
#include <stdexcept>
#include <string>

#include "busy_retry.h"
#include "program_log.h"
#include "record_rows.h"
#include "records.h"
#include "sql_error.h"
#include "sql_statement.h"

namespace {

const char* const insert_measurement_sql =
    "INSERT INTO measurement(norm, test_person_id, test_object_id, torque_tester_id, start_time,end_time, "
    "raw_data_filename, temperature, humidity)VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9);";
const char* const insert_item_sql =
    "INSERT INTO measurement_item(ts, measurement, nominal_value, indicated_value, rise_time)VALUES (?1, "
    "?2, ?3, ?4, ?5);";
const char* const load_items_sql =
    "SELECT ts,nominal_value,indicated_value,rise_time FROM measurement_item WHERE measurement = ?1 ORDER "
    "BY ts, rowid";

// Writes the error line and throws the message of a failed run save.
[[noreturn]] void fail(sqlite3* db, const char* what, int rc) {
  report_sql_error(what, rc, db);
  // The database's own words go with it: "database is locked", a trigger's message.
  throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
}

// The transaction around one run. Unless it was committed, leaving the scope
// rolls it back, so a failed save leaves neither a partial run nor an open
// transaction behind in which later statements would run.
class run_transaction {
public:
  // BEGIN fails when a transaction is already open on this connection; that
  // one belongs to someone else, and the run must not join (and then commit
  // or roll back) it. Nothing has been written yet, so the save just ends.
  explicit run_transaction(sqlite3* db) : db_(db) {
    int rc = sqlite3_exec(db_, "BEGIN;", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) fail(db_, "measurement::save BEGIN failed", rc);
  }
  ~run_transaction() { rollback(); }
  run_transaction(const run_transaction&) = delete;
  run_transaction& operator=(const run_transaction&) = delete;

  // COMMIT may meet readers of another connection; it is retried like the
  // run insert. On failure the transaction is rolled back and an error thrown.
  void commit(busy_retry& retry) {
    sql_statement st;
    int rc = st.prepare(db_, "COMMIT;");
    if (rc == SQLITE_OK) rc = retry.step(st.get());
    if (rc != SQLITE_DONE) {
      report_sql_error("measurement::save COMMIT failed", rc, db_);
      st.finalize();
      rollback();
      throw std::runtime_error("measurement::save COMMIT failed");
    }
  }

private:
  void rollback() {
    // Some errors end the transaction inside SQLite already; then there is
    // nothing left to roll back.
    if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK;", nullptr, nullptr, nullptr);
  }
  sqlite3* db_;
};

}  // namespace

void measurement::save(sqlite3* db) {
  trace("measurement::save (sqlite3 *db) tp.id=%d tt.id=%d to.id=%d\n", tp.id, tt.id, to.id);
  // A record with key 0 is not stored yet; it is stored first, outside the
  // run's transaction.
  if (tp.id == 0) tp.save(db);
  if (tt.id == 0) tt.save(db);
  if (to.id == 0) to.save(db);

  busy_retry retry(static_cast<unsigned>(time(nullptr) + to.id));
  run_transaction transaction(db);

  sql_statement run;
  int rc = run.prepare(db, insert_measurement_sql);
  if (rc != SQLITE_OK) fail(db, "measurement::save sqlite3_prepare_v2 for measurement failed", rc);
  trace("measurement::save norm = %s\n"
        "measurement::save test_person.id = %d\n"
        "measurement::save test_object.id = %d\n"
        "measurement::save torque_tester.id = %d\n",
        norm.c_str(), tp.id, to.id, tt.id);
  sqlite3_stmt* st = run.get();
  bind_string(st, 1, norm);
  sqlite3_bind_int(st, 2, tp.id);
  sqlite3_bind_int(st, 3, to.id);
  sqlite3_bind_int(st, 4, tt.id);
  bind_string(st, 5, start_time);
  bind_string(st, 6, end_time);
  bind_string(st, 7, raw_data_filename);
  sqlite3_bind_double(st, 8, temperature);
  sqlite3_bind_double(st, 9, humidity);
  rc = retry.step(st);
  if (rc != SQLITE_DONE) fail(db, "measurement::save sqlite3_step for measurement failed", rc);
  run.finalize();
  // The record takes the new key only once the run is committed. A key
  // beyond the int ids of the records is refused (and the run rolled back).
  const sqlite3_int64 new_rowid = sqlite3_last_insert_rowid(db);
  if (new_rowid > INT_MAX)
    throw std::runtime_error("measurement::save: " + record_rows::id_range_message("the new run id", new_rowid));
  const int run_id = static_cast<int>(new_rowid);

  sql_statement item;
  rc = item.prepare(db, insert_item_sql);
  if (rc != SQLITE_OK) fail(db, "measurement::save sqlite3_prepare_v2 for measurement_items failed", rc);
  for (const auto& mi : measurement_items) {
    st = item.get();
    bind_string(st, 1, mi->ts);
    sqlite3_bind_int(st, 2, run_id);
    sqlite3_bind_double(st, 3, mi->nominal_value);
    sqlite3_bind_double(st, 4, mi->indicated_value);
    sqlite3_bind_double(st, 5, mi->rise_time);
    rc = sqlite3_step(st);
    if (rc != SQLITE_DONE) fail(db, "measurement::save sqlite3_step for measurement_items failed", rc);
    sqlite3_reset(st);
  }
  item.finalize();

  transaction.commit(retry);
  id = run_id;
}

void measurement::load_with_id(sqlite3* db, int search_id) {
  clear_measurement_items();
  const std::string loading = "measurement " + std::to_string(search_id);
  int tp_id, to_id, tt_id;
  {
    sql_statement st;
    int rc = st.prepare(db, "SELECT * FROM measurement WHERE rowid = ?1");
    if (rc != SQLITE_OK) load_failed(db, "SQL error from sqlite3_prepare_v2:", rc, loading);
    rc = sqlite3_bind_int(st.get(), 1, search_id);
    if (rc != SQLITE_OK) load_failed(db, "SQL error from sqlite3_bind_int:", rc, loading);
    rc = sqlite3_step(st.get());
    if (rc == SQLITE_DONE) throw std::runtime_error("No measurement with given id " + std::to_string(search_id));
    if (rc != SQLITE_ROW) load_failed(db, "SQL error from sqlite3_step:", rc, loading);
    const record_rows::run_references refs = record_rows::read(st.get(), *this);
    tp_id = refs.test_person;
    to_id = refs.test_object;
    tt_id = refs.torque_tester;
  }
  tp.load_with_id(db, tp_id);
  to.load_with_id(db, to_id);
  tt.load_with_id(db, tt_id);

  // Every error fails the load: a run must never come back with fewer
  // values than it has, or it would be judged on the rest.
  const std::string loading_items = "the values of measurement " + std::to_string(id);
  sql_statement items;
  int rc = items.prepare(db, load_items_sql);
  if (rc != SQLITE_OK) load_failed(db, "SQL error from sqlite3_prepare_v2:", rc, loading_items);
  rc = sqlite3_bind_int(items.get(), 1, id);
  if (rc != SQLITE_OK) load_failed(db, "SQL error from sqlite3_bind_int:", rc, loading_items);
  try {
    while ((rc = sqlite3_step(items.get())) == SQLITE_ROW) {
      record_rows::read_item(items.get(), 0, *this);
      trace("%s\n", record_text(*measurement_items.back()).c_str());
    }
    if (rc != SQLITE_DONE) load_failed(db, "SQL error from sqlite3_step:", rc, loading_items);
  } catch (...) {
    clear_measurement_items();
    throw;
  }
}
