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

void bind(sqlite3_stmt* st, const test_person& r) {
  bind_string(st, 1, r.name);
  bind_string(st, 2, r.supervisor);
  sqlite3_bind_double(st, 3, r.uncertainty);
}

void bind(sqlite3_stmt* st, const test_object& r) {
  sqlite3_bind_int(st, 1, r.active ? 1 : 0);
  bind_string(st, 2, r.serial_number);
  bind_string(st, 3, r.equipment_number);
  bind_string(st, 4, r.manufacturer);
  bind_string(st, 5, r.model);
  bind_string(st, 6, r.DIN_type);
  bind_string(st, 7, r.DIN_class);
  sqlite3_bind_int(st, 8, r.dir_of_rotation);
  sqlite3_bind_double(st, 9, r.lever_length);
  sqlite3_bind_double(st, 10, r.min_torque);
  sqlite3_bind_double(st, 11, r.max_torque);
  sqlite3_bind_double(st, 12, r.resolution);
  bind_string(st, 13, r.attachments);
  sqlite3_bind_double(st, 14, r.accuracy);
  sqlite3_bind_double(st, 15, r.peak_trigger2_factor);
}

void bind(sqlite3_stmt* st, const torque_tester& r) {
  bind_string(st, 1, r.serial_number);
  bind_string(st, 2, r.manufacturer);
  bind_string(st, 3, r.model);
  bind_string(st, 4, r.next_calibration_date);
  bind_string(st, 5, r.calibration_date);
  bind_string(st, 6, r.calibration_number);
  sqlite3_bind_double(st, 7, r.max_torque);
  sqlite3_bind_double(st, 8, r.resolution);
  sqlite3_bind_double(st, 9, r.uncertainty_of_measurement);
}

// Inserts r with sql into table; r.id becomes the new key only when the
// insert succeeded. `who` names the operation in the error line and the
// thrown message. A database that another program holds for a moment is
// waited for like the run insert waits; a failure ends with the cause.
template <class Record>
void insert_record(sqlite3* db, const char* sql, const char* table, const std::string& who, Record& r) {
  busy_retry retry(static_cast<unsigned>(time(nullptr)) ^ static_cast<unsigned>(getpid()));
  require_room_for_new_id(db, table, who);
  sql_statement st;
  int rc = st.prepare(db, sql);
  if (rc != SQLITE_OK) {
    std::string what = who + " sqlite3_prepare_v2 failed";
    report_sql_error(what.c_str(), rc, db);
    throw std::runtime_error(what + ": " + sqlite3_errmsg(db));
  }
  bind(st.get(), r);
  rc = retry.step(st.get());
  if (rc != SQLITE_DONE) {
    std::string what = who + " sqlite3_step failed";
    report_sql_error(what.c_str(), rc, db);
    throw std::runtime_error(what + ": " + sqlite3_errmsg(db));
  }
  st.finalize();
  r.id = static_cast<int>(sqlite3_last_insert_rowid(db));
}

}  // namespace

void test_person::save(sqlite3* db) {
  trace("test_person::save\n%s", record_text(*this).c_str());
  insert_record(db, insert_test_person_sql, "test_person", "test_person::save", *this);
}

void test_object::save(sqlite3* db) {
  trace("test_object::save\n%s", record_text(*this).c_str());
  insert_record(db, insert_test_object_sql, "test_object", "test_object::save", *this);
}

int torque_tester::search_serial_and_next_cal_date(sqlite3* db, std::string serial, std::string cal_date,
                                                   std::string next_cal_date) {
  int result = -1;
  sql_statement st;
  int rc = st.prepare(db, find_torque_tester_sql);
  if (rc != SQLITE_OK) {
    report_sql_error("SQL error from sqlite3_prepare_v2:", rc, db);
    return -1;
  }
  bind_string(st.get(), 1, serial);
  bind_string(st.get(), 2, cal_date);
  bind_string(st.get(), 3, next_cal_date);
  // Another program may hold the database for a moment; wait as the saves do.
  busy_retry retry(static_cast<unsigned>(time(nullptr)) ^ static_cast<unsigned>(getpid()));
  rc = retry.step(st.get());
  if (rc == SQLITE_ROW) {
    result = record_rows::row_id(st.get(), "torque_tester");
    rc = sqlite3_step(st.get());
    if (rc == SQLITE_ROW)
      throw std::runtime_error(
          "torque_tester::search_serial_and_next_cal_date more than one torqe_tester with given serial and "
          "next_cal_date");
  }
  // A device must be identified by exactly one row; an error leaves that
  // unproven.
  if (rc != SQLITE_DONE) {
    report_sql_error("torque_tester::search_serial_and_next_cal_date sqlite3_step failed", rc, db);
    throw std::runtime_error(std::string("torque_tester::search_serial_and_next_cal_date sqlite3_step failed: ") +
                             sqlite3_errmsg(db));
  }
  return result;
}

void torque_tester::save(sqlite3* db) {
  trace("torque_tester::save\n%s", record_text(*this).c_str());
  if (search_serial_and_next_cal_date(db, serial_number, calibration_date, next_calibration_date) != -1)
    throw std::runtime_error(
        "torque_tester::save torque_tester with given serial and next_calibration_date already exists");
  insert_record(db, insert_torque_tester_sql, "torque_tester", "torque_tester::save", *this);
}
