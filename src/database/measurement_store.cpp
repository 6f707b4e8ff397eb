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
    "BY ts, ";

// A failure that running the whole save again can cure.
struct transient_failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Throws message as a transient_failure when the database said so.
[[noreturn]] void throw_failure(bool transient, const std::string& message) {
  if (transient) throw transient_failure(message);
  throw std::runtime_error(message);
}

// Writes the error line and throws the message of a failed run save.
[[noreturn]] void fail(db_connection* db, const char* what, int rc) {
  report_sql_error(what, rc, db);
  // The database's own words go with it: "database is locked", a trigger's message.
  throw_failure(db->failure_is_transient(), std::string(what) + ": " + db->error_message());
}

// The transaction around one run. Unless it was committed, leaving the scope
// rolls it back, so a failed save leaves neither a partial run nor an open
// transaction behind in which later statements would run.
class run_transaction {
public:
  // BEGIN fails when a transaction is already open on this connection; that
  // one belongs to someone else, and the run must not join (and then commit
  // or roll back) it. Nothing has been written yet, so the save just ends.
  explicit run_transaction(db_connection* db) : db_(db) {
    if (!db_->begin()) fail(db_, "measurement::save BEGIN failed", db_->error_code());
  }
  // Some errors end the transaction inside the database already; then there
  // is nothing left to roll back.
  ~run_transaction() { db_->roll_back_if_open(); }
  run_transaction(const run_transaction&) = delete;
  run_transaction& operator=(const run_transaction&) = delete;

  // COMMIT may meet readers of another connection; it is retried like the
  // run insert. On failure the transaction is rolled back and an error thrown.
  void commit(busy_retry& retry) {
    sql_statement st;
    int rc = st.prepare(db_, "COMMIT;");
    if (rc == db_ok) rc = retry.step(st.get());
    if (rc != db_done) {
      report_sql_error("measurement::save COMMIT failed", rc, db_);
      const bool transient = db_->failure_is_transient();
      st.finalize();
      db_->roll_back_if_open();
      // The cause is in the error line above.
      throw_failure(transient, "measurement::save COMMIT failed");
    }
  }

private:
  db_connection* db_;
};

// The run row and its items, inside a transaction that is open; returns the new run id.
int write_run_rows(db_connection* db, const measurement& m, busy_retry& retry) {
  sql_statement run;
  int rc = run.prepare_insert(db, insert_measurement_sql);
  if (rc != db_ok) fail(db, "measurement::save sqlite3_prepare_v2 for measurement failed", rc);
  trace("measurement::save norm = %s\n"
        "measurement::save test_person.id = %d\n"
        "measurement::save test_object.id = %d\n"
        "measurement::save torque_tester.id = %d\n",
        m.norm.c_str(), m.tp.id, m.to.id, m.tt.id);
  run->bind_text(1, m.norm);
  run->bind_int(2, m.tp.id);
  run->bind_int(3, m.to.id);
  run->bind_int(4, m.tt.id);
  run->bind_text(5, m.start_time);
  run->bind_text(6, m.end_time);
  run->bind_text(7, m.raw_data_filename);
  run->bind_double(8, m.temperature);
  run->bind_double(9, m.humidity);
  rc = retry.step(run.get());
  if (rc != db_done) fail(db, "measurement::save sqlite3_step for measurement failed", rc);
  run.finalize();
  // The record takes the new key only once the run is committed. A key
  // beyond the int ids of the records is refused (and the run rolled back).
  const long long new_id = db->last_insert_id();
  if (new_id > INT_MAX)
    throw std::runtime_error("measurement::save: " + record_rows::id_range_message("the new run id", new_id));
  const int run_id = static_cast<int>(new_id);

  sql_statement item;
  rc = item.prepare(db, insert_item_sql);
  if (rc != db_ok) fail(db, "measurement::save sqlite3_prepare_v2 for measurement_items failed", rc);
  for (const auto& mi : m.measurement_items) {
    item->bind_text(1, mi->ts);
    item->bind_int(2, run_id);
    item->bind_double(3, mi->nominal_value);
    item->bind_double(4, mi->indicated_value);
    item->bind_double(5, mi->rise_time);
    rc = item->step();
    if (rc != db_done) fail(db, "measurement::save sqlite3_step for measurement_items failed", rc);
    item->reset();
  }
  item.finalize();
  return run_id;
}

// The run row and its items in one transaction; returns the new run id.
int insert_run(db_connection* db, const measurement& m, busy_retry& retry) {
  run_transaction transaction(db);
  const int run_id = write_run_rows(db, m, retry);
  transaction.commit(retry);
  return run_id;
}

}  // namespace

void measurement::save(db_connection* db) {
  trace("measurement::save (sqlite3 *db) tp.id=%d tt.id=%d to.id=%d\n", tp.id, tt.id, to.id);
  // A record with key 0 is not stored yet; it is stored first, outside the
  // run's transaction.
  if (tp.id == 0) tp.save(db);
  if (tt.id == 0) tt.save(db);
  if (to.id == 0) to.save(db);

  busy_retry retry(static_cast<unsigned>(time(nullptr) + to.id));
  // A serialisable transaction on a server that another station writes to
  // at the same moment may be refused (serialisation failure, deadlock);
  // it is run again after a random wait, as a busy SQLite file is waited for.
  for (int attempt = 1;; ++attempt) {
    try {
      id = insert_run(db, *this, retry);
      return;
    } catch (const transient_failure&) {
      if (attempt >= busy_retry::max_steps) throw;
      retry.wait();
    }
  }
}

void measurement::save_in_open_transaction(db_connection* db) {
  if (!db->in_transaction()) throw std::logic_error("measurement::save_in_open_transaction: no transaction is open");
  busy_retry retry(static_cast<unsigned>(time(nullptr) + to.id));
  id = write_run_rows(db, *this, retry);
}

void measurement::load_with_id(db_connection* db, int search_id) {
  clear_measurement_items();
  const std::string loading = "measurement " + std::to_string(search_id);
  int tp_id, to_id, tt_id;
  {
    sql_statement st;
    int rc = st.prepare(db, load_by_key_sql(db, "measurement"));
    if (rc != db_ok) load_failed(db, "SQL error from sqlite3_prepare_v2:", rc, loading);
    st->bind_int(1, search_id);
    rc = st->step();
    if (rc == db_done) throw std::runtime_error("No measurement with given id " + std::to_string(search_id));
    if (rc != db_row) load_failed(db, "SQL error from sqlite3_step:", rc, loading);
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
  int rc = items.prepare(db, std::string(load_items_sql) + row_order_key(db));
  if (rc != db_ok) load_failed(db, "SQL error from sqlite3_prepare_v2:", rc, loading_items);
  items->bind_int(1, id);
  try {
    while ((rc = items->step()) == db_row) {
      record_rows::read_item(items.get(), 0, *this);
      trace("%s\n", record_text(*measurement_items.back()).c_str());
    }
    if (rc != db_done) load_failed(db, "SQL error from sqlite3_step:", rc, loading_items);
  } catch (...) {
    clear_measurement_items();
    throw;
  }
}
