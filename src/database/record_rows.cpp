/*
 * Turns the row a statement currently stands on into a record and refuses values that do not fit,
 * naming the row and column in the exception. The reads of whole records take the key first, then
 * go through the columns in the order of the table description, with the type and range checks
 * done underneath. Operators, tools and testers are built in a copy and assigned at the end, while
 * a measurement is filled in place and hands back the ids of the records it refers to. Measurement
 * items are read separately, by a quick path for good values and a checked path that produces the
 * message. Stepping the statement is left to the caller.
 */
#include "record_rows.h"

#include <climits>
#include <cmath>
#include <cstring>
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
      // Keeps the message short: a text of 45 bytes shows its first 40 and then "...".
      if (t.size() > 40) t = t.substr(0, 40) + "...";
      return "the text '" + t + "'";
    }
    // Reached for a real number where an id or a whole number is wanted, such as 2.5.
    default: return "a value";
  }
}

}  // namespace

// With "id" and 0 this gives "id 0 is outside the station's id range 1 to 2147483647".
std::string id_range_message(const std::string& what, long long id) {
  return what + " " + std::to_string(id) + " is outside the station's id range 1 to " + std::to_string(INT_MAX);
}

void checked_row::fail(const char* column, const std::string& problem) const {
  // The row is named by table and id, as in "test_object 12", or by the ready-made text when there
  // is no table. The throw below is unconditional, which is why the checks that call this go on
  // without a return.
  const std::string what = table_ ? std::string(table_) + " " + std::to_string(id_) : what_;
  throw std::runtime_error(what + ": column " + column + " " + problem);
}

// The type is tested before the value is fetched, so the text '12' is refused and not converted.
// The range test keeps the final cast from changing the value.
int checked_row::id(int col, const char* column) const {
  if (row_->column_type(col) != db_value::integer)
    fail(column, "holds " + stored_kind(row_, col) + ", not a record id");
  const long long v = row_->column_int(col);
  if (v < 1 || v > INT_MAX)
    fail(column, "holds " + std::to_string(v) + ", outside the station's id range 1 to " + std::to_string(INT_MAX));
  return static_cast<int>(v);
}

// Negative values and 0 are allowed here, unlike in id(). A 3.0 stored as a real is refused, and
// so is 2147483648, which an int cannot hold.
int checked_row::whole(int col, const char* column) const {
  if (row_->column_type(col) != db_value::integer)
    fail(column, "holds " + stored_kind(row_, col) + ", not a whole number");
  const long long v = row_->column_int(col);
  if (v < INT_MIN || v > INT_MAX) fail(column, "holds " + std::to_string(v) + ", beyond the range of a whole number");
  return static_cast<int>(v);
}

// A stored integer is accepted too, since a whole 5 is a valid measure. Infinity and NaN are
// refused, so later arithmetic and comparisons start from finite values.
double checked_row::number(int col, const char* column) const {
  const db_value type = row_->column_type(col);
  if (type != db_value::integer && type != db_value::real) fail(column, "holds " + stored_kind(row_, col) + ", not a number");
  const double v = row_->column_double(col);
  if (!std::isfinite(v)) fail(column, "holds " + number_text(v) + ", not a finite number");
  return v;
}

// Makes no check at all, so a NULL is not refused; for columns that may be left empty.
std::string checked_row::text(int col) const { return row_->column_text(col); }

// Refuses NULL only; an empty text passes.
std::string checked_row::required_text(int col, const char* column) const {
  if (row_->column_type(col) == db_value::null) fail(column, "is NULL");
  return row_->column_text(col);
}

// Expects the key in column 0. It runs before a checked_row exists, because that one needs the id
// for its messages, so it words its own.
int row_id(db_statement* row, const char* table) {
  if (row->column_type(0) != db_value::integer)
    throw std::runtime_error(std::string(table) + " row with the id " + stored_kind(row, 0) +
                             ": not a record id");
  const long long v = row->column_int(0);
  if (v < 1 || v > INT_MAX) throw std::runtime_error(id_range_message(std::string(table) + " row id", v));
  return static_cast<int>(v);
}

namespace {

// A record row read column by column in its table's described order. Asking
// for another column than the next one is a fault of the station, which
// the first read of such a row shows.
class described_row {
public:
  // Keeps a reference to the table description, which therefore has to outlive this object.
  described_row(db_statement* row, const table_description& table, int id)
      : row_(row, table.name, id), table_(table) {}

  int id(const char* column) { return row_.id(next(column), column); }
  int whole(const char* column) { return row_.whole(next(column), column); }
  double number(const char* column) { return row_.number(next(column), column); }
  std::string text(const char* column) { return row_.text(next(column)); }
  std::string required_text(const char* column) { return row_.required_text(next(column), column); }

private:
  // Returns the index of the column and moves on: the first call for an operator compares "name"
  // with columns[1], returns 1 and leaves at_ at 2. The bound is tested first so that a call too
  // many throws instead of reading past the list. Only the description is compared, not the names
  // in the result, so the query must select the columns in that order.
  int next(const char* column) {
    if (at_ >= table_.columns.size() || std::strcmp(table_.columns[at_].name, column) != 0)
      throw std::logic_error(std::string("reading table ") + table_.name + ": column " + std::to_string(at_) +
                             " is not " + column);
    return static_cast<int>(at_++);
  }

  checked_row row_;
  const table_description& table_;
  std::size_t at_ = 1;  // the key was read first
};

}  // namespace

void read(db_statement* row, test_person& r) {
  const int id = row_id(row, station_table::test_person.name);
  described_row c(row, station_table::test_person, id);
  // Read into a copy first: a refused row leaves the record as it was.
  test_person n;
  n.id = id;
  n.name = c.required_text("name");
  n.supervisor = c.text("supervisor");
  n.uncertainty = c.number("uncertainty");
  r = std::move(n);
}

// The calls must keep the described order; a column added to the description needs its call at the
// same place, or next() throws. DIN_type and DIN_class refuse NULL, the other texts do not.
void read(db_statement* row, test_object& r) {
  const int id = row_id(row, station_table::test_object.name);
  described_row c(row, station_table::test_object, id);
  test_object n;
  n.id = id;
  n.active = c.whole("active") != 0;  // other programs may store any non-zero value
  n.equipment_number = c.text("equipment_number");
  n.serial_number = c.text("serial_number");
  n.manufacturer = c.text("manufacturer");
  n.model = c.text("model");
  n.DIN_type = c.required_text("DIN_type");
  n.DIN_class = c.required_text("DIN_class");
  n.dir_of_rotation = c.whole("dir_of_rotation");
  n.lever_length = c.number("lever_length");
  n.min_torque = c.number("min_torque");
  n.max_torque = c.number("max_torque");
  n.resolution = c.number("resolution");
  n.attachments = c.text("attachments");
  n.accuracy = c.number("accuracy");
  n.peak_trigger2_factor = c.number("peak_trigger2_factor");
  r = std::move(n);
}

void read(db_statement* row, torque_tester& r) {
  const int id = row_id(row, station_table::torque_tester.name);
  described_row c(row, station_table::torque_tester, id);
  torque_tester n;
  n.id = id;
  n.serial_number = c.text("serial_number");
  n.manufacturer = c.text("manufacturer");
  n.model = c.text("model");
  // The next calibration comes before the last one in the description; swapping these two lines
  // would make next() throw.
  n.next_calibration_date = c.text("next_calibration_date");
  n.calibration_date = c.text("calibration_date");
  n.calibration_number = c.text("calibration_number");
  n.max_torque = c.number("max_torque");
  n.resolution = c.number("resolution");
  n.uncertainty_of_measurement = c.number("uncertainty_of_measurement");
  r = std::move(n);
}

// No copy is made here, so after an exception r may be partly filled. The id is set first, and
// read_item uses it later to name a bad item. The items already in r are not touched.
run_references read(db_statement* row, measurement& r) {
  r.id = row_id(row, station_table::measurement.name);
  described_row c(row, station_table::measurement, r.id);
  r.norm = c.required_text("norm");
  // The references are returned as bare ids for the caller to resolve; a NULL or a value below 1
  // in one of them throws.
  run_references refs;
  refs.test_person = c.id("test_person_id");
  refs.test_object = c.id("test_object_id");
  refs.torque_tester = c.id("torque_tester_id");
  r.start_time = c.text("start_time");
  r.end_time = c.text("end_time");
  r.raw_data_filename = c.text("raw_data_filename");
  r.temperature = c.number("temperature");
  r.humidity = c.number("humidity");
  return refs;
}

namespace {

// A column holding a finite number, read into v.
bool finite_number(db_statement* row, int col, double& v) {
  // The same tests as checked_row::number, but answering false instead of throwing. v is
  // meaningful only when the answer is true.
  const db_value type = row->column_type(col);
  if (type != db_value::integer && type != db_value::real) return false;
  v = row->column_double(col);
  return std::isfinite(v);
}

}  // namespace

void item_recycler::take_back(measurement& r) {
  for (std::unique_ptr<measurement_item>& item : r.measurement_items) spare_.push_back(std::move(item));
  // The moves above leave null pointers behind, which must not stay in the measurement.
  r.measurement_items.clear();
}

// A reused item still carries the values of its former measurement, so the caller has to overwrite
// every field, as read_item does.
std::unique_ptr<measurement_item> item_recycler::item() {
  if (spare_.empty()) return std::make_unique<measurement_item>();
  std::unique_ptr<measurement_item> item = std::move(spare_.back());
  spare_.pop_back();
  return item;
}

// Reads four columns from first on: with first = 10 the time stamp is column 10 and the rise time
// column 13. Without a recycler each item is newly allocated.
void read_item(db_statement* row, int first, measurement& r, item_recycler* recycler) {
  // Values written by the station pass the checks; the row's name for the
  // messages is only made for one that does not.
  double nominal, indicated, rise;
  // The chain stops at the first bad column and leaves the later variables unset, so they are used
  // only when all three tests passed.
  if (finite_number(row, first + 1, nominal) && finite_number(row, first + 2, indicated) &&
      finite_number(row, first + 3, rise)) {
    std::unique_ptr<measurement_item> item = recycler ? recycler->item() : std::make_unique<measurement_item>();
    // Copies the characters into the item, which outlives the row; a recycled string can reuse the
    // room it has.
    item->ts.assign(row->column_view(first));
    item->nominal_value = nominal;
    item->indicated_value = indicated;
    item->rise_time = rise;
    r.add_measurement_item(std::move(item));
    return;
  }
  // Items count from 1 in messages: with four already held, a bad row 5 of measurement 12 is
  // "measurement_item 5 of measurement 12".
  const checked_row c(row, "measurement_item " + std::to_string(r.measurement_items.size() + 1) + " of measurement " +
                               std::to_string(r.id));
  // Reads in column order, so the first refused column is the one named.
  const std::string ts = c.text(first);
  // These checks match those of finite_number, so the column that failed there throws here with
  // its name and what it holds.
  nominal = c.number(first + 1, "nominal_value");
  indicated = c.number(first + 2, "indicated_value");
  rise = c.number(first + 3, "rise_time");
  r.add_measurement_item(ts, nominal, indicated, rise);
}

}  // namespace record_rows
