#include "record_rows.h"

#include <climits>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "number_text.h"
#include "sql_statement.h"

namespace record_rows {

namespace {

// What a column holds instead of a number, for the messages.
std::string stored_kind(db_statement* row, int col) {
  switch (row->column_type(col)) {
    case db_value::null: return "NULL";
    case db_value::blob: return "a blob";
    case db_value::text: {
      std::string t = row->column_text(col);
      if (t.size() > 40) t = t.substr(0, 40) + "...";
      return "the text '" + t + "'";
    }
    default: return "a value";
  }
}

}  // namespace

std::string id_range_message(const std::string& what, long long id) {
  return what + " " + std::to_string(id) + " is outside the station's id range 1 to " + std::to_string(INT_MAX);
}

void checked_row::fail(const char* column, const std::string& problem) const {
  const std::string what = table_ ? std::string(table_) + " " + std::to_string(id_) : what_;
  throw std::runtime_error(what + ": column " + column + " " + problem);
}

int checked_row::id(int col, const char* column) const {
  if (row_->column_type(col) != db_value::integer)
    fail(column, "holds " + stored_kind(row_, col) + ", not a record id");
  const long long v = row_->column_int(col);
  if (v < 1 || v > INT_MAX)
    fail(column, "holds " + std::to_string(v) + ", outside the station's id range 1 to " + std::to_string(INT_MAX));
  return static_cast<int>(v);
}

int checked_row::whole(int col, const char* column) const {
  if (row_->column_type(col) != db_value::integer)
    fail(column, "holds " + stored_kind(row_, col) + ", not a whole number");
  const long long v = row_->column_int(col);
  if (v < INT_MIN || v > INT_MAX) fail(column, "holds " + std::to_string(v) + ", beyond the range of a whole number");
  return static_cast<int>(v);
}

double checked_row::number(int col, const char* column) const {
  const db_value type = row_->column_type(col);
  if (type != db_value::integer && type != db_value::real) fail(column, "holds " + stored_kind(row_, col) + ", not a number");
  const double v = row_->column_double(col);
  if (!std::isfinite(v)) fail(column, "holds " + number_text(v) + ", not a finite number");
  return v;
}

std::string checked_row::text(int col) const { return row_->column_text(col); }

std::string checked_row::required_text(int col, const char* column) const {
  if (row_->column_type(col) == db_value::null) fail(column, "is NULL");
  return row_->column_text(col);
}

int row_id(db_statement* row, const char* table) {
  if (row->column_type(0) != db_value::integer)
    throw std::runtime_error(std::string(table) + " row with the id " + stored_kind(row, 0) +
                             ": not a record id");
  const long long v = row->column_int(0);
  if (v < 1 || v > INT_MAX) throw std::runtime_error(id_range_message(std::string(table) + " row id", v));
  return static_cast<int>(v);
}

void read(db_statement* row, test_person& r) {
  const int id = row_id(row, "test_person");
  const checked_row c(row, "test_person", id);
  // Read into a copy first: a refused row leaves the record as it was.
  test_person n;
  n.id = id;
  n.name = c.required_text(1, "name");
  n.supervisor = c.text(2);
  n.uncertainty = c.number(3, "uncertainty");
  r = std::move(n);
}

void read(db_statement* row, test_object& r) {
  const int id = row_id(row, "test_object");
  const checked_row c(row, "test_object", id);
  test_object n;
  n.id = id;
  n.active = c.whole(1, "active") != 0;  // other programs may store any non-zero value
  n.equipment_number = c.text(2);
  n.serial_number = c.text(3);
  n.manufacturer = c.text(4);
  n.model = c.text(5);
  n.DIN_type = c.required_text(6, "DIN_type");
  n.DIN_class = c.required_text(7, "DIN_class");
  n.dir_of_rotation = c.whole(8, "dir_of_rotation");
  n.lever_length = c.number(9, "lever_length");
  n.min_torque = c.number(10, "min_torque");
  n.max_torque = c.number(11, "max_torque");
  n.resolution = c.number(12, "resolution");
  n.attachments = c.text(13);
  n.accuracy = c.number(14, "accuracy");
  n.peak_trigger2_factor = c.number(15, "peak_trigger2_factor");
  r = std::move(n);
}

void read(db_statement* row, torque_tester& r) {
  const int id = row_id(row, "torque_tester");
  const checked_row c(row, "torque_tester", id);
  torque_tester n;
  n.id = id;
  n.serial_number = c.text(1);
  n.manufacturer = c.text(2);
  n.model = c.text(3);
  n.next_calibration_date = c.text(4);
  n.calibration_date = c.text(5);
  n.calibration_number = c.text(6);
  n.max_torque = c.number(7, "max_torque");
  n.resolution = c.number(8, "resolution");
  n.uncertainty_of_measurement = c.number(9, "uncertainty_of_measurement");
  r = std::move(n);
}

run_references read(db_statement* row, measurement& r) {
  r.id = row_id(row, "measurement");
  const checked_row c(row, "measurement", r.id);
  r.norm = c.required_text(1, "norm");
  run_references refs;
  refs.test_person = c.id(2, "test_person_id");
  refs.test_object = c.id(3, "test_object_id");
  refs.torque_tester = c.id(4, "torque_tester_id");
  r.start_time = c.text(5);
  r.end_time = c.text(6);
  r.raw_data_filename = c.text(7);
  r.temperature = c.number(8, "temperature");
  r.humidity = c.number(9, "humidity");
  return refs;
}

namespace {

// A column holding a finite number, read into v.
bool finite_number(db_statement* row, int col, double& v) {
  const db_value type = row->column_type(col);
  if (type != db_value::integer && type != db_value::real) return false;
  v = row->column_double(col);
  return std::isfinite(v);
}

}  // namespace

void item_recycler::take_back(measurement& r) {
  for (std::unique_ptr<measurement_item>& item : r.measurement_items) spare_.push_back(std::move(item));
  r.measurement_items.clear();
}

std::unique_ptr<measurement_item> item_recycler::item() {
  if (spare_.empty()) return std::make_unique<measurement_item>();
  std::unique_ptr<measurement_item> item = std::move(spare_.back());
  spare_.pop_back();
  return item;
}

void read_item(db_statement* row, int first, measurement& r, item_recycler* recycler) {
  // Values written by the station pass the checks; the row's name for the
  // messages is only made for one that does not.
  double nominal, indicated, rise;
  if (finite_number(row, first + 1, nominal) && finite_number(row, first + 2, indicated) &&
      finite_number(row, first + 3, rise)) {
    std::unique_ptr<measurement_item> item = recycler ? recycler->item() : std::make_unique<measurement_item>();
    item->ts.assign(row->column_view(first));
    item->nominal_value = nominal;
    item->indicated_value = indicated;
    item->rise_time = rise;
    r.add_measurement_item(std::move(item));
    return;
  }
  const checked_row c(row, "measurement_item " + std::to_string(r.measurement_items.size() + 1) + " of measurement " +
                               std::to_string(r.id));
  // Reads in column order, so the first refused column is the one named.
  const std::string ts = c.text(first);
  nominal = c.number(first + 1, "nominal_value");
  indicated = c.number(first + 2, "indicated_value");
  rise = c.number(first + 3, "rise_time");
  r.add_measurement_item(ts, nominal, indicated, rise);
}

}  // namespace record_rows
