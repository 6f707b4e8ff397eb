// The controller's database connection and its record operations: the
// operator, tool and torque tester that the next run is stored with.
#include <chrono>
#include <stdexcept>

#include "database_file.h"
#include "i18n.h"
#include "queries.h"
#include "record_check.h"
#include "record_store.h"
#include "torque_tester_record.h"
#include "wzk.h"

// The file is opened with its tables checked (and created when it is new);
// a failure names the file and the reason.
void wzk::open_database(const std::string& database_fn) { db = open_station_database(database_fn); }

void wzk::close_database() {
  close_station_database(db);
  db = nullptr;
}

void wzk::load_torque_tester() { meas.tt = read_torque_tester(db, torque_tester_wanted()); }

namespace {

// The two parts of a type code: "IIA" -> "II" and "A", "IB" -> "I" and "B".
// Nothing of the code is dropped, so a code that is none of the twelve stays
// one and is refused by the record check.
void set_type_code(test_object& to, const std::string& type) {
  const std::size_t roman = type.rfind("II", 0) == 0 ? 2 : type.rfind("I", 0) == 0 ? 1 : 0;
  to.DIN_type = type.substr(0, roman);
  to.DIN_class = type.substr(roman);
}

}  // namespace

std::string wzk::refusal_to_store(const test_object& candidate, int replaced_id) const {
  return tool_refusal_on(db, candidate, replaced_id);
}

std::string wzk::refusal_to_store(const test_person& candidate) const { return test_person_refusal(candidate); }

int wzk::new_test_person(std::string name, std::string supervisor, double uncertainty) {
  test_person tp;
  tp.name = name;
  tp.supervisor = supervisor;
  tp.uncertainty = uncertainty;
  store_new_operator(db, tp);
  meas.tp = tp;
  return tp.id;
}

int wzk::new_torque_tester(torque_tester candidate) { return store_new_torque_tester(db, candidate); }

test_object wzk::tool_record(std::string equipment_number, std::string serial_number, std::string manufacturer,
                             std::string model, const std::string& type, int dir_of_rotation, double lever_length,
                             double min_torque, double max_torque, double resolution, std::string attachments,
                             double accuracy, double peak_trigger2_factor) {
  test_object to;
  to.id = -1;
  to.active = true;
  to.equipment_number = std::move(equipment_number);
  to.serial_number = std::move(serial_number);
  to.manufacturer = std::move(manufacturer);
  to.model = std::move(model);
  set_type_code(to, type);
  to.dir_of_rotation = dir_of_rotation;
  to.lever_length = lever_length;
  to.min_torque = min_torque;
  to.max_torque = max_torque;
  to.resolution = resolution;
  to.attachments = std::move(attachments);
  to.accuracy = accuracy;
  to.peak_trigger2_factor = peak_trigger2_factor;
  return to;
}

int wzk::new_test_object(std::string equipment_number, std::string serial_number, std::string manufacturer,
                         std::string model, std::string type, int dir_of_rotation, double lever_length,
                         double min_torque, double max_torque, double resolution, std::string attachments,
                         double accuracy, double peak_trigger2_factor) {
  test_object to = tool_record(equipment_number, serial_number, manufacturer, model, type, dir_of_rotation,
                               lever_length, min_torque, max_torque, resolution, attachments, accuracy,
                               peak_trigger2_factor);
  store_new_tool(db, to);
  meas.to = to;
  return to.id;
}

void wzk::load_test_person(int id) { meas.tp.load_with_id(db, id); }
void wzk::load_test_object(int id) { meas.to.load_with_id(db, id); }

int wzk::delete_test_object(int id) {
  const int adjacent = retire_tool(db, id);
  note_tool_retired(id, adjacent);
  return adjacent;
}

void wzk::note_tool_retired(int id, int adjacent) {
  if (id == meas.to.id) meas.to.active = false;
  if (adjacent == 0) meas.to.id = 0;
}

int wzk::replace_test_object(int old_id, std::string equipment_number, std::string serial_number,
                             std::string manufacturer, std::string model, std::string type, int dir_of_rotation,
                             double lever_length, double min_torque, double max_torque, double resolution,
                             std::string attachments, double accuracy, double peak_trigger2_factor) {
  test_object to = tool_record(equipment_number, serial_number, manufacturer, model, type, dir_of_rotation,
                               lever_length, min_torque, max_torque, resolution, attachments, accuracy,
                               peak_trigger2_factor);
  // On an error nothing changed: the old tool stays active and loaded.
  store_replacing_tool(db, old_id, to);
  if (old_id == meas.to.id) meas.to.active = false;
  meas.to = to;
  return to.id;
}

int wzk::_search_active_adjacent_test_object(int id) { return search_active_adjacent_test_object(db, id); }

void wzk::save_record_in_background(std::function<int(db_connection*)> save) {
  if (record_save.valid()) throw std::runtime_error("a record is being saved already");
  record_save = std::async(std::launch::async, [save = std::move(save), file = database_fn] {
    db_connection* own = open_station_database(file);
    try {
      const int id = save(own);
      close_station_database(own);
      return id;
    } catch (...) {
      close_station_database(own);
      throw;
    }
  });
}

std::optional<int> wzk::take_saved_record() {
  if (!record_save.valid() || record_save.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
    return std::nullopt;
  return record_save.get();  // the future is empty afterwards, also when get() throws
}

std::string wzk::wait_for_record_save() {
  if (!record_save.valid()) return "";
  try {
    record_save.get();
    return "";
  } catch (const std::exception& e) {
    return e.what();
  }
}
