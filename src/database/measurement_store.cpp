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
#include "tables.h"

namespace {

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

const char* const saving_the_run = "saving the run";

// Throws the message of a failed run save, with the database's own words:
// "database is locked", a trigger's message.
[[noreturn]] void fail(db_connection* db) {
  throw_failure(db->failure_is_transient(), database_failure(db, saving_the_run));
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
    if (!db_->begin()) fail(db_);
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
      const bool transient = db_->failure_is_transient();
      const std::string message = database_failure(db_, saving_the_run);
      st.finalize();
      db_->roll_back_if_open();
      throw_failure(transient, message);
    }
  }

private:
  db_connection* db_;
};

// The run row and its items, inside a transaction that is open; returns the new run id.
int write_run_rows(db_connection* db, const measurement& m, busy_retry& retry) {
  sql_statement run;
  if (run.prepare_insert(db, station_table::measurement.insert_sql()) != db_ok) fail(db);
  trace("measurement::save norm = %s\n"
        "measurement::save test_person.id = %d\n"
        "measurement::save test_object.id = %d\n"
        "measurement::save torque_tester.id = %d\n",
        m.norm.c_str(), m.tp.id, m.to.id, m.tt.id);
  record_rows::row_writer row(run.get(), station_table::measurement);
  row.text("norm", m.norm);
  row.whole("test_person_id", m.tp.id);
  row.whole("test_object_id", m.to.id);
  row.whole("torque_tester_id", m.tt.id);
  row.text("start_time", m.start_time);
  row.text("end_time", m.end_time);
  row.text("raw_data_filename", m.raw_data_filename);
  row.number("temperature", m.temperature);
  row.number("humidity", m.humidity);
  if (retry.step(run.get()) != db_done) fail(db);
  run.finalize();
  // The record takes the new key only once the run is committed. A key
  // beyond the int ids of the records is refused (and the run rolled back).
  const long long new_id = db->last_insert_id();
  if (new_id > INT_MAX)
    throw std::runtime_error(std::string(saving_the_run) + " in " + db->name() + ": " +
                             record_rows::id_range_message("the new run id", new_id));
  const int run_id = static_cast<int>(new_id);

  sql_statement item;
  if (item.prepare(db, station_table::measurement_item.insert_sql()) != db_ok) fail(db);
  record_rows::row_writer value(item.get(), station_table::measurement_item);
  for (const auto& mi : m.measurement_items) {
    value.text("ts", mi->ts);
    value.whole("measurement", run_id);
    value.number("nominal_value", mi->nominal_value);
    value.number("indicated_value", mi->indicated_value);
    value.number("rise_time", mi->rise_time);
    if (item->step() != db_done) fail(db);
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
  const std::string loading = "loading run " + std::to_string(search_id);
  int tp_id, to_id, tt_id;
  {
    sql_statement st;
    if (st.prepare(db, load_by_key_sql(db, station_table::measurement)) != db_ok) read_failed(db, loading);
    st->bind_int(1, search_id);
    const int rc = st->step();
    if (rc == db_done) throw std::runtime_error("No measurement with given id " + std::to_string(search_id));
    if (rc != db_row) read_failed(db, loading);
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
  const std::string loading_items = "loading the values of run " + std::to_string(id);
  sql_statement items;
  if (items.prepare(db, std::string(load_items_sql) + row_order_key(db)) != db_ok) read_failed(db, loading_items);
  int rc;
  items->bind_int(1, id);
  try {
    while ((rc = items->step()) == db_row) {
      record_rows::read_item(items.get(), 0, *this);
      trace("%s\n", record_text(*measurement_items.back()).c_str());
    }
    if (rc != db_done) read_failed(db, loading_items);
  } catch (...) {
    clear_measurement_items();
    throw;
  }
}
