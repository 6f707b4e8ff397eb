#include "record_rows.h"

#include "sql_statement.h"

namespace record_rows {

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

}  // namespace record_rows
