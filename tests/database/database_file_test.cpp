// Opening station databases: a new one gets the five tables, an existing one
// is only checked and never altered, and every unusable one is refused with
// a message naming the database and the problem. On an SQLite file and on
// the test's PostgreSQL server; what only a file can be (missing, a
// directory, read-only, locked, no database at all) on SQLite.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <stdexcept>
#include <tuple>

#include "program.h"
#include "queries.h"
#include "records.h"
#include "schema.h"
#include "station_db_fixture.h"

using namespace dbtest;

namespace {

// Reads the whole file in binary mode, so that two copies taken before and after an opening can be
// compared byte for byte. A file that can't be opened gives an empty string, because the iterator
// is at its end from the start.
std::string file_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// pk is 0 for a column outside the primary key. SQLite reports the column's place in the key,
// counted from 1, and the server query below reports a plain 1, so the two agree for keys of a
// single column.
struct column {
  std::string name, type;
  int pk;
  bool operator==(const column& o) const { return name == o.name && type == o.type && pk == o.pk; }
};

// Lets googletest print a column readably when a comparison fails: {"id", "INTEGER", 1} appears as
// "id INTEGER key". It has to stay in the namespace of column to be found by the argument's type.
std::ostream& operator<<(std::ostream& out, const column& c) {
  return out << c.name << " " << c.type << (c.pk ? " key" : "");
}

// The columns of a table in their order: SQLite's declared types; the
// server's type names, in capitals as SQLite's are written.
std::vector<column> columns(db_connection* db, const std::string& table) {
  // Both queries take the table name as ?1 and yield name, type and key flag in the same
  // positions, so one loop reads either. The server's "double precision" becomes "DOUBLE
  // PRECISION", the spelling on_backend produces for the expected side.
  const char* sql =
      db->dialect().backend() == db_backend::sqlite
          ? "SELECT name, type, pk FROM pragma_table_info(?1)"
          : "SELECT c.column_name, upper(c.data_type), CASE WHEN EXISTS (SELECT 1 FROM "
            "information_schema.table_constraints t JOIN information_schema.key_column_usage k ON k.constraint_name = "
            "t.constraint_name AND k.table_name = t.table_name WHERE t.constraint_type = 'PRIMARY KEY' AND "
            "t.table_name = c.table_name AND k.column_name = c.column_name) THEN 1 ELSE 0 END "
            "FROM information_schema.columns c WHERE c.table_schema = current_schema() AND c.table_name = ?1 "
            "ORDER BY c.ordinal_position";
  std::vector<column> cols;
  std::unique_ptr<db_statement> st = db->prepare(sql);
  if (!st) {
    // A fatal assertion can't be used in a function that returns a value, so the failure is
    // recorded here and an empty list returned, which then also fails the caller's comparison.
    ADD_FAILURE() << db->error_message();
    return cols;
  }
  // Parameters are counted from 1, result columns from 0.
  st->bind_text(1, table);
  while (st->step() == db_row)
    cols.push_back({st->column_text(0), st->column_text(1), static_cast<int>(st->column_int(2))});
  return cols;
}

// "to_table.to_column" of each reference of a table, by its own column.
std::map<std::string, std::string> references(db_connection* db, const std::string& table) {
  // from, table and to are SQL keywords and need the quotes. The server query looks only at the
  // first column of each key (its arrays count from 1), which is enough for the station's
  // single-column references.
  const char* sql =
      db->dialect().backend() == db_backend::sqlite
          ? "SELECT \"from\", \"table\", \"to\" FROM pragma_foreign_key_list(?1)"
          : "SELECT a.attname, t.relname, ta.attname FROM pg_constraint c "
            "JOIN pg_class f ON f.oid = c.conrelid JOIN pg_attribute a ON a.attrelid = c.conrelid AND a.attnum = "
            "c.conkey[1] JOIN pg_class t ON t.oid = c.confrelid JOIN pg_attribute ta ON ta.attrelid = c.confrelid "
            "AND ta.attnum = c.confkey[1] WHERE c.contype = 'f' AND f.relname = ?1";
  // The map is sorted by the referring column, so the order in which a backend lists its
  // references doesn't matter. The reference from measurement to the operator becomes
  // refs["test_person_id"] = "test_person.id".
  std::map<std::string, std::string> refs;
  std::unique_ptr<db_statement> st = db->prepare(sql);
  if (!st) {
    ADD_FAILURE() << db->error_message();
    return refs;
  }
  st->bind_text(1, table);
  while (st->step() == db_row) refs[st->column_text(0)] = st->column_text(1) + "." + st->column_text(2);
  return refs;
}

// Opening a database of either backend that the test has prepared (or left
// empty) as it likes; nothing is opened before the test does.
class opening_fixture : public ::testing::Test {
protected:
  // Left to the derived classes because their parameters differ: one is the backend itself, the
  // other a tuple that contains it.
  virtual db_backend backend() const = 0;
  // The database is set up here and not in a constructor, because backend() is virtual and a base
  // constructor would not reach the derived class's version. That is also why place is optional.
  void SetUp() override { place.emplace(backend()); }

  bool on_sqlite() const { return backend() == db_backend::sqlite; }

  // Opening must fail with a message naming the database and containing `reason`.
  void expect_refused(const std::string& reason) {
    // Googletest allows only one capture of stderr at a time, so it has to be ended below before
    // another can start. The checks in between are non-fatal, so they don't leave the function
    // early.
    testing::internal::CaptureStderr();
    try {
      // Should the opening succeed after all, the connection is closed before the failure is
      // recorded.
      close_station_database(open_station_database(place->setting()));
      ADD_FAILURE() << "opened " << place->setting();
    } catch (const std::runtime_error& e) {
      const std::string msg = e.what();
      // rfind with position 0 can only match at the very start, so this tests that the message
      // begins with the prefix.
      EXPECT_EQ(msg.rfind(place->refusal_prefix(), 0), 0u) << msg;
      EXPECT_NE(msg.find(reason), std::string::npos) << msg;
    }
    // The reason is said once, by whoever catches the error.
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find(reason), std::string::npos) << err;
  }

  // A plain connection to the database, as another program would have it.
  std::unique_ptr<db_connection> plain_connection() {
    // The caller owns the result. Where a test calls plain_connection().get() inside an argument,
    // the connection lives until the end of that statement and is gone before the next one opens
    // or snapshots the database.
    if (on_sqlite()) return wrap(open_plain(place->setting()));
    return std::make_unique<pg_connection>(place->setting());
  }

  std::optional<fresh_database> place;
  log_capture quiet;
};

// The parameter comes from WithParamInterface and not from TestWithParam, so that opening_fixture
// can be shared with bad_layout_test, whose parameter is of another type.
class opening_test : public opening_fixture, public ::testing::WithParamInterface<db_backend> {
protected:
  db_backend backend() const override { return GetParam(); }
};
INSTANTIATE_TEST_SUITE_P(backends, opening_test, both_backends(), backend_name);

// The server's names for SQLite's declared types of the station's columns;
// the values' keys there are bigint, as a long history needs.
column on_backend(db_backend backend, const std::string& table, column c) {
  // The expected columns are written in SQLite's terms, so they pass through unchanged here. For
  // the server REAL becomes DOUBLE PRECISION and only measurement_item's id becomes BIGINT; the
  // other ids stay INTEGER.
  if (backend == db_backend::sqlite) return c;
  if (c.type == "REAL") c.type = "DOUBLE PRECISION";
  if (table == "measurement_item" && c.name == "id") c.type = "BIGINT";
  return c;
}

TEST_P(opening_test, a_new_database_gets_the_five_tables) {
  station_database db(open_station_database(place->setting()));
  using cols = std::vector<column>;
  // The expected layout, with the columns in table order. A column added to the schema has to be
  // added here, and a TEXT column also changes the count of 20 checked further down.
  const std::map<std::string, cols> tables = {
      {"test_person",
       {{"id", "INTEGER", 1}, {"name", "TEXT", 0}, {"supervisor", "TEXT", 0}, {"uncertainty", "REAL", 0}}},
      {"test_object",
       {{"id", "INTEGER", 1},
        {"active", "INTEGER", 0},
        {"equipment_number", "TEXT", 0},
        {"serial_number", "TEXT", 0},
        {"manufacturer", "TEXT", 0},
        {"model", "TEXT", 0},
        {"DIN_type", "TEXT", 0},
        {"DIN_class", "TEXT", 0},
        {"dir_of_rotation", "INTEGER", 0},
        {"lever_length", "REAL", 0},
        {"min_torque", "REAL", 0},
        {"max_torque", "REAL", 0},
        {"resolution", "REAL", 0},
        {"attachments", "TEXT", 0},
        {"accuracy", "REAL", 0},
        {"peak_trigger2_factor", "REAL", 0}}},
      {"torque_tester",
       {{"id", "INTEGER", 1},
        {"serial_number", "TEXT", 0},
        {"manufacturer", "TEXT", 0},
        {"model", "TEXT", 0},
        {"next_calibration_date", "TEXT", 0},
        {"calibration_date", "TEXT", 0},
        {"calibration_number", "TEXT", 0},
        {"max_torque", "REAL", 0},
        {"resolution", "REAL", 0},
        {"uncertainty_of_measurement", "REAL", 0}}},
      {"measurement",
       {{"id", "INTEGER", 1},
        {"norm", "TEXT", 0},
        {"test_person_id", "INTEGER", 0},
        {"test_object_id", "INTEGER", 0},
        {"torque_tester_id", "INTEGER", 0},
        {"start_time", "TEXT", 0},
        {"end_time", "TEXT", 0},
        {"raw_data_filename", "TEXT", 0},
        {"temperature", "REAL", 0},
        {"humidity", "REAL", 0}}},
      {"measurement_item",
       {{"id", "INTEGER", 1},
        {"ts", "TEXT", 0},
        {"measurement", "INTEGER", 0},
        {"nominal_value", "REAL", 0},
        {"indicated_value", "REAL", 0},
        {"rise_time", "REAL", 0}}},
  };
  for (const auto& [table, expected] : tables) {
    cols want;
    // Taken by value, because the name is changed below before the comparison.
    for (column c : expected) {
      // The server folds unquoted names to small letters.
      if (!on_sqlite())
        for (char& ch : c.name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      want.push_back(on_backend(GetParam(), table, c));
    }
    // Compares the complete lists, so a missing, additional, moved or retyped column fails and not
    // just an absent one.
    EXPECT_EQ(columns(db.get(), table), want) << table;
  }
  EXPECT_EQ(references(db.get(), "measurement"),
            (std::map<std::string, std::string>{{"test_person_id", "test_person.id"},
                                                {"test_object_id", "test_object.id"},
                                                {"torque_tester_id", "torque_tester.id"}}));
  EXPECT_EQ(references(db.get(), "measurement_item"),
            (std::map<std::string, std::string>{{"measurement", "measurement.id"}}));
  if (on_sqlite()) {
    // SQLite keeps this setting per connection, so it has to be asked on the station's own
    // connection and not on a second one.
    EXPECT_EQ(query_int(db.get(), "PRAGMA foreign_keys"), 1);
  } else {
    // Texts compare byte by byte, as SQLite compares them, whatever the database's own collation.
    EXPECT_EQ(query_int(db.get(), "SELECT count(*) FROM information_schema.columns WHERE table_schema = "
                                  "current_schema() AND data_type = 'text' AND collation_name IS DISTINCT FROM 'C'"),
              0);
    // Guards the check above, which would also find 0 if there were no text columns at all. The 20
    // are 2 in test_person, 7 in test_object, 6 in torque_tester, 4 in measurement and 1 in
    // measurement_item.
    EXPECT_EQ(query_int(db.get(), "SELECT count(*) FROM information_schema.columns WHERE table_schema = "
                                  "current_schema() AND data_type = 'text'"),
              20);
  }
  EXPECT_EQ(schema_problem(db.get()), "");
}

TEST_P(opening_test, references_are_checked_on_the_station_connection) {
  station_database db(open_station_database(place->setting()));
  // The new database holds no operators, so 42 refers to nothing and the insert has to fail. The
  // count that follows shows that no row was left behind.
  EXPECT_FALSE(db->exec("INSERT INTO measurement (test_person_id) VALUES (42);"));
  EXPECT_EQ(query_int(db.get(), "SELECT count(*) FROM measurement"), 0);
}

TEST_P(opening_test, an_existing_database_is_not_altered) {
  {
    // The inner scope closes the connection before the snapshot is taken. The saved operator makes
    // the snapshot cover a row as well as the tables.
    station_database db(open_station_database(place->setting()));
    test_person p;
    p.name = "A";
    p.save(db.get());
  }
  const std::string before = place->snapshot();
  { station_database db(open_station_database(place->setting())); }
  EXPECT_EQ(place->snapshot(), before);
  // With the five tables in place there is nothing to create, which the function reports as false.
  // The snapshot after it shows that the call wrote nothing either.
  EXPECT_FALSE(create_missing_schema(plain_connection().get()));
  EXPECT_EQ(place->snapshot(), before);
}

// A database without the station's tables (an empty file, an empty server
// database) is refused for reading, and is left without any.
TEST_P(opening_test, reading_needs_the_station_tables_and_creates_none) {
  // SQLite treats an empty file as a database without tables. The file has to exist, or the
  // opening would be refused for a missing file before its tables were looked at.
  if (on_sqlite()) std::ofstream(place->setting()).close();
  const std::string before = place->snapshot();
  testing::internal::CaptureStderr();
  try {
    close_station_database(open_station_database_read_only(place->setting()));
    ADD_FAILURE() << "opened a database without tables";
  } catch (const std::runtime_error& e) {
    // The message is compared in full: it names test_person alone although none of the five tables
    // is there.
    EXPECT_EQ(std::string(e.what()), place->refusal_prefix() + "table test_person is missing");
  }
  // Ends the capture and drops what was written; this test doesn't judge it.
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(place->snapshot(), before);
  if (on_sqlite()) {
    // SQLite writes its first page only when something is stored, so any table created on the way
    // would make the file larger than 0 bytes.
    EXPECT_EQ(fs::file_size(place->setting()), 0u);
  }
}

TEST_P(opening_test, reading_changes_nothing_and_cannot_write) {
  {
    station_database db(open_station_database(place->setting()));
    test_person p;
    p.name = "A";
    p.save(db.get());
  }
  const std::string before = place->snapshot();
  station_database db(open_station_database_read_only(place->setting()));
  if (on_sqlite()) {
    // SQLite answers 1 for a read-only database, 0 for a writable one and -1 for an unknown name,
    // so the exact 1 matters.
    EXPECT_EQ(sqlite3_db_readonly(sqlite_handle(db.get()), "main"), 1);
  }
  EXPECT_EQ(query_int(db.get(), "SELECT count(*) FROM test_person"), 1);
  // Both kinds of write are tried, a new row and a change to the stored one; the snapshot below
  // would show either.
  EXPECT_FALSE(db->exec("INSERT INTO test_person (name) VALUES ('B')"));
  EXPECT_FALSE(db->exec("UPDATE test_person SET name = 'B'"));
  // Closes the connection before the snapshot, so that anything done on closing would be noticed
  // too.
  db.reset();
  EXPECT_EQ(place->snapshot(), before);
}

// Station tables written by hand with one thing wrong each.
struct layout_case {
  // Becomes part of the test's name, so it may hold only letters, digits and underscores and must
  // be unique among the cases.
  const char* name;
  const char* table;        // the table of the good schema that is replaced
  const char* replacement;  // its definition, or "" to leave it out
  // Looked for anywhere in the message, so it needs to hold only the telling part.
  const char* reason;
};

// SQLite orders a run's values of one second by their rowid; the server
// needs an id column for that.
std::vector<std::string> good_tables(db_backend backend) {
  // write_tables finds a table by the exact start "CREATE TABLE <name> (". A definition spaced
  // differently would not be left out, and its replacement would then collide with it.
  return {
      "CREATE TABLE test_person (id INTEGER PRIMARY KEY, name TEXT, supervisor TEXT, uncertainty REAL);",
      "CREATE TABLE test_object (id INTEGER PRIMARY KEY, active INTEGER, equipment_number TEXT, serial_number TEXT, "
      "manufacturer TEXT, model TEXT, DIN_type TEXT, DIN_class TEXT, dir_of_rotation INTEGER, lever_length REAL, "
      "min_torque REAL, max_torque REAL, resolution REAL, attachments TEXT, accuracy REAL, peak_trigger2_factor "
      "REAL);",
      "CREATE TABLE torque_tester (id INTEGER PRIMARY KEY, serial_number TEXT, manufacturer TEXT, model TEXT, "
      "next_calibration_date TEXT, calibration_date TEXT, calibration_number TEXT, max_torque REAL, resolution "
      "REAL, uncertainty_of_measurement REAL);",
      "CREATE TABLE measurement (id INTEGER PRIMARY KEY, norm TEXT, test_person_id INTEGER, test_object_id INTEGER, "
      "torque_tester_id INTEGER, start_time TEXT, end_time TEXT, raw_data_filename TEXT, temperature REAL, humidity "
      "REAL);",
      backend == db_backend::sqlite
          ? "CREATE TABLE measurement_item (ts TEXT, measurement INTEGER, nominal_value REAL, indicated_value REAL, "
            "rise_time REAL);"
          : "CREATE TABLE measurement_item (ts TEXT, measurement INTEGER, nominal_value REAL, indicated_value REAL, "
            "rise_time REAL, id BIGINT);",
  };
}

// Each parameter pairs a layout with a backend, so every wrong layout is tried on SQLite and on
// the server.
class bad_layout_test : public opening_fixture,
                        public ::testing::WithParamInterface<std::tuple<layout_case, db_backend>> {
protected:
  db_backend backend() const override { return std::get<1>(GetParam()); }
  const layout_case& the_case() const { return std::get<0>(GetParam()); }
};

// Writes the good tables but `left_out`, and `replacement` in its place.
void write_tables(db_connection* db, db_backend backend, const std::string& left_out, const std::string& replacement) {
  // The " (" at the end of the prefix keeps similar names apart: leaving out measurement skips
  // "CREATE TABLE measurement (" but still creates measurement_item.
  for (const std::string& t : good_tables(backend))
    if (t.rfind("CREATE TABLE " + left_out + " (", 0) != 0) exec(db, t);
  // An empty replacement leaves the table missing, which is a case of its own.
  if (!replacement.empty()) exec(db, replacement);
}

TEST_P(bad_layout_test, is_refused_and_kept) {
  const layout_case& c = the_case();
  // The temporary connection ends with this statement, so it is not in the way when the station
  // opens the database.
  write_tables(plain_connection().get(), backend(), c.table, c.replacement);
  const std::string before = place->snapshot();
  expect_refused(c.reason);
  EXPECT_EQ(place->snapshot(), before);
}

// Columns are counted from 0 in the messages: after id, serial_number, manufacturer and model,
// next_calibration_date is column 4, and the swapped supervisor stands at column 1. The item table
// without rise_time lacks the server's id as well, yet rise_time is the one to be named on both
// backends. A TEXT key is refused because in SQLite only an INTEGER PRIMARY KEY stands for the
// rowid.
INSTANTIATE_TEST_SUITE_P(
    layouts, bad_layout_test,
    cases_on_both_backends<layout_case>({
        {"missing_table", "measurement_item", "", "table measurement_item is missing"},
        {"short_table", "torque_tester",
         "CREATE TABLE torque_tester (id INTEGER PRIMARY KEY, serial_number TEXT, manufacturer TEXT, model TEXT)",
         "table torque_tester lacks column next_calibration_date (column 4)"},
        {"swapped_columns", "test_person",
         "CREATE TABLE test_person (id INTEGER PRIMARY KEY, supervisor TEXT, name TEXT, uncertainty REAL)",
         "table test_person: column 1 is supervisor, expected name"},
        {"key_is_not_the_rowid", "test_person",
         "CREATE TABLE test_person (id TEXT PRIMARY KEY, name TEXT, supervisor TEXT, uncertainty REAL)",
         "table test_person: column id is not an INTEGER PRIMARY KEY"},
        {"item_without_rise_time", "measurement_item",
         "CREATE TABLE measurement_item (ts TEXT, measurement INTEGER, nominal_value REAL, indicated_value REAL)",
         "table measurement_item lacks column rise_time"},
    }),
    [](const ::testing::TestParamInfo<std::tuple<layout_case, db_backend>>& info) {
      // Gives names such as the backend's label followed by "_missing_table". Without the label
      // the same layout would have one name twice.
      return std::string(backend_label(std::get<1>(info.param))) + "_" + std::get<0>(info.param).name;
    });

// The server orders a run's values of one second by their id; SQLite has
// its rowid for that.
class server_layout_test : public opening_test {};
// A class of its own makes this a separate suite: its test runs on the server alone, and the tests
// of opening_test are not repeated by it.
INSTANTIATE_TEST_SUITE_P(postgresql_only, server_layout_test, only_postgresql(), backend_name);

TEST_P(server_layout_test, values_without_an_id_are_refused_and_kept) {
  // The table has all the columns the SQLite variant has, rise_time included, so id is the only
  // thing left to complain about.
  write_tables(plain_connection().get(), backend(), "measurement_item",
               "CREATE TABLE measurement_item (ts TEXT, measurement INTEGER, nominal_value REAL, indicated_value REAL, "
               "rise_time REAL)");
  const std::string before = place->snapshot();
  expect_refused("table measurement_item lacks column id");
  EXPECT_EQ(place->snapshot(), before);
}

// A database made with the backend's command-line tool by another program
// (sqlite3, psql): extra columns after the station's, names written in
// other case, NULL texts, an active flag of 2, keys the program chose, and
// on SQLite a measurement_item table without a key of its own.
TEST_P(opening_test, database_made_with_the_command_line_tool_works_as_it_is) {
  const fs::path script = place->dir() / "legacy.sql";
  if (on_sqlite()) {
    // The stream is a temporary that closes at the end of the statement, so the script is complete
    // on disk before the next part is appended and before the tool reads it.
    std::ofstream(script) << R"(
CREATE TABLE test_person (ID integer primary key, NAME text, supervisor text, uncertainty real, department text);
CREATE TABLE test_object (id INTEGER PRIMARY KEY AUTOINCREMENT, active int, equipment_number text, serial_number text,
  manufacturer text, MODEL text, DIN_type text, DIN_class text, dir_of_rotation int, lever_length real,
  min_torque real, max_torque real, resolution real, attachments text, accuracy real, peak_trigger2_factor real,
  remark text DEFAULT 'imported');
CREATE TABLE torque_tester (id INTEGER PRIMARY KEY, serial_number, manufacturer, model, next_calibration_date,
  calibration_date, calibration_number, max_torque, resolution, uncertainty_of_measurement, location);
CREATE TABLE measurement (id INTEGER PRIMARY KEY, norm text, test_person_id int REFERENCES test_person(id),
  test_object_id int REFERENCES test_object(id), torque_tester_id int REFERENCES torque_tester(id),
  start_time text, end_time text, raw_data_filename text, temperature real, humidity real, approved_by text);
CREATE TABLE measurement_item (measurement int REFERENCES measurement(id), ts text, nominal_value real,
  indicated_value real, rise_time real);
)";
  } else {
    // Keys from sequences, which the script moves on past the keys it wrote.
    std::ofstream(script) << R"(
CREATE TABLE test_person (ID integer primary key, NAME text, supervisor text, uncertainty real, department text);
CREATE TABLE test_object (id serial PRIMARY KEY, active int, equipment_number text, serial_number text,
  manufacturer text, MODEL text, DIN_type text, DIN_class text, dir_of_rotation int, lever_length real,
  min_torque real, max_torque real, resolution real, attachments text, accuracy real, peak_trigger2_factor real,
  remark text DEFAULT 'imported');
CREATE TABLE torque_tester (id integer PRIMARY KEY, serial_number text, manufacturer text, model text,
  next_calibration_date text, calibration_date text, calibration_number text, max_torque numeric,
  resolution numeric, uncertainty_of_measurement numeric, location text);
CREATE TABLE measurement (id serial PRIMARY KEY, norm text, test_person_id int REFERENCES test_person(id),
  test_object_id int REFERENCES test_object(id), torque_tester_id int REFERENCES torque_tester(id),
  start_time text, end_time text, raw_data_filename text, temperature real, humidity real, approved_by text);
CREATE TABLE measurement_item (measurement int REFERENCES measurement(id), ts text, nominal_value real,
  indicated_value real, rise_time real, id bigserial);
)";
  }
  // Appended for both backends, so it names the columns wherever the two table definitions differ
  // or a default is wanted: remark is left out and takes its default. The two values are written
  // with the later time first, on purpose for the order check below.
  std::ofstream(script, std::ios::app) << R"(
INSERT INTO test_person VALUES (1, 'Erika', NULL, 0.02, 'QS');
INSERT INTO test_object (id, active, equipment_number, serial_number, manufacturer, MODEL, DIN_type, DIN_class,
  dir_of_rotation, lever_length, min_torque, max_torque, resolution, accuracy, peak_trigger2_factor) VALUES
  (1, 2, 'EQ-1', 'SN-1', NULL, 'M', 'II', 'A', 0, 0.3, 20, 100, 1, 0, 0);
INSERT INTO test_object (id, active, serial_number, DIN_type, DIN_class, dir_of_rotation, lever_length, min_torque,
  max_torque, resolution, accuracy, peak_trigger2_factor) VALUES (2, 1, 'SN-2', 'I', 'A', 1, 0.2, 2, 10, 0.1, 0, 0);
INSERT INTO torque_tester VALUES (1, 'WZK-1', 'Vantrel GmbH & Co. KG', NULL, '2022-01-01', '2021-01-01', NULL,
  200, 0.01, 0.002, 'Labor 2');
INSERT INTO measurement VALUES (1, 'ISO6789', 1, 1, 1, '2021-03-04 10:00:00', NULL, NULL, 21, 40, NULL);
INSERT INTO measurement_item (measurement, ts, nominal_value, indicated_value, rise_time) VALUES
  (1, '2021-03-04 10:00:02', 20, 20.1, -1), (1, '2021-03-04 10:00:01', 60, 59.8, 0.9);
)";
  // Rows inserted with explicit keys don't move a serial column's sequence. Without this the next
  // tool would get id 1 and collide; after setval to 2 it gets 3, and the next run gets 2. The
  // values were written without an id, so their sequence is already right.
  if (!on_sqlite())
    std::ofstream(script, std::ios::app) << "SELECT setval('test_object_id_seq', 2), setval('measurement_id_seq', 1);\n";
  // psql normally carries on after a failed statement and still ends with 0; ON_ERROR_STOP makes
  // the status tell. -X keeps a user's own psql settings out of the test.
  const test_support::program_result made =
      on_sqlite() ? test_support::run_program({"sqlite3", place->setting(), ".read " + script.string()})
                  : test_support::run_program(
                        {"psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-d", place->setting(), "-f", script.string()});
  ASSERT_EQ(made.status, 0) << made.err;
  const std::string before = place->snapshot();

  station_database db(open_station_database(place->setting()));
  EXPECT_EQ(place->snapshot(), before) << "opening altered the database";

  measurement old_run;
  // Loading the run also fills its operator, tool and torque tester. The checks below cover the
  // NULL texts, which are read as empty, and the active flag of 2, which is read as true.
  old_run.load_with_id(db.get(), 1);
  EXPECT_EQ(old_run.tp.name, "Erika");
  EXPECT_EQ(old_run.tp.supervisor, "");
  EXPECT_TRUE(old_run.to.active);
  EXPECT_EQ(old_run.to.manufacturer, "");
  EXPECT_EQ(old_run.to.model, "M");
  EXPECT_EQ(old_run.tt.model, "");
  EXPECT_EQ(old_run.tt.max_torque, 200);
  EXPECT_EQ(old_run.end_time, "");
  ASSERT_EQ(old_run.measurement_items.size(), 2u);
  // The script wrote 20 Nm at 10:00:02 first and 60 Nm at 10:00:01 second. The run has to come
  // back in order of time, so 60 is the first value.
  EXPECT_EQ(old_run.measurement_items[0]->nominal_value, 60);

  std::vector<test_object> found;
  search_test_objects(db.get(), MODEL, "m", found);
  EXPECT_TRUE(found.empty()) << "active stored as 2 is not listed by the searches";
  // The pattern fits SN-1 and SN-2, but only SN-2 has an active flag of exactly 1, so a single
  // tool with id 2 is found.
  search_test_objects(db.get(), SERIAL, "SN-%", found);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].id, 2);

  // New rows go in next to the old ones; the extra columns take their defaults.
  measurement run;
  // The run is built on loaded records, so that it refers to their existing keys instead of to new
  // rows.
  run.tp.load_with_id(db.get(), 1);
  run.to.load_with_id(db.get(), 2);
  run.tt.load_with_id(db.get(), 1);
  run.norm = "quick-check";
  run.add_measurement_item("2021-05-01 09:00:00", 50, 50.5, -1);
  run.save(db.get());
  measurement back;
  // save has put the new key into run.id. Exactly one value must come back: the two of the old run
  // must not be mixed in.
  back.load_with_id(db.get(), run.id);
  EXPECT_EQ(back.to.serial_number, "SN-2");
  ASSERT_EQ(back.measurement_items.size(), 1u);
  EXPECT_EQ(back.measurement_items[0]->indicated_value, 50.5);
  test_object t;
  t.serial_number = "SN-3";
  t.save(db.get());
  // Two tools came from the script and one from the save above, and none of them named remark, so
  // all three carry the default.
  EXPECT_EQ(query_int(db.get(), "SELECT count(*) FROM test_object WHERE remark = 'imported'"), 3);
}

// ---- what only a file can be: missing, in memory, a directory, no
// database at all, read-only, locked by another program

class database_file_test : public ::testing::TestWithParam<db_backend> {
protected:
  // Has to stay declared before dir, whose initializer asks it for its path; members are
  // initialized in the order of their declaration.
  test_support::scratch_dir scratch{"wzk_db_test"};

  // Opening must fail with a message naming the file and containing `reason`.
  void expect_refused(const fs::path& file, const std::string& reason, int lock_wait_ms = 2000) {
    testing::internal::CaptureStderr();
    try {
      db_connection* db = open_station_database(file.string(), lock_wait_ms);
      close_station_database(db);
      ADD_FAILURE() << "opened " << file;
    } catch (const std::runtime_error& e) {
      std::string msg = e.what();
      EXPECT_EQ(msg.rfind("Can't open sqlite database " + file.string() + ": ", 0), 0u) << msg;
      EXPECT_NE(msg.find(reason), std::string::npos) << msg;
    }
    // The reason is said once, by whoever catches the error.
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find(reason), std::string::npos) << err;
  }

  fs::path dir = scratch.path();
};
INSTANTIATE_TEST_SUITE_P(sqlite_only, database_file_test, only_sqlite(), backend_name);

TEST_P(database_file_test, private_database_in_memory_gets_the_tables) {
  station_database db(open_station_database(":memory:"));
  EXPECT_EQ(schema_problem(db.get()), "");
  // The name is a special one to SQLite. Handled as an ordinary path it would leave a file called
  // ":memory:" in the working directory.
  EXPECT_FALSE(fs::exists(":memory:"));
}

TEST_P(database_file_test, file_that_is_not_a_database_is_refused_and_kept) {
  fs::path file = dir / "notes.db";
  std::ofstream(file) << "Kalibrierung 2021: alles gut, aber das ist keine Datenbank.\n";
  std::string before = file_bytes(file);
  // The expected words are SQLite's own text for a file that is not a database.
  expect_refused(file, "file is not a database");
  EXPECT_EQ(file_bytes(file), before);
}

TEST_P(database_file_test, missing_directory_is_named) {
  fs::path file = dir / "no_such_dir" / "kalvimo.db";
  // The message has to name the missing directory and not only the file, and the opening must not
  // create that directory.
  expect_refused(file, "directory " + (dir / "no_such_dir").string() + " does not exist");
  EXPECT_FALSE(fs::exists(dir / "no_such_dir"));
}

TEST_P(database_file_test, directory_instead_of_file_is_refused) {
  expect_refused(dir, "it is a directory");
  EXPECT_TRUE(fs::is_directory(dir));
}

// A FIFO would hold the open until something writes to it: it is refused
// at once, by the opening and by the check before any work starts.
TEST_P(database_file_test, fifo_instead_of_file_is_refused_without_waiting) {
  const fs::path fifo = dir / "kalvimo.db";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  expect_refused(fifo, "it is not a regular file");
  // The same check has to tell two causes apart: something that exists but is no regular file, and
  // nothing there at all.
  for (const fs::path& file : {fifo, dir / "missing.db"}) {
    try {
      require_existing_database(file.string());
      ADD_FAILURE() << file << " passed";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "Can't open sqlite database " + file.string() + ": " +
                                           (file == fifo ? "it is not a regular file" : "the file does not exist"));
    }
  }
  EXPECT_TRUE(fs::is_fifo(fifo));
  // A server's database is checked when it is opened, not here.
  EXPECT_NO_THROW(require_existing_database("postgresql://station@/lab?host=" + dir.string()));
}

TEST_P(database_file_test, read_only_file_and_directory_are_refused) {
  if (geteuid() == 0) GTEST_SKIP() << "file permissions do not bind root";
  fs::path file = dir / "kalvimo.db";
  { station_database db(open_station_database(file.string())); }
  // fs::permissions replaces the mode by default, so this takes the write permission away and does
  // not just add reading.
  fs::permissions(file, fs::perms::owner_read);
  expect_refused(file, "the file is read-only");
  // The file is made writable again, so that the next refusal can only come from its directory.
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  // SQLite puts its journal next to the database, so a writable file in a directory without write
  // permission is still not usable. Both the existing file and a new one are tried.
  fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
  expect_refused(file, "is not writable");
  expect_refused(dir / "new.db", "is not writable");
  // Restored so that the scratch directory can be cleared afterwards.
  fs::permissions(dir, fs::perms::owner_all);
  EXPECT_FALSE(fs::exists(dir / "new.db"));
}

TEST_P(database_file_test, database_locked_by_another_program_is_refused_in_time) {
  fs::path file = dir / "kalvimo.db";
  { station_database db(open_station_database(file.string())); }
  std::string before = file_bytes(file);
  sqlite3* other = open_plain(file);
  // An exclusive transaction keeps other connections from reading as well in SQLite's rollback
  // journal mode, so already the check of the tables meets the lock.
  exec(other, "BEGIN EXCLUSIVE; INSERT INTO test_person (name) VALUES ('busy');");
  // Waits 20 ms in place of the default 2000, as the lock is held until the call returns and
  // waiting longer would change nothing.
  expect_refused(file, "locked", 20);
  // Takes back the inserted row, so that the bytes can be compared with those from before.
  exec(other, "ROLLBACK;");
  sqlite3_close(other);
  EXPECT_EQ(file_bytes(file), before);
}

TEST_P(database_file_test, reading_needs_an_existing_file_and_creates_none) {
  fs::path file = dir / "kalvimo.db";
  testing::internal::CaptureStderr();
  try {
    open_station_database_read_only(file.string());
    ADD_FAILURE() << "opened a missing file";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), ("Can't open sqlite database " + file.string() + ": the file does not exist").c_str());
  }
  testing::internal::GetCapturedStderr();
  // A reading connection must not leave an empty database behind where there was none.
  EXPECT_FALSE(fs::exists(file));
}

}  // namespace
