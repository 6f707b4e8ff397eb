// Records written by other programs, damaged database files, ids beyond the
// station's range and saves that meet a database held by another program:
// on an SQLite file and on the test's PostgreSQL server, with wzk_cli run
// as a program where the command's exit status is what matters.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include "program.h"
#include "queries.h"
#include "records.h"
#include "station_db_fixture.h"

using namespace dbtest;

namespace {

using test_support::program_result;

std::string last_line(const std::string& text) {
  std::string t = text;
  while (!t.empty() && t.back() == '\n') t.pop_back();
  const auto nl = t.rfind('\n');
  return nl == std::string::npos ? t : t.substr(nl + 1);
}

std::vector<std::string> cli_arguments(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {WZK_CLI};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// Runs wzk_cli with args in dir. The certificate's font caches live until the
// program ends; the sanitizer build's leak checker is not meant for them.
program_result run_cli(const fs::path& dir, const std::vector<std::string>& args) {
  test_support::program_options options;
  options.dir = dir.string();
  options.env = {"ASAN_OPTIONS=detect_leaks=0"};
  return test_support::run_program(cli_arguments(args), options);
}

// A complete ISO 6789 run of a clockwise IA wrench up to 50 Nm (15 values),
// stored with its operator, tool and torque tester.
int store_complete_run(db_connection* db) {
  measurement m;
  m.tp.name = "Erika Mustermann";
  m.tp.uncertainty = 0.002;
  m.to.active = true;
  m.to.serial_number = "SN-1";
  m.to.DIN_type = "I";
  m.to.DIN_class = "A";
  m.to.dir_of_rotation = 1;
  m.to.lever_length = 0.3;
  m.to.min_torque = 10;
  m.to.max_torque = 50;
  m.to.resolution = 0.5;
  m.to.accuracy = 0;
  m.to.peak_trigger2_factor = 0;
  m.tt.serial_number = "WZK-1";
  m.tt.max_torque = 200;
  m.tt.resolution = 0.01;
  m.tt.uncertainty_of_measurement = 0.002;
  m.tp.save(db);
  m.to.save(db);
  m.tt.save(db);
  m.norm = "ISO6789";
  m.start_time = "2024-05-02 10:00:00";
  m.end_time = "2024-05-02 10:05:00";
  m.temperature = 21;
  m.humidity = 40;
  int second = 0;
  for (double f : {0.2, 0.6, 1.0})
    for (int i = 0; i < 5; ++i, ++second)
      m.add_measurement_item("2024-05-02 10:01:" + std::string(second < 10 ? "0" : "") + std::to_string(second),
                             f * 50, f * 50 * 1.001, -1);
  m.save(db);
  return m.id;
}

using foreign_records_test = station_db_test;
INSTANTIATE_TEST_SUITE_P(backends, foreign_records_test, both_backends(), backend_name);

// What another program wrote into a stored run, and the run load's error.
// SQLite keeps any value in any column; on the server the other program's
// column has the type that holds the value (a text, a bigint, a bytea), or
// the value is the number type's own (an infinity, NaN).
struct foreign_case {
  const char* sqlite_sql;
  const char* postgresql_sql;
  const char* message;
  const char* postgresql_message;  // where it differs
};

using foreign_values_test = station_db_case_test<foreign_case>;

// Each value is one that the record layer used to read as something else
// (text and NULL as 0, NULL text as "", an infinity as a number, a large
// key as a small one).
TEST_P(foreign_values_test, values_that_are_no_record_values_fail_the_run_load_naming_the_row) {
  const int run = store_complete_run(db);
  const foreign_case& c = the_case();
  other_program_writes(per_backend(c.sqlite_sql, c.postgresql_sql));
  measurement m;
  try {
    m.load_with_id(db, run);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), on_sqlite() || !c.postgresql_message ? c.message : c.postgresql_message);
  }
  EXPECT_TRUE(m.measurement_items.empty());
}

INSTANTIATE_TEST_SUITE_P(
    values, foreign_values_test,
    cases_on_both_backends<foreign_case>({
        {"UPDATE test_person SET uncertainty = 'abc'",
         "ALTER TABLE test_person ALTER uncertainty TYPE text; UPDATE test_person SET uncertainty = 'abc'",
         "test_person 1: column uncertainty holds the text 'abc', not a number", nullptr},
        {"UPDATE test_person SET name = NULL", "UPDATE test_person SET name = NULL",
         "test_person 1: column name is NULL", nullptr},
        {"UPDATE test_object SET max_torque = 9e999", "UPDATE test_object SET max_torque = 'Infinity'",
         "test_object 1: column max_torque holds inf, not a finite number", nullptr},
        {"UPDATE test_object SET DIN_class = NULL", "UPDATE test_object SET DIN_class = NULL",
         "test_object 1: column DIN_class is NULL", nullptr},
        {"UPDATE test_object SET dir_of_rotation = 4294967297",
         "ALTER TABLE test_object ALTER dir_of_rotation TYPE bigint; "
         "UPDATE test_object SET dir_of_rotation = 4294967297",
         "test_object 1: column dir_of_rotation holds 4294967297, beyond the range of a whole number", nullptr},
        {"UPDATE test_object SET active = NULL", "UPDATE test_object SET active = NULL",
         "test_object 1: column active holds NULL, not a whole number", nullptr},
        {"UPDATE torque_tester SET uncertainty_of_measurement = x'00'",
         "ALTER TABLE torque_tester ALTER uncertainty_of_measurement TYPE bytea USING NULL; "
         "UPDATE torque_tester SET uncertainty_of_measurement = '\\x00'",
         "torque_tester 1: column uncertainty_of_measurement holds a blob, not a number", nullptr},
        {"UPDATE measurement SET temperature = -9e999", "UPDATE measurement SET temperature = '-Infinity'",
         "measurement 1: column temperature holds -inf, not a finite number", nullptr},
        {"UPDATE measurement SET norm = NULL", "UPDATE measurement SET norm = NULL",
         "measurement 1: column norm is NULL", nullptr},
        {"UPDATE measurement SET test_object_id = 4294967297",
         "ALTER TABLE measurement ALTER test_object_id TYPE bigint; "
         "UPDATE measurement SET test_object_id = 4294967297",
         "measurement 1: column test_object_id holds 4294967297, outside the station's id range 1 to 2147483647",
         nullptr},
        {"UPDATE measurement SET test_person_id = 'one'",
         "ALTER TABLE measurement DROP CONSTRAINT measurement_test_person_id_fkey, ALTER test_person_id TYPE text; "
         "UPDATE measurement SET test_person_id = 'one'",
         "measurement 1: column test_person_id holds the text 'one', not a record id", nullptr},
        {"UPDATE measurement_item SET indicated_value = NULL WHERE ts = '2024-05-02 10:01:02'",
         "UPDATE measurement_item SET indicated_value = NULL WHERE ts = '2024-05-02 10:01:02'",
         "measurement_item 3 of measurement 1: column indicated_value holds NULL, not a number", nullptr},
        // A NaN: SQLite stores it as NULL.
        {"UPDATE measurement_item SET indicated_value = 9e999 - 9e999 WHERE ts = '2024-05-02 10:01:02'",
         "UPDATE measurement_item SET indicated_value = 'NaN' WHERE ts = '2024-05-02 10:01:02'",
         "measurement_item 3 of measurement 1: column indicated_value holds NULL, not a number",
         "measurement_item 3 of measurement 1: column indicated_value holds nan, not a finite number"},
    }),
    named_cases<foreign_case>([](const foreign_case& c) {
      const std::string sql = c.sqlite_sql;
      return sql.substr(0, sql.find(" ", sql.find(" SET ") + 5));  // "UPDATE <table> SET <column>"
    }));

// The server's key columns may be bigint (a lab's own tables): a key beyond
// the station's range then reaches it as on SQLite.
TEST_P(foreign_records_test, key_beyond_the_id_range_is_refused_by_the_searches) {
  if (!on_sqlite()) exec("ALTER TABLE test_object ALTER id TYPE bigint");
  exec("INSERT INTO test_object VALUES (4294967297, 1, 'EQ', 'SN', 'M', 'X', 'I', 'A', 1, 0, 0, 10, 0.1, '', "
           "0, 0);");
  std::vector<test_object> found;
  try {
    search_test_objects(db, SERIAL, "%", found);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "test_object row id 4294967297 is outside the station's id range 1 to 2147483647");
  }
  EXPECT_TRUE(found.empty());
}

TEST_P(foreign_records_test, saves_are_refused_once_a_new_key_would_not_fit) {
  exec("INSERT INTO test_person VALUES (2147483647, 'Last', '', 0.01);");
  test_person p;
  p.name = "One too many";
  p.uncertainty = 0.01;
  try {
    p.save(db);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(e.what(), "saving the operator in " + db->name() +
                            ": table test_person holds the id 2147483647; a new record would get an id beyond "
                            "the station's id range 1 to 2147483647");
  }
  EXPECT_EQ(p.id, -1);
  EXPECT_EQ(count("test_person"), 1);
}

// Overwrites the last leaf page of measurement_item's b-tree, as a disk
// fault would. With 512-byte pages the run's values span several leaves.
void damage_last_item_page(const fs::path& file) {
  sqlite3* db = open_plain(file);
  const long long root = query_int(db, "SELECT rootpage FROM sqlite_master WHERE name = 'measurement_item'");
  const long long page_size = query_int(db, "PRAGMA page_size");
  sqlite3_close(db);
  ASSERT_EQ(page_size, 512);
  std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
  std::string page(static_cast<std::size_t>(page_size), '\0');
  f.seekg((root - 1) * page_size);
  f.read(page.data(), page_size);
  ASSERT_EQ(static_cast<unsigned char>(page[0]), 0x05) << "the values should need an interior page";
  const auto* p = reinterpret_cast<const unsigned char*>(page.data()) + 8;
  const long long rightmost = (static_cast<long long>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
  f.seekp((rightmost - 1) * page_size);
  const std::string garbage(static_cast<std::size_t>(page_size), '\x5a');
  f.write(garbage.data(), page_size);
}

// A damaged page of a database file.
class damaged_database : public ::testing::TestWithParam<db_backend> {};
INSTANTIATE_TEST_SUITE_P(sqlite_only, damaged_database, only_sqlite(), backend_name);

TEST_P(damaged_database, run_with_a_damaged_page_is_never_judged_on_the_values_left) {
  test_support::scratch_dir scratch{"wzk_db_test"};
  const fs::path dir = scratch.path();
  const fs::path file = dir / "kalvimo.db";
  {
    sqlite3* raw = open_plain(file);
    exec(raw, "PRAGMA page_size = 512; CREATE TABLE x (a); DROP TABLE x;");
    sqlite3_close(raw);
  }
  int run = 0;
  {
    log_capture quiet;
    station_database db(open_station_database(file.string()));
    run = store_complete_run(db.get());
  }
  const program_result intact = run_cli(dir, {"report", "--db", file.string(), "--run", std::to_string(run)});
  ASSERT_EQ(intact.status, 0) << intact.err;
  fs::remove(dir / ("run" + std::to_string(run) + ".pdf"));
  damage_last_item_page(file);

  {
    log_capture quiet;
    station_database db(open_station_database_read_only(file.string()));
    measurement m;
    testing::internal::CaptureStderr();
    EXPECT_THROW(m.load_with_id(db.get(), run), std::runtime_error);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(m.measurement_items.empty());
  }
  const program_result report = run_cli(dir, {"report", "--db", file.string(), "--run", std::to_string(run)});
  EXPECT_EQ(report.status, 2);
  EXPECT_NE(last_line(report.err).find("malformed"), std::string::npos) << report.err;
  EXPECT_EQ(report.out, "");
  EXPECT_FALSE(fs::exists(dir / ("run" + std::to_string(run) + ".pdf")));

  // SQLite failing on the file ends the listing: no list that looks complete.
  const program_result runs = run_cli(dir, {"runs", "--db", file.string()});
  EXPECT_EQ(runs.status, 2);
  EXPECT_EQ(runs.out, "");
  EXPECT_NE(last_line(runs.err).find("reading the values of run " + std::to_string(run) + " in " + file.string() + ": "),
            std::string::npos)
      << runs.err;
  EXPECT_NE(last_line(runs.err).find("malformed"), std::string::npos) << runs.err;
}

// ---- saves against a database that another program holds

// SQLite's write lock on a database file, held by another program.
class held_database : public ::testing::TestWithParam<db_backend> {
protected:
  void SetUp() override {
    file = dir / "kalvimo.db";
    log_capture quiet;
    station_database db(open_station_database(file.string()));
  }
  // Another program takes the write lock; readers may go on.
  sqlite3* hold() {
    sqlite3* other = open_plain(file);
    exec(other, "BEGIN IMMEDIATE; INSERT INTO test_person (name, uncertainty) VALUES ('holder', 0.01);");
    return other;
  }
  // Commits (readers may make it wait) and closes.
  static void release(sqlite3* other) {
    sqlite3_busy_timeout(other, 10000);
    exec(other, "COMMIT;");
    sqlite3_close(other);
  }
  std::vector<std::unique_ptr<test_support::started_program>> start_saves(int n) {
    std::vector<std::unique_ptr<test_support::started_program>> saves;
    for (int i = 0; i < n; ++i)
      saves.push_back(std::make_unique<test_support::started_program>(
          cli_arguments({"add-operator", "--db", file.string(), "--name", "P" + std::to_string(i), "--supervisor", "S", "--uncertainty",
                         "0.01"}),
          test_support::program_options{dir.string(), {}}));
    return saves;
  }
  test_support::scratch_dir scratch{"wzk_db_test"};
  fs::path dir = scratch.path(), file;
};
INSTANTIATE_TEST_SUITE_P(sqlite_only, held_database, only_sqlite(), backend_name);

TEST_P(held_database, parallel_saves_wait_for_a_lock_held_for_a_moment) {
  sqlite3* other = hold();
  const auto saves = start_saves(20);
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  release(other);
  for (const auto& save : saves) {
    const program_result r = save->finish();
    EXPECT_EQ(r.status, 0) << r.err;
  }
  sqlite3* check = open_plain(file);
  EXPECT_EQ(query_int(check, "SELECT count(*) FROM test_person WHERE name LIKE 'P%'"), 20);
  sqlite3_close(check);
}

TEST_P(held_database, save_that_stays_locked_names_the_cause_last) {
  sqlite3* other = hold();
  const auto saves = start_saves(2);
  for (const auto& save : saves) {
    const program_result r = save->finish();
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(last_line(r.err).find("database is locked"), std::string::npos) << r.err;
  }
  release(other);
  sqlite3* check = open_plain(file);
  EXPECT_EQ(query_int(check, "SELECT count(*) FROM test_person"), 1);  // the holder's row alone
  sqlite3_close(check);
}

}  // namespace
