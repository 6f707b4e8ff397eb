// Saving and loading calibration runs, including the transaction around a
// run when the database is busy or an insert fails, on an SQLite file and
// on the test's PostgreSQL server.
#include <gtest/gtest.h>

#include <stdexcept>

#include "records.h"
#include "station_db_fixture.h"

using namespace dbtest;

namespace {

class run_store_test : public station_db_test {
protected:
  void SetUp() override {
    station_db_test::SetUp();
    run.tp.name = "Erika Mustermann";
    run.tp.supervisor = "Hans Meier";
    run.tp.uncertainty = 0.01;
    run.tp.save(db);
    run.to.active = true;
    run.to.equipment_number = "EQ-7";
    run.to.serial_number = "SN-1";
    run.to.manufacturer = "Gedore";
    run.to.model = "Dremometer";
    run.to.DIN_type = "II";
    run.to.DIN_class = "A";
    run.to.dir_of_rotation = 0;
    run.to.lever_length = 0.3;
    run.to.min_torque = 20;
    run.to.max_torque = 100;
    run.to.resolution = 1;
    run.to.attachments = "Knarre";
    run.to.accuracy = 0;
    run.to.peak_trigger2_factor = 0.7;
    run.to.save(db);
    run.tt.serial_number = "WZK-1";
    run.tt.manufacturer = "Vantrel GmbH & Co. KG";
    run.tt.model = "WZK 200";
    run.tt.calibration_date = "2021-01-01";
    run.tt.next_calibration_date = "2022-01-01";
    run.tt.calibration_number = "K-1";
    run.tt.max_torque = 200;
    run.tt.resolution = 0.01;
    run.tt.uncertainty_of_measurement = 0.002;
    run.tt.save(db);
    run.norm = "ISO6789";
    run.start_time = "2021-03-04 10:00:00";
    run.end_time = "2021-03-04 10:20:30";
    run.raw_data_filename = "./logfiles/2021_03_04_10_00_00_raw.txt";
    run.temperature = 21.5;
    run.humidity = 45;
  }

  // n items one second apart, as a run of ISO 6789 measures them.
  void add_items(int n) {
    for (int i = 0; i < n; ++i) {
      char ts[32];
      snprintf(ts, sizeof ts, "2021-03-04 10:%02d:%02d", 1 + i / 60, i % 60);
      double nominal = (i % 3 + 1) * 20.0 * (i % 2 ? -1 : 1);
      run.add_measurement_item(ts, nominal, nominal * 1.01, i % 2 ? 1.25 : -1);
    }
  }

  // After a failed save: no run row, no items, no transaction left open.
  void expect_nothing_stored() {
    EXPECT_EQ(count("measurement"), 0);
    EXPECT_EQ(count("measurement_item"), 0);
    EXPECT_FALSE(db->in_transaction()) << "transaction left open";
    EXPECT_EQ(run.id, -1);
  }

  measurement run;
};
INSTANTIATE_TEST_SUITE_P(backends, run_store_test, both_backends(), backend_name);

TEST_P(run_store_test, run_with_items_loads_back_equal) {
  add_items(42);
  run.save(db);
  ASSERT_GT(run.id, 0);
  EXPECT_EQ(count("measurement_item"), 42);

  measurement back;
  back.add_measurement_item("stale", 1, 1, 1);
  back.load_with_id(db, run.id);
  EXPECT_EQ(back.id, run.id);
  EXPECT_EQ(back.norm, run.norm);
  EXPECT_EQ(back.start_time, run.start_time);
  EXPECT_EQ(back.end_time, run.end_time);
  EXPECT_EQ(back.raw_data_filename, run.raw_data_filename);
  EXPECT_EQ(back.temperature, run.temperature);
  EXPECT_EQ(back.humidity, run.humidity);
  EXPECT_EQ(back.tp.id, run.tp.id);
  EXPECT_EQ(back.tp.name, run.tp.name);
  EXPECT_EQ(back.tp.uncertainty, run.tp.uncertainty);
  EXPECT_TRUE(back.to.equal(run.to));
  EXPECT_EQ(back.to.attachments, run.to.attachments);
  EXPECT_EQ(back.tt.id, run.tt.id);
  EXPECT_EQ(back.tt.calibration_number, run.tt.calibration_number);
  EXPECT_EQ(back.tt.uncertainty_of_measurement, run.tt.uncertainty_of_measurement);
  ASSERT_EQ(back.measurement_items.size(), 42u);
  for (size_t i = 0; i < 42; ++i) {
    const measurement_item& a = *run.measurement_items[i];
    const measurement_item& b = *back.measurement_items[i];
    EXPECT_EQ(b.ts, a.ts) << i;
    EXPECT_EQ(b.nominal_value, a.nominal_value) << i;
    EXPECT_EQ(b.indicated_value, a.indicated_value) << i;
    EXPECT_EQ(b.rise_time, a.rise_time) << i;
  }
}

TEST_P(run_store_test, save_writes_its_trace_lines) {
  run.save(db);
  const std::string log = out.text();
  for (const std::string& line :
       {"measurement::save (sqlite3 *db) tp.id=" + std::to_string(run.tp.id) + " tt.id=" + std::to_string(run.tt.id) +
            " to.id=" + std::to_string(run.to.id) + "\n",
        std::string("measurement::save norm = ISO6789\n"),
        "measurement::save test_person.id = " + std::to_string(run.tp.id) + "\n",
        "measurement::save test_object.id = " + std::to_string(run.to.id) + "\n",
        "measurement::save torque_tester.id = " + std::to_string(run.tt.id) + "\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line << " missing in\n" << log;
}

TEST_P(run_store_test, run_without_items_stores_the_run_row_alone) {
  run.save(db);
  EXPECT_EQ(count("measurement"), 1);
  EXPECT_EQ(count("measurement_item"), 0);
  measurement back;
  back.load_with_id(db, run.id);
  EXPECT_TRUE(back.measurement_items.empty());
}

TEST_P(run_store_test, operator_with_key_zero_is_stored_first) {
  run.tp.id = 0;
  run.tp.name = "Neu";
  run.save(db);
  EXPECT_EQ(count("test_person"), 2);
  EXPECT_GT(run.tp.id, 0);
  EXPECT_EQ(query_int("SELECT test_person_id FROM measurement WHERE id = " + std::to_string(run.id)), run.tp.id);
  EXPECT_EQ(query_int("SELECT count(*) FROM test_person WHERE name = 'Neu'"), 1);
}

TEST_P(run_store_test, items_load_in_time_order) {
  run.add_measurement_item("2021-03-04 10:00:02", 20, 20.1, -1);  // B
  run.add_measurement_item("2021-03-04 10:00:01", 60, 60.2, -1);  // A
  run.save(db);
  measurement back;
  back.load_with_id(db, run.id);
  ASSERT_EQ(back.measurement_items.size(), 2u);
  EXPECT_EQ(back.measurement_items[0]->ts, "2021-03-04 10:00:01");
  EXPECT_EQ(back.measurement_items[0]->nominal_value, 60);
  EXPECT_EQ(back.measurement_items[1]->ts, "2021-03-04 10:00:02");
  EXPECT_NE(out.text().find("  measurement_item:\n    ts              = 2021-03-04 10:00:01\n"), std::string::npos);
}

TEST_P(run_store_test, loading_a_missing_run_throws) {
  measurement back;
  try {
    back.load_with_id(db, 77);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "No measurement with given id 77");
  }
}

TEST_P(run_store_test, run_whose_tool_row_is_missing_fails_while_loading_the_tool) {
  // Written by a program that does not check references.
  other_program_writes("INSERT INTO measurement (id, norm, test_person_id, test_object_id, torque_tester_id, "
                       "temperature, humidity) VALUES (9, 'x', " +
                       std::to_string(run.tp.id) + ", 555, " + std::to_string(run.tt.id) + ", 20, 50);");
  measurement back;
  try {
    back.load_with_id(db, 9);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "No test_object with given id 555");
  }
}

// ---- faults around the run's transaction

// Another program's connection holding SQLite's write lock, or a read lock
// that keeps COMMIT waiting: locks of a database file. (The server's
// refusals of a transaction are in server_faults_test.)
class run_store_sqlite_test : public run_store_test {};
INSTANTIATE_TEST_SUITE_P(sqlite_only, run_store_sqlite_test, only_sqlite(), backend_name);

// Another connection writes (holds the write lock) for the whole save: the
// run insert gives up after five busy steps, and nothing stays behind.
TEST_P(run_store_sqlite_test, run_insert_that_stays_busy_is_rolled_back) {
  add_items(3);
  sqlite3* other = open_plain(setting);
  dbtest::exec(other, "BEGIN IMMEDIATE; INSERT INTO test_person (name) VALUES ('other');");
  testing::internal::CaptureStderr();
  try {
    run.save(db);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(e.what(), "saving the run in " + db->name() + ": database is locked (SQLite code 5)");
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(out.count_lines_starting("Database is busy, wait for "), 5);
  dbtest::exec(other, "COMMIT;");
  sqlite3_close(other);
  expect_nothing_stored();
  // The connection is usable for the next save.
  run.save(db);
  EXPECT_EQ(count("measurement_item"), 3);
}

// The other writer finishes while the save waits: the retry stores the run.
TEST_P(run_store_sqlite_test, run_insert_succeeds_once_the_other_writer_commits) {
  add_items(3);
  sqlite3* other = open_plain(setting);
  dbtest::exec(other, "BEGIN IMMEDIATE; INSERT INTO test_person (name) VALUES ('other');");
  int other_commit = -1;
  out.on_line = [&](const std::string& line) {
    if (line.rfind("Database is busy", 0) == 0 && other_commit == -1)
      other_commit = sqlite3_exec(other, "COMMIT;", nullptr, nullptr, nullptr);
  };
  run.save(db);
  out.on_line = nullptr;
  EXPECT_EQ(other_commit, SQLITE_OK) << "the waiting save must not block the other writer";
  EXPECT_EQ(out.count_lines_starting("Database is busy, wait for "), 1);
  EXPECT_GT(run.id, 0);
  EXPECT_EQ(count("measurement_item"), 3);
  sqlite3_close(other);
}

// A reader of another connection keeps its read lock: COMMIT stays busy, is
// retried five times, then the run is rolled back.
TEST_P(run_store_sqlite_test, commit_that_stays_busy_is_rolled_back) {
  add_items(4);
  sqlite3* reader = open_plain(setting);
  dbtest::exec(reader, "BEGIN; SELECT count(*) FROM test_person;");
  testing::internal::CaptureStderr();
  try {
    run.save(db);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(e.what(), "saving the run in " + db->name() + ": database is locked (SQLite code 5)");
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(out.count_lines_starting("Database is busy, wait for "), 5);
  dbtest::exec(reader, "COMMIT;");
  // Seen from another connection too: no partial run in the file.
  EXPECT_EQ(dbtest::query_int(reader, "SELECT count(*) FROM measurement"), 0);
  EXPECT_EQ(dbtest::query_int(reader, "SELECT count(*) FROM measurement_item"), 0);
  sqlite3_close(reader);
  expect_nothing_stored();
}

TEST_P(run_store_sqlite_test, commit_succeeds_once_the_reader_is_done) {
  add_items(4);
  sqlite3* reader = open_plain(setting);
  dbtest::exec(reader, "BEGIN; SELECT count(*) FROM test_person;");
  out.on_line = [&](const std::string& line) {
    if (line.rfind("Database is busy", 0) == 0) sqlite3_exec(reader, "COMMIT;", nullptr, nullptr, nullptr);
  };
  run.save(db);
  out.on_line = nullptr;
  EXPECT_EQ(dbtest::query_int(reader, "SELECT count(*) FROM measurement_item"), 4);
  sqlite3_close(reader);
}

// An item insert fails (here refused by a trigger of the database): the run row
// already inserted goes with it, and the connection takes new statements.
TEST_P(run_store_test, failing_item_insert_leaves_no_partial_run) {
  add_refusing_trigger("refuse_item", "INSERT", "measurement_item", "NEW.nominal_value = 999", "item refused");
  add_items(5);
  run.add_measurement_item("2021-03-04 11:00:00", 999, 999, -1);
  testing::internal::CaptureStderr();
  try {
    run.save(db);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(e.what(), "saving the run in " + db->name() + ": " + refusal_text("item refused"));
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  expect_nothing_stored();

  station_database other(open_station_database(setting));
  EXPECT_EQ(dbtest::query_int(other.get(), "SELECT count(*) FROM measurement"), 0);
  other.reset();

  run.measurement_items.pop_back();
  run.save(db);
  EXPECT_EQ(count("measurement"), 1);
  EXPECT_EQ(count("measurement_item"), 5);
}

// A transaction the caller has open is not the run's: the save refuses to
// join it rather than commit or roll back someone else's statements.
TEST_P(run_store_test, save_inside_a_foreign_transaction_is_refused) {
  exec("BEGIN; INSERT INTO test_person (name) VALUES ('pending');");
  try {
    run.save(db);
    ADD_FAILURE() << "the run joined the caller's transaction";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("saving the run in " + db->name() + ": ", 0), 0u) << e.what();
  }
  EXPECT_TRUE(db->in_transaction()) << "the caller's transaction must stay open";
  exec("COMMIT;");
  EXPECT_EQ(query_int("SELECT count(*) FROM test_person WHERE name = 'pending'"), 1);
  EXPECT_EQ(count("measurement"), 0);
}

// A value the database cannot read fails the load instead of stepping on
// forever or leaving a shorter list. In this database measurement_item is a
// view that computes rise_time from a JSON text, and one row holds malformed
// JSON.
using run_load_faults = bare_database_test;
INSTANTIATE_TEST_SUITE_P(backends, run_load_faults, both_backends(), backend_name);

TEST_P(run_load_faults, step_error_fails_the_load) {
  exec(db,
       "CREATE TABLE test_person (id INTEGER PRIMARY KEY, name TEXT, supervisor TEXT, uncertainty REAL);"
       "CREATE TABLE test_object (id INTEGER PRIMARY KEY, active INTEGER, equipment_number TEXT, serial_number "
       "TEXT, manufacturer TEXT, model TEXT, DIN_type TEXT, DIN_class TEXT, dir_of_rotation INTEGER, lever_length "
       "REAL, min_torque REAL, max_torque REAL, resolution REAL, attachments TEXT, accuracy REAL, "
       "peak_trigger2_factor REAL);"
       "CREATE TABLE torque_tester (id INTEGER PRIMARY KEY, serial_number TEXT, manufacturer TEXT, model TEXT, "
       "next_calibration_date TEXT, calibration_date TEXT, calibration_number TEXT, max_torque REAL, resolution "
       "REAL, uncertainty_of_measurement REAL);"
       "CREATE TABLE measurement (id INTEGER PRIMARY KEY, norm TEXT, test_person_id INTEGER, test_object_id "
       "INTEGER, torque_tester_id INTEGER, start_time TEXT, end_time TEXT, raw_data_filename TEXT, temperature "
       "REAL, humidity REAL);");
  // On the server the values need an id of their own, which orders values of the same second.
  exec(db, per_backend("CREATE TABLE item_data (ts TEXT, measurement INTEGER, nominal_value REAL, indicated_value "
                       "REAL, raw TEXT);"
                       "CREATE VIEW measurement_item AS SELECT ts, measurement, nominal_value, indicated_value, "
                       "json_extract(raw, '$.t') AS rise_time FROM item_data;",
                       "CREATE TABLE item_data (id SERIAL PRIMARY KEY, ts TEXT, measurement INTEGER, nominal_value "
                       "REAL, indicated_value REAL, raw TEXT);"
                       "CREATE VIEW measurement_item AS SELECT id, ts, measurement, nominal_value, indicated_value, "
                       "(raw::json ->> 't')::float8 AS rise_time FROM item_data;"));
  exec(db,
       "INSERT INTO test_person VALUES (1, 'E', NULL, 0.01);"
       "INSERT INTO test_object VALUES (1, 1, '', '', '', '', 'I', 'A', 1, 0, 0, 100, 1, '', 0, 0);"
       "INSERT INTO torque_tester VALUES (1, '', '', '', '', '', '', 200, 0.01, 0.002);"
       "INSERT INTO measurement (id, norm, test_person_id, test_object_id, torque_tester_id, temperature, humidity) "
       "VALUES (1, 'ISO6789', 1, 1, 1, 20, 50);"
       "INSERT INTO item_data (ts, measurement, nominal_value, indicated_value, raw) VALUES "
       "('2021-01-01 10:00:01', 1, 20, 20, '{\"t\": 0.7}'), ('2021-01-01 10:00:02', 1, 60, 60, '{\"t\": '),"
       "('2021-01-01 10:00:03', 1, 100, 100, '{\"t\": 1}');");
  const std::string malformed =
      per_backend("malformed JSON (SQLite code 1)", "invalid input syntax for type json (SQLSTATE 22P02)");
  measurement run;
  testing::internal::CaptureStderr();
  try {
    run.load_with_id(db, 1);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(e.what(), "loading the values of run 1 in " + db->name() + ": " + malformed);
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(run.measurement_items.empty());
}

}  // namespace
