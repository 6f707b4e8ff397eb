#include "schema.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <vector>

#include "sql_statement.h"

namespace {

// Column names in the order the station's SELECT * reads them, and the
// table definitions that produce exactly these columns.
struct table_layout {
  const char* name;
  std::vector<const char*> columns;
  bool positional;  // read by position: the order is fixed
};

const std::vector<table_layout>& layouts() {
  static const std::vector<table_layout> tables = {
      {"test_person", {"id", "name", "supervisor", "uncertainty"}, true},
      {"test_object",
       {"id", "active", "equipment_number", "serial_number", "manufacturer", "model", "DIN_type", "DIN_class",
        "dir_of_rotation", "lever_length", "min_torque", "max_torque", "resolution", "attachments", "accuracy",
        "peak_trigger2_factor"},
       true},
      {"torque_tester",
       {"id", "serial_number", "manufacturer", "model", "next_calibration_date", "calibration_date",
        "calibration_number", "max_torque", "resolution", "uncertainty_of_measurement"},
       true},
      {"measurement",
       {"id", "norm", "test_person_id", "test_object_id", "torque_tester_id", "start_time", "end_time",
        "raw_data_filename", "temperature", "humidity"},
       true},
      {"measurement_item", {"ts", "measurement", "nominal_value", "indicated_value", "rise_time"}, false},
  };
  return tables;
}

const char* const create_tables_sql =
    "CREATE TABLE test_person (id INTEGER PRIMARY KEY, name TEXT, supervisor TEXT, uncertainty REAL);"
    "CREATE TABLE test_object (id INTEGER PRIMARY KEY, active INTEGER, equipment_number TEXT, "
    "serial_number TEXT, manufacturer TEXT, model TEXT, DIN_type TEXT, DIN_class TEXT, "
    "dir_of_rotation INTEGER, lever_length REAL, min_torque REAL, max_torque REAL, resolution REAL, "
    "attachments TEXT, accuracy REAL, peak_trigger2_factor REAL);"
    "CREATE TABLE torque_tester (id INTEGER PRIMARY KEY, serial_number TEXT, manufacturer TEXT, model TEXT, "
    "next_calibration_date TEXT, calibration_date TEXT, calibration_number TEXT, max_torque REAL, "
    "resolution REAL, uncertainty_of_measurement REAL);"
    "CREATE TABLE measurement (id INTEGER PRIMARY KEY, norm TEXT, "
    "test_person_id INTEGER REFERENCES test_person(id), test_object_id INTEGER REFERENCES test_object(id), "
    "torque_tester_id INTEGER REFERENCES torque_tester(id), start_time TEXT, end_time TEXT, "
    "raw_data_filename TEXT, temperature REAL, humidity REAL);"
    "CREATE TABLE measurement_item (id INTEGER PRIMARY KEY, ts TEXT, "
    "measurement INTEGER REFERENCES measurement(id), nominal_value REAL, indicated_value REAL, "
    "rise_time REAL);"
    // The certificate reads the values of one run in time order.
    "CREATE INDEX measurement_item_by_run ON measurement_item (measurement, ts);";

bool same_name(std::string a, std::string b) {
  auto lower = [](std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
  };
  return lower(std::move(a)) == lower(std::move(b));
}

[[noreturn]] void throw_sql(sqlite3* db, const std::string& while_doing) {
  throw std::runtime_error(std::string(sqlite3_errmsg(db)) + " (" + while_doing + ")");
}

// Number of tables, indexes, views and triggers in the database.
int schema_object_count(sqlite3* db) {
  sql_statement st;
  if (st.prepare(db, "SELECT count(*) FROM sqlite_master") != SQLITE_OK ||
      sqlite3_step(st.get()) != SQLITE_ROW)
    throw_sql(db, "reading the table list");
  return sqlite3_column_int(st.get(), 0);
}

struct column_info {
  std::string name;
  std::string type;
  int pk;
};

std::vector<column_info> columns_of(sqlite3* db, const char* table) {
  sql_statement st;
  if (st.prepare(db, "SELECT name, type, pk FROM pragma_table_info(?1)") != SQLITE_OK)
    throw_sql(db, std::string("reading the columns of table ") + table);
  sqlite3_bind_text(st.get(), 1, table, -1, SQLITE_STATIC);
  std::vector<column_info> cols;
  int rc;
  while ((rc = sqlite3_step(st.get())) == SQLITE_ROW)
    cols.push_back({column_string(st.get(), 0), column_string(st.get(), 1), sqlite3_column_int(st.get(), 2)});
  if (rc != SQLITE_DONE) throw_sql(db, std::string("reading the columns of table ") + table);
  return cols;
}

std::string layout_problem(const table_layout& t, const std::vector<column_info>& cols) {
  const std::string table = std::string("table ") + t.name;
  if (cols.empty()) return table + " is missing";
  for (size_t i = 0; i < t.columns.size(); ++i) {
    const char* want = t.columns[i];
    if (t.positional) {
      if (i >= cols.size())
        return table + " lacks column " + want + " (column " + std::to_string(i) + ")";
      if (!same_name(cols[i].name, want))
        return table + ": column " + std::to_string(i) + " is " + cols[i].name + ", expected " + want;
    } else if (std::none_of(cols.begin(), cols.end(), [&](const column_info& c) { return same_name(c.name, want); })) {
      return table + " lacks column " + want;
    }
  }
  if (t.positional) {
    // Rows are selected by rowid and their keys read from id: only an
    // INTEGER PRIMARY KEY is the rowid itself.
    int key_columns = std::count_if(cols.begin(), cols.end(), [](const column_info& c) { return c.pk > 0; });
    if (!same_name(cols[0].type, "INTEGER") || cols[0].pk != 1 || key_columns != 1)
      return table + ": column id is not an INTEGER PRIMARY KEY";
  }
  return "";
}

}  // namespace

bool create_missing_schema(sqlite3* db) {
  if (schema_object_count(db) != 0) return false;
  // IMMEDIATE: two programs creating the same new file must not both create.
  if (sqlite3_exec(db, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr) != SQLITE_OK)
    throw_sql(db, "starting to create the tables");
  try {
    if (schema_object_count(db) != 0) {
      sqlite3_exec(db, "ROLLBACK;", nullptr, nullptr, nullptr);
      return false;
    }
    if (sqlite3_exec(db, create_tables_sql, nullptr, nullptr, nullptr) != SQLITE_OK)
      throw_sql(db, "creating the tables");
    if (sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr) != SQLITE_OK)
      throw_sql(db, "committing the new tables");
  } catch (...) {
    if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK;", nullptr, nullptr, nullptr);
    throw;
  }
  return true;
}

std::string schema_problem(sqlite3* db) {
  for (const table_layout& t : layouts()) {
    std::string problem = layout_problem(t, columns_of(db, t.name));
    if (!problem.empty()) return problem;
  }
  return "";
}
