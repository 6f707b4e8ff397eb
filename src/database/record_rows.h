// Reading the records from "SELECT *" rows by column position; shared by the
// loads by key and the searches.
//
// Rows may have been written by other programs, so every value is checked
// as it is read: a key or reference must be a whole number in the station's
// id range, a number must be stored as a finite number (text, NULL, a blob
// or an infinity is refused), and the texts a record cannot do without (the
// operator's name, the tool's type and class, the run's procedure) must not
// be NULL; other texts read NULL as empty. A value that fails
// throws std::runtime_error naming the table, the row's id and the column.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db_connection.h"
#include "loaded_record.h"
#include "records.h"
#include "tables.h"

// "SELECT * FROM <table> WHERE <key> = ?1": the load of one row by its key.
std::string load_by_key_sql(db_connection* db, const table_description& table);

// The column that orders rows by insertion where nothing else does: SQLite's
// rowid, on PostgreSQL the table's id.
const char* row_order_key(db_connection* db);

namespace record_rows {

void read(db_statement* row, test_person& r);
void read(db_statement* row, test_object& r);
void read(db_statement* row, torque_tester& r);

// The records a run row refers to, which its reader leaves to the caller.
struct run_references {
  int test_person = 0;
  int test_object = 0;
  int torque_tester = 0;
};

// Reads a "SELECT * FROM measurement" row into r: id, norm, times, raw log
// and conditions. A refused column throws and leaves the fields read before
// it filled in.
run_references read(db_statement* row, measurement& r);

// Value objects kept from one run for the next: a listing that reads
// thousands of runs then allocates no value (nor its time text) each.
class item_recycler {
public:
  // Moves the run's values aside; the run is left without values.
  void take_back(measurement& r);
  // A value kept before, or a new one.
  std::unique_ptr<measurement_item> item();

private:
  std::vector<std::unique_ptr<measurement_item>> spare_;
};

// Appends the measured value of a measurement_item row whose columns ts,
// nominal_value, indicated_value and rise_time start at column `first`,
// into a value from `recycler` when one is given. A refused column throws,
// naming the value by its place in the run.
void read_item(db_statement* row, int first, measurement& r, item_recycler* recycler = nullptr);

// Checked column reads of one row, for the readers above and the run load.
class checked_row {
public:
  // `what` names the row in messages, such as "measurement_item 3 of measurement 5".
  checked_row(db_statement* row, std::string what) : row_(row), what_(std::move(what)) {}
  // The row of `table` with key `id`, named "<table> <id>" only when a value
  // is refused: most rows pass, and the name would cost each an allocation.
  checked_row(db_statement* row, const char* table, int id) : row_(row), table_(table), id_(id) {}

  // A key or reference: a whole number from 1 to INT_MAX.
  int id(int col, const char* column) const;
  // A whole number that fits an int.
  int whole(int col, const char* column) const;
  // A finite number stored as an integer or a real.
  double number(int col, const char* column) const;
  // A text; NULL reads as the empty string.
  std::string text(int col) const;
  // A text that must be there; NULL throws.
  std::string required_text(int col, const char* column) const;

  [[noreturn]] void fail(const char* column, const std::string& problem) const;

private:
  db_statement* row_;
  std::string what_;
  const char* table_ = nullptr;
  int id_ = 0;
};

// Binds the values of a new row to the table's insert_sql(), each by its
// column's name, so a value never lands in the column beside its own.
class row_writer {
public:
  row_writer(db_statement* insert, const table_description& table) : st_(insert), table_(table) {}
  void whole(const char* column, long long value) { st_->bind_int(table_.position(column), value); }
  void number(const char* column, double value) { st_->bind_double(table_.position(column), value); }
  void text(const char* column, const std::string& value) { st_->bind_text(table_.position(column), value); }

private:
  db_statement* st_;
  const table_description& table_;
};

// Reads the key of a table row (column 0) with the table named in the error:
// "<table> row id 4294967297 is outside the station's id range ...".
int row_id(db_statement* row, const char* table);

// Message of an id outside 1..INT_MAX: names what the id is and the value.
std::string id_range_message(const std::string& what, long long id);

// Runs `sql`, a "SELECT *" of the record's table with `ids` bound to its
// parameters in order, and reads every row as the load by key does, so that
// many records cost one query. A row with a NULL key is passed over; a key
// outside the station's id range or a database failure throws sql_error
// "reading <what> in <database>: <reason>" (a key out of range: "cannot read
// <what>: <reason>"). `expected_rows` (the ids' count when 0)
// only sizes the result ahead: growing it row by row would move every
// record read so far, again and again.
template <class Record>
std::vector<loaded_record<Record>> read_records(db_connection* db, const std::string& sql, const std::vector<int>& ids,
                                                const std::string& what, std::size_t expected_rows = 0);

// The same with the statement's parameters bound by `bind`.
template <class Record>
std::vector<loaded_record<Record>> read_records_bound(db_connection* db, const std::string& sql,
                                                      const std::function<void(db_statement*)>& bind,
                                                      const std::string& what, std::size_t expected_rows);

// The same, handing each record to `take` as it is read instead of
// collecting them: a caller that keeps them in rows of its own then holds
// each record once.
template <class Record>
void for_each_record(db_connection* db, const std::string& sql, const std::function<void(db_statement*)>& bind,
                     const std::string& what, const std::function<void(loaded_record<Record>&)>& take);

}  // namespace record_rows
