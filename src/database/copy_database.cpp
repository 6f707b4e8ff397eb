#include "copy_database.h"

#include <algorithm>
#include <stdexcept>

#include "record_rows.h"
#include "sql_statement.h"

namespace {

struct table_columns {
  const char* table;
  const char* columns;
  int count;
};

// In reference order: every row a copied row refers to is there before it.
// measurement_item rows take new ids, given in the source's order.
const table_columns tables[] = {
    {"test_person", "id, name, supervisor, uncertainty", 4},
    {"test_object",
     "id, active, equipment_number, serial_number, manufacturer, model, DIN_type, DIN_class, dir_of_rotation, "
     "lever_length, min_torque, max_torque, resolution, attachments, accuracy, peak_trigger2_factor",
     16},
    {"torque_tester",
     "id, serial_number, manufacturer, model, next_calibration_date, calibration_date, calibration_number, "
     "max_torque, resolution, uncertainty_of_measurement",
     10},
    {"measurement",
     "id, norm, test_person_id, test_object_id, torque_tester_id, start_time, end_time, raw_data_filename, "
     "temperature, humidity",
     10},
    {"measurement_item", "ts, measurement, nominal_value, indicated_value, rise_time", 5},
};

// Rows per read from the source and per insert into the target.
constexpr int rows_per_read = 5000;
constexpr int rows_per_insert = 200;

[[noreturn]] void failed(db_connection* db, const std::string& what) {
  throw std::runtime_error(what + ": " + db->error_message());
}

long long row_count(db_connection* db, const char* table) {
  sql_statement st;
  if (st.prepare(db, std::string("SELECT count(*) FROM ") + table) != db_ok || st->step() != db_row)
    failed(db, std::string("cannot count the rows of table ") + table + " in " + db->name());
  return st->column_int(0);
}

// One value of a source row, as it was stored.
struct value {
  db_value type = db_value::null;
  long long whole = 0;
  double number = 0;
  std::string text;
};
using row = std::vector<value>;

value read_value(db_statement* st, int col, const std::string& where) {
  value v;
  v.type = st->column_type(col);
  switch (v.type) {
    case db_value::null: break;
    case db_value::integer: v.whole = st->column_int(col); break;
    case db_value::real: v.number = st->column_double(col); break;
    case db_value::text: v.text = st->column_text(col); break;
    case db_value::blob: throw std::runtime_error(where + " holds a blob, which no station column holds");
  }
  return v;
}

void bind_value(db_statement* st, int param, const value& v) {
  switch (v.type) {
    case db_value::integer: st->bind_int(param, v.whole); break;
    case db_value::real: st->bind_double(param, v.number); break;
    case db_value::text: st->bind_text(param, v.text); break;
    default: st->bind_null(param); break;
  }
}

std::string insert_sql(const table_columns& t, std::size_t rows) {
  std::string sql = std::string("INSERT INTO ") + t.table + " (" + t.columns + ") VALUES ";
  for (std::size_t r = 0; r < rows; ++r) {
    sql += r ? ", (" : "(";
    for (int c = 0; c < t.count; ++c) sql += c ? ", ?" : "?";
    sql += ")";
  }
  return sql;
}

// Reads the next slice of rows after key `after` in key order; `after`
// becomes the last key read. Empty at the end of the table.
std::vector<row> read_slice(db_connection* from, const table_columns& t, long long& after) {
  const std::string key = row_order_key(from);
  sql_statement st;
  if (st.prepare(from, "SELECT " + key + ", " + t.columns + " FROM " + t.table + " WHERE " + key + " > ?1 ORDER BY " +
                           key + " LIMIT " + std::to_string(rows_per_read)) != db_ok)
    failed(from, std::string("cannot read table ") + t.table);
  st->bind_int(1, after);
  std::vector<row> rows;
  int rc;
  while ((rc = st->step()) == db_row) {
    after = st->column_int(0);
    const std::string where = std::string("table ") + t.table + " row " + std::to_string(after);
    row r;
    for (int c = 0; c < t.count; ++c) r.push_back(read_value(st.get(), c + 1, where));
    rows.push_back(std::move(r));
  }
  if (rc != db_done) failed(from, std::string("cannot read table ") + t.table);
  return rows;
}

// Writes rows [first, first + n) with one multi-row insert.
void write_rows(db_connection* to, const table_columns& t, const std::vector<row>& rows, std::size_t first,
                std::size_t n) {
  sql_statement st;
  if (st.prepare(to, insert_sql(t, n)) != db_ok) failed(to, std::string("cannot write table ") + t.table);
  for (std::size_t r = 0; r < n; ++r)
    for (int c = 0; c < t.count; ++c) bind_value(st.get(), static_cast<int>(r * t.count + c + 1), rows[first + r][c]);
  if (st->step() != db_done) failed(to, std::string("cannot write table ") + t.table);
}

// A slice at a time, so that a large history is never held whole in memory;
// each slice is read whole before it is written, as a server connection runs
// one statement at a time.
long long copy_table(db_connection* from, db_connection* to, const table_columns& t) {
  long long copied = 0, after = -1;
  for (std::vector<row> rows; !(rows = read_slice(from, t, after)).empty();) {
    for (std::size_t first = 0; first < rows.size(); first += rows_per_insert)
      write_rows(to, t, rows, first, std::min<std::size_t>(rows_per_insert, rows.size() - first));
    copied += static_cast<long long>(rows.size());
  }
  return copied;
}

// New rows of the target continue after the copied ids. SQLite does that by
// itself; a PostgreSQL identity column is set to the largest id.
void continue_ids_after_copy(db_connection* to) {
  if (to->backend() != db_backend::postgresql) return;
  for (const table_columns& t : tables) {
    const std::string sql = std::string("SELECT setval(pg_get_serial_sequence('") + t.table +
                            "', 'id'), coalesce(max(id), 0) + 1, false) FROM " + t.table;
    sql_statement st;
    if (st.prepare(to, sql) != db_ok || st->step() != db_row)
      failed(to, std::string("cannot set the next id of table ") + t.table);
  }
}

}  // namespace

std::vector<copied_table> copy_database(db_connection* from, db_connection* to) {
  for (const table_columns& t : tables)
    if (row_count(to, t.table) != 0)
      throw std::runtime_error("the target database " + to->name() + " already holds rows in table " + t.table +
                               "; nothing was copied");
  if (!to->begin()) failed(to, "cannot start the copy");
  std::vector<copied_table> copied;
  try {
    for (const table_columns& t : tables) copied.push_back({t.table, copy_table(from, to, t)});
    continue_ids_after_copy(to);
    if (!to->exec("COMMIT;")) failed(to, "cannot commit the copy");
  } catch (...) {
    to->roll_back_if_open();
    throw;
  }
  return copied;
}
