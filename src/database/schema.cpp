/*
 * Creates the station's tables in a database that holds no schema objects yet, and checks the
 * column layout of one that does. Both work from the descriptions in station_tables(), so the same
 * list decides what is created and what is accepted. Creation runs inside a transaction and
 * reports whether it made the tables. The check returns a mismatch as text, with an empty string
 * for a fitting layout, while a database failure throws std::runtime_error.
 */
#include "schema.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <vector>

#include "sql_dialect.h"
#include "sql_statement.h"
#include "tables.h"

namespace {

bool same_name(std::string a, std::string b) {
  auto lower = [](std::string s) {
    // The unsigned char parameter matters: std::tolower is undefined for negative char values,
    // which bytes above 127 can be.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
  };
  return lower(std::move(a)) == lower(std::move(b));
}

[[noreturn]] void throw_sql(db_connection* db, const std::string& while_doing) {
  throw std::runtime_error(while_doing + ": " + db->failure_words());
}

int schema_object_count(db_connection* db) {
  sql_statement st;
  if (st.prepare(db, db->dialect().schema_object_count_sql()) != db_ok || st->step() != db_row)
    throw_sql(db, "reading the table list");
  return static_cast<int>(st->column_int(0));
}

struct column_info {
  std::string name;
  std::string type;
  int pk;
};

// The columns in table order, with their declared type and whether they
// are the primary key (its position in the key, 0 for other columns).
std::vector<column_info> columns_of(db_connection* db, const char* table) {
  sql_statement st;
  if (st.prepare(db, db->dialect().table_columns_sql()) != db_ok)
    throw_sql(db, std::string("reading the columns of table ") + table);
  st->bind_text(1, table);
  std::vector<column_info> cols;
  int rc;
  while ((rc = st->step()) == db_row)
    cols.push_back({st->column_text(0), st->column_text(1), static_cast<int>(st->column_int(2))});
  // Without this check a read that broke off halfway would pass for a table lacking its last
  // columns.
  if (rc != db_done) throw_sql(db, std::string("reading the columns of table ") + table);
  return cols;
}

bool has_column(const std::vector<column_info>& cols, const char* name) {
  return std::any_of(cols.begin(), cols.end(), [&](const column_info& c) { return same_name(c.name, name); });
}

// A record table's columns stand in their described order (more may
// follow) under an integer primary key id; the values' columns may stand
// anywhere, and their id only where the database needs it to order them.
std::string layout_problem(db_connection* db, const table_description& t, const std::vector<column_info>& cols) {
  const std::string table = std::string("table ") + t.name;
  if (cols.empty()) return table + " is missing";
  // For record tables i is also the position in cols, counted from 0 as in the messages.
  for (std::size_t i = t.first_content_column(); i < t.columns.size(); ++i) {
    const char* want = t.columns[i].name;
    if (t.holds_records) {
      if (i >= cols.size()) return table + " lacks column " + want + " (column " + std::to_string(i) + ")";
      if (!same_name(cols[i].name, want))
        return table + ": column " + std::to_string(i) + " is " + cols[i].name + ", expected " + want;
    } else if (!has_column(cols, want)) {
      return table + " lacks column " + want;
    }
  }
  if (t.holds_records) {
    // A composite key (id, name) gives id pk 1 and name pk 2; the count of 2 refuses it although
    // column 0 alone would pass.
    const auto key_columns = std::count_if(cols.begin(), cols.end(), [](const column_info& c) { return c.pk > 0; });
    if (!db->dialect().is_key_type(cols[0].type) || cols[0].pk != 1 || key_columns != 1)
      return table + ": column id is not an INTEGER PRIMARY KEY";
  } else if (db->dialect().values_need_id_column() && !has_column(cols, "id")) {
    return table + " lacks column id";
  }
  return "";
}

}  // namespace

bool create_missing_schema(db_connection* db) {
  if (schema_object_count(db) != 0) return false;
  bool begun = true;
  // After a failed statement, && skips the rest, so failure_words() below still speaks of the one
  // that failed.
  for (const std::string& sql : db->dialect().begin_creating_tables()) begun = begun && db->exec(sql);
  if (!begun) {
    // Copied before the rollback, which runs on the same connection and could replace the
    // failure's words.
    const std::string cause = db->failure_words();
    db->roll_back_if_open();
    throw std::runtime_error("starting to create the tables: " + cause);
  }
  try {
    // Another program may have created them while this one waited.
    if (schema_object_count(db) != 0) {
      db->exec("ROLLBACK;");
      return false;
    }
    if (!db->exec(create_tables_sql(db->dialect()))) throw_sql(db, "creating the tables");
    if (!db->exec("COMMIT;")) throw_sql(db, "committing the new tables");
  } catch (...) {
    // The exception already carries its message, so rolling back cannot change the reported cause.
    db->roll_back_if_open();
    throw;
  }
  return true;
}

// Stops at the first table that does not fit, so further mismatches show up once that one is
// mended.
std::string schema_problem(db_connection* db) {
  for (const table_description* t : station_tables()) {
    std::string problem = layout_problem(db, *t, columns_of(db, t->name));
    if (!problem.empty()) return problem;
  }
  return "";
}

std::string create_tables_sql(const sql_dialect& dialect) {
  std::string sql;
  for (const table_description* t : station_tables()) {
    sql += std::string("CREATE TABLE ") + t->name + " (";
    // The separator precedes every column but the first, giving "CREATE TABLE t (a X, b Y);".
    for (std::size_t i = 0; i < t->columns.size(); ++i)
      sql += (i ? ", " : "") + std::string(t->columns[i].name) + " " + dialect.column_type(t->columns[i]);
    sql += ");";
  }
  // The certificate reads the values of one run in time order.
  return sql + "CREATE INDEX measurement_item_by_run ON measurement_item (measurement, ts);";
}
