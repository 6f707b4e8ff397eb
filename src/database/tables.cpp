/*
 * Holds the column lists of the station's tables and builds SQL text from them. The lists are
 * vectors filled at program start, so initializers of static objects in other files must not rely
 * on them. Walking a list by index gives names, INSERT text and positions, and the index doubles
 * as the parameter number: the key stands at 0 and is left out of an INSERT, so column i is bound
 * as ?i.
 */
#include "tables.h"

#include <cstring>
#include <stdexcept>

// The closing true sets holds_records, so first_content_column() gives 0 and the id counts as part
// of the row's content.
const table_description station_table::test_person{
    "test_person",
    "operator",
    {{"id", column_kind::key}, {"name", column_kind::text}, {"supervisor", column_kind::text},
     {"uncertainty", column_kind::number}},
    true};

// An INSERT binds by place in this list: active is ?1 and DIN_type, at index 6, is ?6. Moving a
// column shifts the parameter of each one it passes.
const table_description station_table::test_object{"test_object",
                                          "tool",
                                          {{"id", column_kind::key},
                                           {"active", column_kind::whole},
                                           {"equipment_number", column_kind::text},
                                           {"serial_number", column_kind::text},
                                           {"manufacturer", column_kind::text},
                                           {"model", column_kind::text},
                                           {"DIN_type", column_kind::text},
                                           {"DIN_class", column_kind::text},
                                           {"dir_of_rotation", column_kind::whole},
                                           {"lever_length", column_kind::number},
                                           {"min_torque", column_kind::number},
                                           {"max_torque", column_kind::number},
                                           {"resolution", column_kind::number},
                                           {"attachments", column_kind::text},
                                           {"accuracy", column_kind::number},
                                           {"peak_trigger2_factor", column_kind::number}},
                                          true};

// Dates are text columns here. The next calibration stands before the last one, so they bind as ?4
// and ?5 in that order.
const table_description station_table::torque_tester{"torque_tester",
                                            "torque tester",
                                            {{"id", column_kind::key},
                                             {"serial_number", column_kind::text},
                                             {"manufacturer", column_kind::text},
                                             {"model", column_kind::text},
                                             {"next_calibration_date", column_kind::text},
                                             {"calibration_date", column_kind::text},
                                             {"calibration_number", column_kind::text},
                                             {"max_torque", column_kind::number},
                                             {"resolution", column_kind::number},
                                             {"uncertainty_of_measurement", column_kind::number}},
                                            true};

// A reference must name its table: the SQLite dialect appends refers_to to a string, which a null
// pointer would break. For test_person_id it yields "INTEGER REFERENCES test_person(id)".
const table_description station_table::measurement{"measurement",
                                          "run",
                                          {{"id", column_kind::key},
                                           {"norm", column_kind::text},
                                           {"test_person_id", column_kind::reference, "test_person"},
                                           {"test_object_id", column_kind::reference, "test_object"},
                                           {"torque_tester_id", column_kind::reference, "torque_tester"},
                                           {"start_time", column_kind::text},
                                           {"end_time", column_kind::text},
                                           {"raw_data_filename", column_kind::text},
                                           {"temperature", column_kind::number},
                                           {"humidity", column_kind::number}},
                                          true};

// The closing false makes first_content_column() 1, so names taken from there start at ts and
// leave the id out.
const table_description station_table::measurement_item{"measurement_item",
                                               "measured value",
                                               {{"id", column_kind::wide_key},
                                                {"ts", column_kind::text},
                                                {"measurement", column_kind::reference, "measurement"},
                                                {"nominal_value", column_kind::number},
                                                {"indicated_value", column_kind::number},
                                                {"rise_time", column_kind::number}},
                                               false};

const std::vector<const table_description*>& station_tables() {
  // A new table must come after those it refers to, as measurement follows the three tables it
  // points into. The pointers stay valid because the descriptions live as long as the program.
  static const std::vector<const table_description*> tables = {&station_table::test_person, &station_table::test_object,
                                                               &station_table::torque_tester, &station_table::measurement,
                                                               &station_table::measurement_item};
  return tables;
}

std::string table_description::column_names(std::size_t first) const {
  std::string names;
  // The separator depends on whether anything has been written yet, not on i, because the walk may
  // start anywhere: column_names(2) of test_person gives "supervisor, uncertainty". A start at or
  // past the end gives "".
  for (std::size_t i = first; i < columns.size(); ++i) (names += names.empty() ? "" : ", ") += columns[i].name;
  return names;
}

// For test_person this gives "INSERT INTO test_person (name, supervisor, uncertainty) VALUES (?1,
// ?2, ?3)". Names and parameters both start at index 1, which keeps the two lists equally long and
// leaves the id to the database.
std::string table_description::insert_sql() const {
  std::string values;
  for (std::size_t i = 1; i < columns.size(); ++i) (values += i > 1 ? ", ?" : "?") += std::to_string(i);
  return std::string("INSERT INTO ") + name + " (" + column_names(1) + ") VALUES (" + values + ")";
}

// Names are compared exactly, so "din_type" does not find DIN_type. The result counts from 0, as
// result columns do.
int table_description::position(const char* column) const {
  for (std::size_t i = 0; i < columns.size(); ++i)
    if (std::strcmp(columns[i].name, column) == 0) return static_cast<int>(i);
  throw std::logic_error(std::string("table ") + name + " has no column " + column);
}
