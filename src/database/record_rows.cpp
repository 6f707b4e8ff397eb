#include "record_rows.h"

#include "sql_statement.h"

namespace record_rows {

const char* const load_test_person_sql = "SELECT * FROM test_person WHERE rowid = ?1";
const char* const load_test_object_sql = "SELECT * FROM test_object WHERE rowid = ?1";
const char* const load_torque_tester_sql = "SELECT * FROM torque_tester WHERE rowid = ?1";
const char* const load_measurement_sql = "SELECT * FROM measurement WHERE rowid = ?1";

void read(sqlite3_stmt* row, test_person& r) {
  r.id = sqlite3_column_int(row, 0);
  r.name = column_string(row, 1);
  r.supervisor = column_string(row, 2);
  r.uncertainty = sqlite3_column_double(row, 3);
}

void read(sqlite3_stmt* row, test_object& r) {
  r.id = sqlite3_column_int(row, 0);
  r.active = sqlite3_column_int64(row, 1) != 0;  // other programs may store any non-zero value
  r.equipment_number = column_string(row, 2);
  r.serial_number = column_string(row, 3);
  r.manufacturer = column_string(row, 4);
  r.model = column_string(row, 5);
  r.DIN_type = column_string(row, 6);
  r.DIN_class = column_string(row, 7);
  r.dir_of_rotation = sqlite3_column_int(row, 8);
  r.lever_length = sqlite3_column_double(row, 9);
  r.min_torque = sqlite3_column_double(row, 10);
  r.max_torque = sqlite3_column_double(row, 11);
  r.resolution = sqlite3_column_double(row, 12);
  r.attachments = column_string(row, 13);
  r.accuracy = sqlite3_column_double(row, 14);
  r.peak_trigger2_factor = sqlite3_column_double(row, 15);
}

void read(sqlite3_stmt* row, torque_tester& r) {
  r.id = sqlite3_column_int(row, 0);
  r.serial_number = column_string(row, 1);
  r.manufacturer = column_string(row, 2);
  r.model = column_string(row, 3);
  r.next_calibration_date = column_string(row, 4);
  r.calibration_date = column_string(row, 5);
  r.calibration_number = column_string(row, 6);
  r.max_torque = sqlite3_column_double(row, 7);
  r.resolution = sqlite3_column_double(row, 8);
  r.uncertainty_of_measurement = sqlite3_column_double(row, 9);
}

template <class Record>
lookup load_by_key(sqlite3* db, sqlite3_stmt* stmt, int id, Record& r) {
  int rc = sqlite3_bind_int(stmt, 1, id);
  if (rc != SQLITE_OK) {
    report_sql_error("SQL error from sqlite3_bind_int:", rc, db);
    return lookup::failed;
  }
  rc = sqlite3_step(stmt);
  if (rc == SQLITE_ROW) read(stmt, r);
  sqlite3_reset(stmt);
  if (rc == SQLITE_ROW) return lookup::found;
  if (rc == SQLITE_DONE) return lookup::missing;
  return lookup::failed;
}

template lookup load_by_key(sqlite3*, sqlite3_stmt*, int, test_person&);
template lookup load_by_key(sqlite3*, sqlite3_stmt*, int, test_object&);
template lookup load_by_key(sqlite3*, sqlite3_stmt*, int, torque_tester&);

const char* missing_message(const test_person&) { return "No test_person with given id"; }
const char* missing_message(const test_object&) { return "No test_object with given id"; }
const char* missing_message(const torque_tester&) { return "No torque_tester with given id"; }

}  // namespace record_rows
