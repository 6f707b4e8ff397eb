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

namespace {

const char* const insert_test_person_sql =
    "INSERT INTO test_person (name, supervisor, uncertainty)VALUES (?1, ?2, ?3);";
const char* const insert_test_object_sql =
    "INSERT INTO test_object (active, serial_number, equipment_number, manufacturer, model, DIN_type, "
    "DIN_class, dir_of_rotation, lever_length, min_torque, max_torque, resolution, attachments, accuracy, "
    "peak_trigger2_factor)VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15);";
const char* const insert_torque_tester_sql =
    "INSERT INTO torque_tester (serial_number, manufacturer, model, next_calibration_date, "
    "calibration_date, calibration_number, max_torque, resolution, uncertainty_of_measurement)VALUES "
    "(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9);";
const char* const find_torque_tester_sql =
    "SELECT id FROM torque_tester WHERE serial_number = ?1 AND calibration_date = ?2 AND "
    "next_calibration_date = ?3";

void bind(db_statement* st, const test_person& r) {
  st->bind_text(1, r.name);
  st->bind_text(2, r.supervisor);
  st->bind_double(3, r.uncertainty);
}

void bind(db_statement* st, const test_object& r) {
  st->bind_int(1, r.active ? 1 : 0);
  st->bind_text(2, r.serial_number);
  st->bind_text(3, r.equipment_number);
  st->bind_text(4, r.manufacturer);
  st->bind_text(5, r.model);
  st->bind_text(6, r.DIN_type);
  st->bind_text(7, r.DIN_class);
  st->bind_int(8, r.dir_of_rotation);
  st->bind_double(9, r.lever_length);
  st->bind_double(10, r.min_torque);
  st->bind_double(11, r.max_torque);
  st->bind_double(12, r.resolution);
  st->bind_text(13, r.attachments);
  st->bind_double(14, r.accuracy);
  st->bind_double(15, r.peak_trigger2_factor);
}

void bind(db_statement* st, const torque_tester& r) {
  st->bind_text(1, r.serial_number);
  st->bind_text(2, r.manufacturer);
  st->bind_text(3, r.model);
  st->bind_text(4, r.next_calibration_date);
  st->bind_text(5, r.calibration_date);
  st->bind_text(6, r.calibration_number);
  st->bind_double(7, r.max_torque);
  st->bind_double(8, r.resolution);
  st->bind_double(9, r.uncertainty_of_measurement);
}

// Inserts r with sql into table; r.id becomes the new key only when the
// insert succeeded. `who` names the operation in the error line and the
// thrown message. A database that another program holds for a moment is
// waited for like the run insert waits; a failure ends with the cause.
template <class Record>
void insert_record(db_connection* db, const char* sql, const char* table, const std::string& who, Record& r) {
  busy_retry retry(static_cast<unsigned>(time(nullptr)) ^ static_cast<unsigned>(getpid()));
  require_room_for_new_id(db, table, who);
  sql_statement st;
  int rc = st.prepare_insert(db, sql);
  if (rc != db_ok) {
    std::string what = who + " sqlite3_prepare_v2 failed";
    report_sql_error(what.c_str(), rc, db);
    throw std::runtime_error(what + ": " + db->error_message());
  }
  bind(st.get(), r);
  rc = retry.step(st.get());
  if (rc != db_done) {
    std::string what = who + " sqlite3_step failed";
    report_sql_error(what.c_str(), rc, db);
    throw std::runtime_error(what + ": " + db->error_message());
  }
  st.finalize();
  r.id = static_cast<int>(db->last_insert_id());
}

}  // namespace

void test_person::save(db_connection* db) {
  trace("test_person::save\n%s", record_text(*this).c_str());
  insert_record(db, insert_test_person_sql, "test_person", "test_person::save", *this);
}

void test_object::save(db_connection* db) {
  trace("test_object::save\n%s", record_text(*this).c_str());
  insert_record(db, insert_test_object_sql, "test_object", "test_object::save", *this);
}

int torque_tester::search_serial_and_next_cal_date(db_connection* db, std::string serial, std::string cal_date,
                                                   std::string next_cal_date) {
  int result = -1;
  sql_statement st;
  int rc = st.prepare(db, find_torque_tester_sql);
  if (rc != db_ok) {
    report_sql_error("SQL error from sqlite3_prepare_v2:", rc, db);
    return -1;
  }
  st->bind_text(1, serial);
  st->bind_text(2, cal_date);
  st->bind_text(3, next_cal_date);
  // Another program may hold the database for a moment; wait as the saves do.
  busy_retry retry(static_cast<unsigned>(time(nullptr)) ^ static_cast<unsigned>(getpid()));
  rc = retry.step(st.get());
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
  if (rc != db_done) {
    report_sql_error("torque_tester::search_serial_and_next_cal_date sqlite3_step failed", rc, db);
    throw std::runtime_error(std::string("torque_tester::search_serial_and_next_cal_date sqlite3_step failed: ") +
                             db->error_message());
  }
  return result;
}

void torque_tester::save(db_connection* db) {
  trace("torque_tester::save\n%s", record_text(*this).c_str());
  if (search_serial_and_next_cal_date(db, serial_number, calibration_date, next_calibration_date) != -1)
    throw std::runtime_error(
        "torque_tester::save torque_tester with given serial and next_calibration_date already exists");
  insert_record(db, insert_torque_tester_sql, "torque_tester", "torque_tester::save", *this);
}
