// The five record classes of a calibration: operator, tool, torque tester,
// run and measured value, with the ISO 6789 classification of tools.
// Loading and saving (load_with_id, save, search_serial_and_next_cal_date)
// are declared here and implemented by the database library.
#pragma once

#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

class db_connection;

// Current local time as "%Y-%m-%d %H:%M:%S".
std::string get_localtime();
// Current local time in a strftime format (at most 79 characters).
std::string format_localtime(const char* format);

// Number of decimals of a resolution (0.01 -> 2, 0.125 -> 3, 1 -> 0); memoised.
int resolution_to_digits(double d);

class test_person {
public:
  int id = -1;
  std::string name;
  std::string supervisor;
  double uncertainty = 1.0;

  void load_with_id(db_connection* db, int search_id);
  void save(db_connection* db);
};

class test_object {
public:
  int id = -1;
  bool active = false;
  std::string equipment_number;
  std::string serial_number;
  std::string manufacturer;
  std::string model;
  std::string DIN_type;
  std::string DIN_class;
  int dir_of_rotation = -1;
  double lever_length = -1.0;
  double min_torque = -1.0;
  double max_torque = -1.0;
  double resolution = -1.0;
  std::string attachments;
  double accuracy = -1.0;
  double peak_trigger2_factor = -1.0;

  std::string get_type_class() const;
  bool is_type(int id) const;

  static bool is_screwdriver(const std::string& tc);
  bool is_screwdriver() const;
  static bool has_no_scale(const std::string& tc);
  bool has_no_scale() const;
  static bool has_fixed_trigger(const std::string& tc);
  bool has_fixed_trigger() const;

  // Permissible relative deviation of the ISO 6789 table; throws
  // "Unknown DIN_type and DIN_class combination 'X'" for other codes (the
  // member form adds the tool's id).
  static double get_accuracy_from_DIN(const std::string& tc, double max_torque);
  double get_accuracy_from_DIN() const;
  // accuracy when it is not 0, else the table's value.
  double get_accuracy() const;

  // Permitted rise time window of a click measurement, seconds; a max_t of
  // 0 stands for no upper limit.
  static void get_timing_from_DIN(const std::string& tc, double torque, double& min_t, double& max_t);
  void get_timing_from_DIN(double torque, double& min_t, double& max_t) const;
  // The same window as the steps measure and the judgement checks it.
  struct rise_time_window {
    double min_t;
    double max_t;  // infinite when there is no upper limit
    bool holds(double rise_time) const { return rise_time >= min_t && rise_time <= max_t; }
  };
  rise_time_window rise_time_window_at(double torque) const;

  // Translated description of type/class id 0..11 or of a code; -1 when unknown.
  static int type_class_description_id(int id, char* description, std::size_t len);
  static int type_class_description_str(const std::string& tc, char* description, std::size_t len);

  bool equal(const test_object& other) const;

  void load_with_id(db_connection* db, int search_id);
  void save(db_connection* db);
};

// "Unknown dir_of_rotation <value> of test_object <id>": the error of a
// plan for a tool whose direction is none of 0, 1, 2.
std::string unknown_dir_of_rotation_message(const test_object& to);

// The twelve type/class codes in id order ("IA" ... "IIG").
extern const char* const type_class_codes[12];
// Id 0..11 of a code, or -1.
int type_class_id(const std::string& tc);

class torque_tester {
public:
  int id = -1;
  std::string serial_number;
  std::string manufacturer;
  std::string model;
  std::string next_calibration_date;
  std::string calibration_date;
  std::string calibration_number;
  double max_torque = 0;
  double resolution = 0;
  double uncertainty_of_measurement = 0;

  int digits() const { return resolution_to_digits(resolution); }

  void load_with_id(db_connection* db, int search_id);
  static int search_serial_and_next_cal_date(db_connection* db, std::string serial, std::string cal_date,
                                             std::string next_cal_date);
  void save(db_connection* db);
};

class measurement_item {
public:
  std::string ts;
  double nominal_value = 0;
  double indicated_value = 0;
  double rise_time = -1;

  measurement_item() = default;
  measurement_item(std::string ts_, double nominal, double indicated, double rise)
      : ts(std::move(ts_)), nominal_value(nominal), indicated_value(indicated), rise_time(rise) {}

  // (Xa - Xr) / Xr with Xr the indicated value.
  double rel_deviation(double Xa) const;
  bool is_in(double tolerance) const;
  bool is_in(double tolerance, double Xa) const;
};

class measurement {
public:
  std::vector<std::unique_ptr<measurement_item>> measurement_items;
  int id = -1;
  std::string norm;
  test_person tp;
  test_object to;
  torque_tester tt;
  std::string start_time;
  std::string end_time;
  std::string raw_data_filename;
  double temperature = 0;
  double humidity = 0;

  measurement() = default;
  measurement(const measurement&) = delete;
  measurement& operator=(const measurement&) = delete;
  ~measurement() { clear_measurement_items(); }

  void add_measurement_item(std::string ts, double nominal_value, double indicated_value, double rise_time);
  // Takes ownership of a heap item.
  void add_measurement_item(measurement_item* item);
  void add_measurement_item(std::unique_ptr<measurement_item> item);
  void clear_measurement_items() { measurement_items.clear(); }

  // Combined relative standard uncertainty of torque tester and operator.
  double total_uncertainty() const;

  // ISO 6789 quick-check rule: every value within the tool's accuracy.
  bool quick_check_okay() const;

  void save(db_connection* db);
  // Writes the run's row and its values inside the transaction the caller
  // holds open (no record is stored first); id becomes the new key.
  void save_in_open_transaction(db_connection* db);
  void load_with_id(db_connection* db, int search_id);
};

// The text of a record as the program log and the command-line front end
// show it: one "name = value" line per field, a run followed by its values.
std::string record_text(const test_person& r);
std::string record_text(const test_object& r);
std::string record_text(const torque_tester& r);
std::string record_text(const measurement_item& r);
std::string record_text(const measurement& r);

// Write record_text.
std::ostream& operator<<(std::ostream& os, const test_person& r);
std::ostream& operator<<(std::ostream& os, const test_object& r);
std::ostream& operator<<(std::ostream& os, const torque_tester& r);
std::ostream& operator<<(std::ostream& os, const measurement_item& r);
std::ostream& operator<<(std::ostream& os, const measurement& r);
