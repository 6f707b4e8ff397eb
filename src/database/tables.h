// The five tables of the station, each described once: the schema, the
// INSERTs, the record readers and the copy between databases are all made
// from these descriptions, so a column is added or renamed in one place.
#pragma once

#include <string>
#include <vector>

enum class column_kind {
  key,        // the row's id: a whole number the database gives a new row
  wide_key,   // the same, for a table that may outgrow 32 bits of ids
  reference,  // the id of a row of another table
  whole,      // a whole number
  number,     // a floating-point number
  text,
};

struct column_description {
  const char* name;
  column_kind kind;
  const char* refers_to = nullptr;  // the table a reference points into
};

struct table_description {
  const char* name;
  // What one row is called in messages: "tool", "run".
  const char* noun;
  // In stored order, the key first.
  std::vector<column_description> columns;
  // A record table's rows are read by position ("SELECT *"), so its
  // columns must stand in this order, and its id is what other rows refer
  // to. The measured values are found by column name, and their id only
  // orders the values of one second.
  bool holds_records;

  // The first column a row's content starts with: a record's id belongs to
  // it, a value's id only orders it and stays behind when rows are checked
  // or copied.
  std::size_t first_content_column() const { return holds_records ? 0 : 1; }

  // The columns' names from `first` on, joined by ", ".
  std::string column_names(std::size_t first = 0) const;
  // "INSERT INTO <table> (<every column but the key>) VALUES (?1, ?2, ...)".
  std::string insert_sql() const;
  // The position of a column among `columns`; throws std::logic_error for a
  // name the table does not have (a fault of the station, not of the data).
  int position(const char* column) const;
};

namespace station_table {
extern const table_description test_person;
extern const table_description test_object;
extern const table_description torque_tester;
extern const table_description measurement;
extern const table_description measurement_item;
}  // namespace station_table

// All five in reference order: a row's references point into tables before it.
const std::vector<const table_description*>& station_tables();
