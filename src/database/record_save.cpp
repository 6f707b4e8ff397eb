// Inserting an operator, a tool or a torque tester, and finding a torque
// tester by its serial number and calibration dates.
#include <unistd.h>

#include <ctime>
#include <stdexcept>
#include <string>

#include "busy_retry.h"
#include "program_log.h"
#include "id_range.h"
#include "record_rows.h"
#include "records.h"
#include "sql_statement.h"
#include "tables.h"

namespace {

const char* const find_torque_tester_sql =
    "SELECT id FROM torque_tester WHERE serial_number = ?1 AND calibration_date = ?2 AND "
    "next_calibration_date = ?3";

void bind(db_statement* st, const test_person& r) {
  record_rows::row_writer w(st, station_table::test_person);
  w.text("name", r.name);
  w.text("supervisor", r.supervisor);
  w.number("uncertainty", r.uncertainty);
}

void bind(db_statement* st, const test_object& r) {
  record_rows::row_writer w(st, station_table::test_object);
  w.whole("active", r.active ? 1 : 0);
  w.text("serial_number", r.serial_number);
  w.text("equipment_number", r.equipment_number);
  w.text("manufacturer", r.manufacturer);
  w.text("model", r.model);
  w.text("DIN_type", r.DIN_type);
  w.text("DIN_class", r.DIN_class);
  w.whole("dir_of_rotation", r.dir_of_rotation);
  w.number("lever_length", r.lever_length);
  w.number("min_torque", r.min_torque);
  w.number("max_torque", r.max_torque);
  w.number("resolution", r.resolution);
  w.text("attachments", r.attachments);
  w.number("accuracy", r.accuracy);
  w.number("peak_trigger2_factor", r.peak_trigger2_factor);
}

void bind(db_statement* st, const torque_tester& r) {
  record_rows::row_writer w(st, station_table::torque_tester);
  w.text("serial_number", r.serial_number);
  w.text("manufacturer", r.manufacturer);
  w.text("model", r.model);
  w.text("next_calibration_date", r.next_calibration_date);
  w.text("calibration_date", r.calibration_date);
  w.text("calibration_number", r.calibration_number);
  w.number("max_torque", r.max_torque);
  w.number("resolution", r.resolution);
  w.number("uncertainty_of_measurement", r.uncertainty_of_measurement);
}

// Inserts r into its table; r.id becomes the new key only when the insert
// succeeded. A database that another program holds for a moment is waited
// for like the run insert waits; a failure ends with the cause.
template <class Record>
void insert_record(db_connection* db, const table_description& table, Record& r) {
  const std::string doing = std::string("saving the ") + table.noun;
  busy_retry retry(static_cast<unsigned>(time(nullptr)) ^ static_cast<unsigned>(getpid()));
  require_room_for_new_id(db, table.name, doing);
  sql_statement st;
  if (st.prepare_insert(db, table.insert_sql()) != db_ok) write_failed(db, doing);
  bind(st.get(), r);
  if (retry.step(st.get()) != db_done) write_failed(db, doing);
  st.finalize();
  r.id = static_cast<int>(db->last_insert_id());
}

}  // namespace

void test_person::save(db_connection* db) {
  trace("test_person::save\n%s", record_text(*this).c_str());
  insert_record(db, station_table::test_person, *this);
}

void test_object::save(db_connection* db) {
  trace("test_object::save\n%s", record_text(*this).c_str());
  insert_record(db, station_table::test_object, *this);
}

int torque_tester::search_serial_and_next_cal_date(db_connection* db, std::string serial, std::string cal_date,
                                                   std::string next_cal_date) {
  int result = -1;
  const std::string doing = "looking for torque tester " + serial + " calibrated " + cal_date;
  sql_statement st;
  if (st.prepare(db, find_torque_tester_sql) != db_ok) read_failed(db, doing);
  st->bind_text(1, serial);
  st->bind_text(2, cal_date);
  st->bind_text(3, next_cal_date);
  // Another program may hold the database for a moment; wait as the saves do.
  busy_retry retry(static_cast<unsigned>(time(nullptr)) ^ static_cast<unsigned>(getpid()));
  int rc = retry.step(st.get());
  if (rc == db_row) {
    result = record_rows::row_id(st.get(), "torque_tester");
    rc = st->step();
    if (rc == db_row)
      throw std::runtime_error(
          "torque_tester::search_serial_and_next_cal_date more than one torqe_tester with given serial and "
          "next_cal_date");
  }
  // A device must be identified by exactly one row; an error leaves that
  // unproven.
  if (rc != db_done) read_failed(db, doing);
  return result;
}

void torque_tester::save(db_connection* db) {
  trace("torque_tester::save\n%s", record_text(*this).c_str());
  if (search_serial_and_next_cal_date(db, serial_number, calibration_date, next_calibration_date) != -1)
    throw std::runtime_error(
        "torque_tester::save torque_tester with given serial and next_calibration_date already exists");
  insert_record(db, station_table::torque_tester, *this);
}
