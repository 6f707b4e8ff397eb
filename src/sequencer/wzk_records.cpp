// The controller's database connection and its record operations: the
// operator, tool and torque tester that the next run is stored with.
#include <sqlite3.h>
#include <stdexcept>

#include "queries.h"
#include "database_file.h"
#include "wzk.h"

// The file is opened with its tables checked (and created when it is new);
// a failure names the file and the reason.
void wzk::open_database(const std::string& database_fn) { db = open_station_database(database_fn); }

void wzk::close_database() {
  close_station_database(db);
  db = nullptr;
}

void wzk::load_torque_tester() {
  if (!pwzk) {
    meas.tt.load_with_id(db, 1);
    return;
  }
  register_device_torque_tester();
}

int wzk::new_test_person(std::string name, std::string supervisor, double uncertainty) {
  meas.tp.id = -1;
  meas.tp.name = name;
  meas.tp.supervisor = supervisor;
  meas.tp.uncertainty = uncertainty;
  meas.tp.save(db);
  return meas.tp.id;
}

int wzk::new_test_object(std::string equipment_number, std::string serial_number, std::string manufacturer,
                         std::string model, std::string type, int dir_of_rotation, double lever_length,
                         double min_torque, double max_torque, double resolution, std::string attachments,
                         double accuracy, double peak_trigger2_factor) {
  test_object& to = meas.to;
  to.id = -1;
  to.active = true;
  to.equipment_number = equipment_number;
  to.serial_number = serial_number;
  to.manufacturer = manufacturer;
  to.model = model;
  if (type.rfind("II", 0) == 0) {
    to.DIN_type = "II";
    to.DIN_class = type.substr(2, 1);
  } else {
    to.DIN_type = "I";
    to.DIN_class = type.size() > 1 ? type.substr(1, 1) : "";
  }
  to.dir_of_rotation = dir_of_rotation;
  to.lever_length = lever_length;
  to.min_torque = min_torque;
  to.max_torque = max_torque;
  to.resolution = resolution;
  to.attachments = attachments;
  to.accuracy = accuracy;
  to.peak_trigger2_factor = peak_trigger2_factor;
  to.save(db);
  return to.id;
}

void wzk::load_test_person(int id) { meas.tp.load_with_id(db, id); }
void wzk::load_test_object(int id) { meas.to.load_with_id(db, id); }

int wzk::delete_test_object(int id) {
  set_test_object_active(db, id, false);
  if (id == meas.to.id) meas.to.active = false;  // a retired tool loaded here cannot start a run
  set_test_object_equipment_number(db, id, meas.to.equipment_number + "(deleted on " + get_localtime() + ")");
  const int adjacent = search_active_adjacent_test_object(db, id);
  if (adjacent == 0) meas.to.id = 0;
  return adjacent;
}

int wzk::replace_test_object(int old_id, std::string equipment_number, std::string serial_number,
                             std::string manufacturer, std::string model, std::string type, int dir_of_rotation,
                             double lever_length, double min_torque, double max_torque, double resolution,
                             std::string attachments, double accuracy, double peak_trigger2_factor) {
  const test_object before = meas.to;
  int id = 0;
  try {
    in_one_transaction(
        db,
        [&] {
          delete_test_object(old_id);
          id = new_test_object(equipment_number, serial_number, manufacturer, model, type, dir_of_rotation,
                               lever_length, min_torque, max_torque, resolution, attachments, accuracy,
                               peak_trigger2_factor);
        },
        "wzk::replace_test_object");
  } catch (...) {
    meas.to = before;
    throw;
  }
  return id;
}

int wzk::_search_active_adjacent_test_object(int id) { return search_active_adjacent_test_object(db, id); }
