#include "copy_database.h"

#include <algorithm>
#include <stdexcept>

#include "record_rows.h"
#include "sql_statement.h"
#include "tables.h"

namespace {

// What a table's copy carries: a record table keeps its ids, which other
// rows refer to; the measured values take new ids, given in the source's
// order.
std::size_t first_copied_column(const table_description& t) { return t.first_content_column(); }

// Rows per read from the source and per insert into the target.
constexpr int rows_per_read = 5000;
constexpr int rows_per_insert = 200;

long long row_count(db_connection* db, const char* table) {
  sql_statement st;
  if (st.prepare(db, std::string("SELECT count(*) FROM ") + table) != db_ok || st->step() != db_row)
    write_failed(db, std::string("counting the rows of table ") + table);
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

std::size_t copied_column_count(const table_description& t) { return t.columns.size() - first_copied_column(t); }

std::string insert_sql(const table_description& t, std::size_t rows) {
  std::string sql = std::string("INSERT INTO ") + t.name + " (" + t.column_names(first_copied_column(t)) + ") VALUES ";
  for (std::size_t r = 0; r < rows; ++r) {
    sql += r ? ", (" : "(";
    for (std::size_t c = 0; c < copied_column_count(t); ++c) sql += c ? ", ?" : "?";
    sql += ")";
  }
  return sql;
}

// Reads the next slice of rows after key `after` in key order; `after`
// becomes the last key read. Empty at the end of the table.
std::vector<row> read_slice(db_connection* from, const table_description& t, long long& after) {
  const std::string key = from->dialect().row_key();
  const std::string reading = std::string("reading table ") + t.name;
  sql_statement st;
  if (st.prepare(from, "SELECT " + key + ", " + t.column_names(first_copied_column(t)) + " FROM " + t.name +
                           " WHERE " + key + " > ?1 ORDER BY " + key + " LIMIT " + std::to_string(rows_per_read)) !=
      db_ok)
    write_failed(from, reading);
  st->bind_int(1, after);
  std::vector<row> rows;
  int rc;
  while ((rc = st->step()) == db_row) {
    after = st->column_int(0);
    const std::string where = std::string("table ") + t.name + " row " + std::to_string(after);
    row r;
    for (std::size_t c = 0; c < copied_column_count(t); ++c)
      r.push_back(read_value(st.get(), static_cast<int>(c + 1), where));
    rows.push_back(std::move(r));
  }
  if (rc != db_done) write_failed(from, reading);
  return rows;
}

// Writes rows [first, first + n) with one multi-row insert.
void write_rows(db_connection* to, const table_description& t, const std::vector<row>& rows, std::size_t first,
                std::size_t n) {
  const std::string writing = std::string("writing table ") + t.name;
  const std::size_t count = copied_column_count(t);
  sql_statement st;
  if (st.prepare(to, insert_sql(t, n)) != db_ok) write_failed(to, writing);
  for (std::size_t r = 0; r < n; ++r)
    for (std::size_t c = 0; c < count; ++c) bind_value(st.get(), static_cast<int>(r * count + c + 1), rows[first + r][c]);
  if (st->step() != db_done) write_failed(to, writing);
}

// A slice at a time, so that a large history is never held whole in memory;
// each slice is read whole before it is written, as a server connection runs
// one statement at a time.
long long copy_table(db_connection* from, db_connection* to, const table_description& t) {
  long long copied = 0, after = -1;
  for (std::vector<row> rows; !(rows = read_slice(from, t, after)).empty();) {
    for (std::size_t first = 0; first < rows.size(); first += rows_per_insert)
      write_rows(to, t, rows, first, std::min<std::size_t>(rows_per_insert, rows.size() - first));
    copied += static_cast<long long>(rows.size());
  }
  return copied;
}

// New rows of the target continue after the copied ids.
void continue_ids_after_copy(db_connection* to) {
  for (const table_description* t : station_tables()) {
    const std::string sql = to->dialect().continue_ids_sql(t->name);
    if (sql.empty()) continue;
    sql_statement st;
    if (st.prepare(to, sql) != db_ok || st->step() != db_row)
      write_failed(to, std::string("setting the next id of table ") + t->name);
  }
}

}  // namespace

std::vector<copied_table> copy_database(db_connection* from, db_connection* to) {
  // In reference order: every row a copied row refers to is there before it.
  const std::vector<const table_description*>& tables = station_tables();
  for (const table_description* t : tables)
    if (row_count(to, t->name) != 0)
      throw std::runtime_error("the target database " + to->name() + " already holds rows in table " + t->name +
                               "; nothing was copied");
  if (!to->begin()) write_failed(to, "starting the copy");
  std::vector<copied_table> copied;
  try {
    for (const table_description* t : tables) copied.push_back({t->name, copy_table(from, to, *t)});
    continue_ids_after_copy(to);
    if (!to->exec("COMMIT;")) write_failed(to, "committing the copy");
  } catch (...) {
    to->roll_back_if_open();
    throw;
  }
  return copied;
}
