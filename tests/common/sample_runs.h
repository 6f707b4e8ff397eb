// Records and runs of a made-up station for tests: an operator, a torque
// tester, tools of any type and class, and two stored-run sized ISO 6789 runs.
#pragma once

#include <string>

#include "records.h"

namespace test_support {

inline test_person operator_record() {
  test_person tp;
  tp.name = "Erika Mustermann";
  tp.supervisor = "Max Meier";
  tp.uncertainty = 0.0048;  // with the device's 0.0036: w = 0.3 %, interval 0.60 %
  return tp;
}

inline torque_tester device_record() {
  torque_tester tt;
  tt.serial_number = "WZK-0815";
  tt.manufacturer = "WZK";
  tt.model = "DTT 200";
  tt.next_calibration_date = "2025-06-30";
  tt.calibration_date = "2024-06-30";
  tt.calibration_number = "K-4711";
  tt.max_torque = 200;
  tt.resolution = 0.01;  // two decimals for every torque
  tt.uncertainty_of_measurement = 0.0036;
  return tt;
}

inline test_object tool(const std::string& type, const std::string& cls, int dir, double min_t, double max_t) {
  test_object to;
  to.active = true;
  to.equipment_number = "PM-17";
  to.serial_number = "SN-" + type + cls;
  to.manufacturer = "Hazet";
  to.model = "Tork " + type + cls;
  to.DIN_type = type;
  to.DIN_class = cls;
  to.dir_of_rotation = dir;
  to.lever_length = 0.35;
  to.min_torque = min_t;
  to.max_torque = max_t;
  to.resolution = 0.5;
  to.attachments = "Knarre 1/2\"";
  to.accuracy = 0;  // permissible deviation from the ISO 6789 table
  to.peak_trigger2_factor = 0;
  return to;
}

// Five values per nominal value at 20, 60 and 100 % of max, in each listed
// direction; indicated values scatter by +-0.1 % around the nominal value.
inline void add_three_step_series(measurement& m, double max, int sign, double rise_time) {
  static const double scatter[5] = {0.001, -0.001, 0.0005, -0.0005, 0.0};
  for (double f : {0.2, 0.6, 1.0})
    for (double s : scatter) {
      const double nominal = sign * f * max;
      m.add_measurement_item("2024-05-02 10:00:00", nominal, nominal * (1 + s), rise_time);
    }
}

// Clockwise and counter-clockwise IB wrench up to 50 Nm (tolerance 4 %); the
// first value at 10 Nm reads 9.5 Nm: deviation 5.26 %, outside.
inline void fill_type_one_both_directions(measurement& m) {
  m.id = 7;
  m.norm = "ISO6789";
  m.tp = operator_record();
  m.to = tool("I", "B", 0, 10, 50);
  m.tt = device_record();
  m.start_time = "2024-05-02 09:58:12";
  m.end_time = "2024-05-02 10:04:40";
  m.temperature = 21.4;
  m.humidity = 45;
  add_three_step_series(m, 50, +1, -1);
  add_three_step_series(m, 50, -1, -1);
  m.measurement_items[0]->indicated_value = 9.5;
}

// Clockwise IIA click wrench up to 20 Nm, all values inside; the third click
// rose in 0.3 s, faster than the time window allows.
inline void fill_type_two_clockwise(measurement& m) {
  m.id = 8;
  m.norm = "ISO6789 with repeats";
  m.tp = operator_record();
  m.to = tool("II", "A", 1, 4, 20);
  m.tt = device_record();
  m.start_time = "2024-05-03 08:00:00";
  m.end_time = "2024-05-03 08:06:00";
  m.temperature = 22;
  m.humidity = 50.5;
  add_three_step_series(m, 20, +1, 1.2);
  m.measurement_items[2]->rise_time = 0.3;
}

}  // namespace test_support
