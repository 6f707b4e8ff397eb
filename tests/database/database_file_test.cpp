// Opening database files: a new file gets the five tables, an existing one
// is only checked and never altered, and every unusable file is refused
// with a message naming the file and the problem.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "db_test_support.h"
#include "program.h"
#include "queries.h"
#include "records.h"
#include "schema.h"

using namespace dbtest;

namespace {

std::string file_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct column {
  std::string name, type;
  int pk;
  bool operator==(const column& o) const { return name == o.name && type == o.type && pk == o.pk; }
};

std::vector<column> columns(sqlite3* db, const std::string& table) {
  std::vector<column> cols;
  sqlite3_stmt* st;
  sqlite3_prepare_v2(db, "SELECT name, type, pk FROM pragma_table_info(?1)", -1, &st, nullptr);
  sqlite3_bind_text(st, 1, table.c_str(), -1, SQLITE_TRANSIENT);
  while (sqlite3_step(st) == SQLITE_ROW)
    cols.push_back({reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                    reinterpret_cast<const char*>(sqlite3_column_text(st, 1)), sqlite3_column_int(st, 2)});
  sqlite3_finalize(st);
  return cols;
}

// "to_table.to_column" of each reference of a table, by its own column.
std::map<std::string, std::string> references(sqlite3* db, const std::string& table) {
  std::map<std::string, std::string> refs;
  sqlite3_stmt* st;
  sqlite3_prepare_v2(db, "SELECT \"from\", \"table\", \"to\" FROM pragma_foreign_key_list(?1)", -1, &st, nullptr);
  sqlite3_bind_text(st, 1, table.c_str(), -1, SQLITE_TRANSIENT);
  while (sqlite3_step(st) == SQLITE_ROW)
    refs[reinterpret_cast<const char*>(sqlite3_column_text(st, 0))] =
        std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 1))) + "." +
        reinterpret_cast<const char*>(sqlite3_column_text(st, 2));
  sqlite3_finalize(st);
  return refs;
}

class database_file_test : public ::testing::Test {
protected:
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

  void expect_refused_read_only(const fs::path& file, const std::string& reason) {
    testing::internal::CaptureStderr();
    try {
      close_station_database(open_station_database_read_only(file.string()));
      ADD_FAILURE() << "opened " << file;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(reason), std::string::npos) << e.what();
    }
    testing::internal::GetCapturedStderr();
  }

  fs::path dir = scratch.path();
};

TEST_F(database_file_test, new_file_gets_the_five_tables) {
  fs::path file = dir / "kalvimo.db";
  station_database db(open_station_database(file.string()));
  using cols = std::vector<column>;
  EXPECT_EQ(columns(sqlite_handle(db.get()), "test_person"),
            (cols{{"id", "INTEGER", 1}, {"name", "TEXT", 0}, {"supervisor", "TEXT", 0}, {"uncertainty", "REAL", 0}}));
  EXPECT_EQ(columns(sqlite_handle(db.get()), "test_object"),
            (cols{{"id", "INTEGER", 1},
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
                  {"peak_trigger2_factor", "REAL", 0}}));
  EXPECT_EQ(columns(sqlite_handle(db.get()), "torque_tester"),
            (cols{{"id", "INTEGER", 1},
                  {"serial_number", "TEXT", 0},
                  {"manufacturer", "TEXT", 0},
                  {"model", "TEXT", 0},
                  {"next_calibration_date", "TEXT", 0},
                  {"calibration_date", "TEXT", 0},
                  {"calibration_number", "TEXT", 0},
                  {"max_torque", "REAL", 0},
                  {"resolution", "REAL", 0},
                  {"uncertainty_of_measurement", "REAL", 0}}));
  EXPECT_EQ(columns(sqlite_handle(db.get()), "measurement"),
            (cols{{"id", "INTEGER", 1},
                  {"norm", "TEXT", 0},
                  {"test_person_id", "INTEGER", 0},
                  {"test_object_id", "INTEGER", 0},
                  {"torque_tester_id", "INTEGER", 0},
                  {"start_time", "TEXT", 0},
                  {"end_time", "TEXT", 0},
                  {"raw_data_filename", "TEXT", 0},
                  {"temperature", "REAL", 0},
                  {"humidity", "REAL", 0}}));
  EXPECT_EQ(columns(sqlite_handle(db.get()), "measurement_item"),
            (cols{{"id", "INTEGER", 1},
                  {"ts", "TEXT", 0},
                  {"measurement", "INTEGER", 0},
                  {"nominal_value", "REAL", 0},
                  {"indicated_value", "REAL", 0},
                  {"rise_time", "REAL", 0}}));
  EXPECT_EQ(references(sqlite_handle(db.get()), "measurement"),
            (std::map<std::string, std::string>{{"test_person_id", "test_person.id"},
                                                {"test_object_id", "test_object.id"},
                                                {"torque_tester_id", "torque_tester.id"}}));
  EXPECT_EQ(references(sqlite_handle(db.get()), "measurement_item"),
            (std::map<std::string, std::string>{{"measurement", "measurement.id"}}));
  EXPECT_EQ(query_int(db.get(), "PRAGMA foreign_keys"), 1);
  EXPECT_EQ(schema_problem(db.get()), "");
}

TEST_F(database_file_test, private_database_in_memory_gets_the_tables) {
  station_database db(open_station_database(":memory:"));
  EXPECT_EQ(schema_problem(db.get()), "");
  EXPECT_FALSE(fs::exists(":memory:"));
}

TEST_F(database_file_test, references_are_checked_on_the_station_connection) {
  station_database db(open_station_database((dir / "k.db").string()));
  EXPECT_NE(sqlite3_exec(sqlite_handle(db.get()), "INSERT INTO measurement (test_person_id) VALUES (42);", nullptr, nullptr, nullptr),
            SQLITE_OK);
}

TEST_F(database_file_test, existing_database_is_not_altered) {
  fs::path file = dir / "kalvimo.db";
  {
    station_database db(open_station_database(file.string()));
    test_person p;
    p.name = "A";
    log_capture quiet;
    p.save(db.get());
  }
  std::string before = file_bytes(file);
  { station_database db(open_station_database(file.string())); }
  EXPECT_EQ(file_bytes(file), before);
  {
    sqlite_connection plain(open_plain(file), file.string());
    EXPECT_FALSE(create_missing_schema(&plain));
  }
  EXPECT_EQ(file_bytes(file), before);
}

TEST_F(database_file_test, file_that_is_not_a_database_is_refused_and_kept) {
  fs::path file = dir / "notes.db";
  std::ofstream(file) << "Kalibrierung 2021: alles gut, aber das ist keine Datenbank.\n";
  std::string before = file_bytes(file);
  expect_refused(file, "file is not a database");
  EXPECT_EQ(file_bytes(file), before);
}

TEST_F(database_file_test, missing_directory_is_named) {
  fs::path file = dir / "no_such_dir" / "kalvimo.db";
  expect_refused(file, "directory " + (dir / "no_such_dir").string() + " does not exist");
  EXPECT_FALSE(fs::exists(dir / "no_such_dir"));
}

TEST_F(database_file_test, directory_instead_of_file_is_refused) {
  expect_refused(dir, "it is a directory");
  EXPECT_TRUE(fs::is_directory(dir));
}

TEST_F(database_file_test, read_only_file_and_directory_are_refused) {
  if (geteuid() == 0) GTEST_SKIP() << "file permissions do not bind root";
  fs::path file = dir / "kalvimo.db";
  { station_database db(open_station_database(file.string())); }
  fs::permissions(file, fs::perms::owner_read);
  expect_refused(file, "the file is read-only");
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
  expect_refused(file, "is not writable");
  expect_refused(dir / "new.db", "is not writable");
  fs::permissions(dir, fs::perms::owner_all);
  EXPECT_FALSE(fs::exists(dir / "new.db"));
}

TEST_F(database_file_test, database_locked_by_another_program_is_refused_in_time) {
  fs::path file = dir / "kalvimo.db";
  { station_database db(open_station_database(file.string())); }
  std::string before = file_bytes(file);
  sqlite3* other = open_plain(file);
  exec(other, "BEGIN EXCLUSIVE; INSERT INTO test_person (name) VALUES ('busy');");
  expect_refused(file, "locked", 20);
  exec(other, "ROLLBACK;");
  sqlite3_close(other);
  EXPECT_EQ(file_bytes(file), before);
}

TEST_F(database_file_test, reading_needs_an_existing_station_file_and_creates_nothing) {
  fs::path file = dir / "kalvimo.db";
  testing::internal::CaptureStderr();
  try {
    open_station_database_read_only(file.string());
    ADD_FAILURE() << "opened a missing file";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), ("Can't open sqlite database " + file.string() + ": the file does not exist").c_str());
  }
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(fs::exists(file));

  std::ofstream(file).close();  // empty: a database without tables
  expect_refused_read_only(file, "table test_person is missing");
  EXPECT_EQ(fs::file_size(file), 0u);

  fs::remove(file);
  { station_database db(open_station_database(file.string())); }
  std::string before = file_bytes(file);
  station_database db(open_station_database_read_only(file.string()));
  EXPECT_EQ(sqlite3_db_readonly(sqlite_handle(db.get()), "main"), 1);
  EXPECT_EQ(file_bytes(file), before);
}

// Station tables written by hand with one thing wrong each.
struct layout_case {
  const char* name;
  const char* table;        // the table of the good schema that is replaced
  const char* replacement;  // its definition, or "" to leave it out
  const char* reason;
};

const char* const good_tables[] = {
    "CREATE TABLE test_person (id INTEGER PRIMARY KEY, name TEXT, supervisor TEXT, uncertainty REAL);",
    "CREATE TABLE test_object (id INTEGER PRIMARY KEY, active INTEGER, equipment_number TEXT, serial_number TEXT, "
    "manufacturer TEXT, model TEXT, DIN_type TEXT, DIN_class TEXT, dir_of_rotation INTEGER, lever_length REAL, "
    "min_torque REAL, max_torque REAL, resolution REAL, attachments TEXT, accuracy REAL, peak_trigger2_factor "
    "REAL);",
    "CREATE TABLE torque_tester (id INTEGER PRIMARY KEY, serial_number TEXT, manufacturer TEXT, model TEXT, "
    "next_calibration_date TEXT, calibration_date TEXT, calibration_number TEXT, max_torque REAL, resolution REAL, "
    "uncertainty_of_measurement REAL);",
    "CREATE TABLE measurement (id INTEGER PRIMARY KEY, norm TEXT, test_person_id INTEGER, test_object_id INTEGER, "
    "torque_tester_id INTEGER, start_time TEXT, end_time TEXT, raw_data_filename TEXT, temperature REAL, humidity "
    "REAL);",
    "CREATE TABLE measurement_item (ts TEXT, measurement INTEGER, nominal_value REAL, indicated_value REAL, "
    "rise_time REAL);",
};

class bad_layout_test : public database_file_test, public ::testing::WithParamInterface<layout_case> {};

TEST_P(bad_layout_test, is_refused_and_kept) {
  const layout_case& c = GetParam();
  fs::path file = dir / "other.db";
  sqlite3* plain = open_plain(file);
  for (const char* t : good_tables)
    if (std::string(t).rfind(std::string("CREATE TABLE ") + c.table + " (", 0) != 0) exec(plain, t);
  if (*c.replacement) exec(plain, c.replacement);
  sqlite3_close(plain);
  std::string before = file_bytes(file);
  expect_refused(file, c.reason);
  EXPECT_EQ(file_bytes(file), before);
}

INSTANTIATE_TEST_SUITE_P(
    layouts, bad_layout_test,
    ::testing::Values(
        layout_case{"missing_table", "measurement_item", "", "table measurement_item is missing"},
        layout_case{"short_table", "torque_tester",
                    "CREATE TABLE torque_tester (id INTEGER PRIMARY KEY, serial_number TEXT, manufacturer TEXT, "
                    "model TEXT)",
                    "table torque_tester lacks column next_calibration_date (column 4)"},
        layout_case{"swapped_columns", "test_person",
                    "CREATE TABLE test_person (id INTEGER PRIMARY KEY, supervisor TEXT, name TEXT, uncertainty REAL)",
                    "table test_person: column 1 is supervisor, expected name"},
        layout_case{"key_is_not_the_rowid", "test_person",
                    "CREATE TABLE test_person (id TEXT PRIMARY KEY, name TEXT, supervisor TEXT, uncertainty REAL)",
                    "table test_person: column id is not an INTEGER PRIMARY KEY"},
        layout_case{"item_without_rise_time", "measurement_item",
                    "CREATE TABLE measurement_item (ts TEXT, measurement INTEGER, nominal_value REAL, "
                    "indicated_value REAL)",
                    "table measurement_item lacks column rise_time"}),
    [](const ::testing::TestParamInfo<layout_case>& info) { return std::string(info.param.name); });

// A database made with the sqlite3 command-line tool by another program:
// extra columns after the station's, names in other case, NULL texts, an
// active flag of 2, and a measurement_item table without a key of its own.
TEST_F(database_file_test, database_made_by_the_sqlite3_tool_works_as_it_is) {
  fs::path file = dir / "legacy.db";
  fs::path script = dir / "legacy.sql";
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
INSERT INTO test_person VALUES (1, 'Erika', NULL, 0.02, 'QS');
INSERT INTO test_object (id, active, equipment_number, serial_number, manufacturer, MODEL, DIN_type, DIN_class,
  dir_of_rotation, lever_length, min_torque, max_torque, resolution, accuracy, peak_trigger2_factor) VALUES
  (1, 2, 'EQ-1', 'SN-1', NULL, 'M', 'II', 'A', 0, 0.3, 20, 100, 1, 0, 0);
INSERT INTO test_object (id, active, serial_number, DIN_type, DIN_class, dir_of_rotation, lever_length, min_torque,
  max_torque, resolution, accuracy, peak_trigger2_factor) VALUES (2, 1, 'SN-2', 'I', 'A', 1, 0.2, 2, 10, 0.1, 0, 0);
INSERT INTO torque_tester VALUES (1, 'WZK-1', 'Vantrel GmbH & Co. KG', NULL, '2022-01-01', '2021-01-01', NULL,
  200, 0.01, 0.002, 'Labor 2');
INSERT INTO measurement VALUES (1, 'ISO6789', 1, 1, 1, '2021-03-04 10:00:00', NULL, NULL, 21, 40, NULL);
INSERT INTO measurement_item VALUES (1, '2021-03-04 10:00:02', 20, 20.1, -1), (1, '2021-03-04 10:00:01', 60, 59.8, 0.9);
)";
  ASSERT_EQ(test_support::run_program({"sqlite3", file.string(), ".read " + script.string()}).status, 0);
  std::string before = file_bytes(file);

  station_database db(open_station_database(file.string()));
  EXPECT_EQ(file_bytes(file), before) << "opening altered the file";
  log_capture quiet;

  measurement old_run;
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
  EXPECT_EQ(old_run.measurement_items[0]->nominal_value, 60);

  std::vector<test_object> found;
  search_test_objects(db.get(), MODEL, "m", found);
  EXPECT_TRUE(found.empty()) << "active stored as 2 is not listed by the searches";
  search_test_objects(db.get(), SERIAL, "SN-%", found);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].id, 2);

  // New rows go in next to the old ones; the extra columns take their defaults.
  measurement run;
  run.tp.load_with_id(db.get(), 1);
  run.to.load_with_id(db.get(), 2);
  run.tt.load_with_id(db.get(), 1);
  run.norm = "quick-check";
  run.add_measurement_item("2021-05-01 09:00:00", 50, 50.5, -1);
  run.save(db.get());
  measurement back;
  back.load_with_id(db.get(), run.id);
  EXPECT_EQ(back.to.serial_number, "SN-2");
  ASSERT_EQ(back.measurement_items.size(), 1u);
  EXPECT_EQ(back.measurement_items[0]->indicated_value, 50.5);
  test_object t;
  t.serial_number = "SN-3";
  t.save(db.get());
  EXPECT_EQ(query_int(db.get(), "SELECT count(*) FROM test_object WHERE remark = 'imported'"), 3);
}

}  // namespace
