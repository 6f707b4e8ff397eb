// Loading and inserting operators, tools and torque testers, on an SQLite
// file and on the test's PostgreSQL server.
#include <gtest/gtest.h>

#include <stdexcept>

#include "station_db_fixture.h"
#include "test_names.h"
#include "records.h"

using namespace dbtest;

namespace {

// The id is left alone and stays at -1, the mark of a record that has not been saved. Name and
// supervisor differ, so mixing up the two columns would show.
test_person sample_person() {
  test_person p;
  p.name = "Erika Mustermann";
  p.supervisor = "Dr. Hans Meier";
  p.uncertainty = 0.015;
  return p;
}

// Neighbouring fields of the same type get different values, such as the two numbers EQ-7 and
// SN-4711 or the torques 20 and 100, so a value that lands in the wrong column is noticed.
test_object sample_tool() {
  test_object t;
  t.active = true;
  t.equipment_number = "EQ-7";
  t.serial_number = "SN-4711";
  t.manufacturer = "Stahlwille";
  t.model = "Manoskop 730";
  t.DIN_type = "II";
  t.DIN_class = "A";
  t.dir_of_rotation = 1;
  t.lever_length = 0.285;
  t.min_torque = 20;
  t.max_torque = 100;
  t.resolution = 0.5;
  t.attachments = "Einsteckvierkant 9x12";
  t.accuracy = 0;
  t.peak_trigger2_factor = 0.8;
  return t;
}

// The parameters are the three values that identify a device; the rest is fixed. Two testers made
// here can therefore differ only in that triple.
torque_tester sample_tester(const std::string& serial = "WZK-123", const std::string& cal = "2021-01-15",
                            const std::string& next = "2022-01-15") {
  torque_tester t;
  t.serial_number = serial;
  t.manufacturer = "Vantrel GmbH & Co. KG";
  t.model = "WZK 200";
  t.calibration_date = cal;
  t.next_calibration_date = next;
  t.calibration_number = "K-0815";
  t.max_torque = 200;
  t.resolution = 0.01;
  t.uncertainty_of_measurement = 0.002;
  return t;
}

// Overloaded for the three record types so that expect_missing can compare whichever it is given.
// Fields are compared one by one, so a failure names the field.
void expect_same(const test_person& a, const test_person& b) {
  EXPECT_EQ(a.id, b.id);
  EXPECT_EQ(a.name, b.name);
  EXPECT_EQ(a.supervisor, b.supervisor);
  EXPECT_EQ(a.uncertainty, b.uncertainty);
}

// equal() gives one answer for the whole record. The lever length and the attachments are checked
// on their own as well, so a difference there is caught whatever equal() compares.
void expect_same(const test_object& a, const test_object& b) {
  EXPECT_TRUE(a.equal(b));
  EXPECT_EQ(a.lever_length, b.lever_length);
  EXPECT_EQ(a.attachments, b.attachments);
}

// The numbers are compared exactly, without a tolerance, so the database has to return the same
// double that was stored.
void expect_same(const torque_tester& a, const torque_tester& b) {
  EXPECT_EQ(a.id, b.id);
  EXPECT_EQ(a.serial_number, b.serial_number);
  EXPECT_EQ(a.manufacturer, b.manufacturer);
  EXPECT_EQ(a.model, b.model);
  EXPECT_EQ(a.next_calibration_date, b.next_calibration_date);
  EXPECT_EQ(a.calibration_date, b.calibration_date);
  EXPECT_EQ(a.calibration_number, b.calibration_number);
  EXPECT_EQ(a.max_torque, b.max_torque);
  EXPECT_EQ(a.resolution, b.resolution);
  EXPECT_EQ(a.uncertainty_of_measurement, b.uncertainty_of_measurement);
}

using records_test = station_db_test;
// A TEST_P suite runs only through an instantiation; this one runs each test of records_test once
// per backend.
INSTANTIATE_TEST_SUITE_P(backends, records_test, both_backends(), backend_name);

// Saving has to put the new key into the record, since the loads below use it.
TEST_P(records_test, saved_records_load_back_equal) {
  test_person p = sample_person();
  p.save(db);
  test_object t = sample_tool();
  t.save(db);
  torque_tester tt = sample_tester();
  tt.save(db);
  EXPECT_GT(p.id, 0);
  EXPECT_GT(t.id, 0);
  EXPECT_GT(tt.id, 0);

  // Each load goes into a fresh record, so the values that compare equal can only have come from
  // the database.
  test_person p2;
  p2.load_with_id(db, p.id);
  expect_same(p2, p);
  test_object t2;
  t2.load_with_id(db, t.id);
  expect_same(t2, t);
  torque_tester tt2;
  tt2.load_with_id(db, tt.id);
  expect_same(tt2, tt);
}

TEST_P(records_test, tool_columns_land_in_their_places) {
  // The insert names serial_number before equipment_number; the table has
  // them the other way round.
  test_object t = sample_tool();
  t.save(db);
  // The columns are read directly because a round trip cannot show a swap: if save and load both
  // exchanged the two numbers, the loaded record would still look right. Without a WHERE clause
  // the query relies on there being just one row.
  EXPECT_EQ(query_text("SELECT equipment_number FROM test_object"), "EQ-7");
  EXPECT_EQ(query_text("SELECT serial_number FROM test_object"), "SN-4711");
  EXPECT_EQ(query_int("SELECT active FROM test_object"), 1);
}

// The logged id is -1 because the record is written to the log before the insert gives it a key.
// The log therefore shows what was to be saved even when the insert fails.
TEST_P(records_test, save_writes_the_record_to_the_log) {
  test_person p = sample_person();
  p.save(db);
  EXPECT_NE(out.text().find("test_person::save\ntest_person:\n  id          = -1\n  name        = Erika Mustermann\n"),
            std::string::npos)
      << out.text();
}

TEST_P(records_test, the_log_shows_texts_of_a_record_as_they_are) {
  // Percent signs in a record are its text, never formatting.
  test_object t = sample_tool();
  // Used as a printf format, this text would ask for arguments that nobody passes. It has to reach
  // the log only as data.
  t.equipment_number = "EQ %s %n 100%";
  t.save(db);
  EXPECT_NE(out.text().find("test_object::save\ntest_object:\n  id                   = -1\n"), std::string::npos)
      << out.text();
  EXPECT_NE(out.text().find("  test_equipment_nr    = EQ %s %n 100%\n"), std::string::npos) << out.text();
}

// save inserts each time and never updates, even when the record already has a key. The second
// call overwrites the id, so the first key has to be copied before it.
TEST_P(records_test, saving_the_same_operator_twice_inserts_two_rows) {
  test_person p = sample_person();
  p.save(db);
  int first = p.id;
  p.save(db);
  EXPECT_NE(first, p.id);
  EXPECT_EQ(count("test_person"), 2);
}

// Loading a key with no row throws and leaves the record unchanged.
struct missing_key_case {
  const char* table;
  int key;
  const char* message;
};

// Works for any record type that has load_with_id and an expect_same overload. The load runs on a
// copy, so the untouched original is there to show that a failed load left no field half filled.
template <class Record>
void expect_missing(db_connection* db, const Record& original, int key, const char* message) {
  Record r = original;
  try {
    r.load_with_id(db, key);
    ADD_FAILURE() << "no error for key " << key;
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), message);
  }
  expect_same(r, original);
}

using missing_key_test = station_db_case_test<missing_key_case>;

TEST_P(missing_key_test, throws_and_keeps_the_record) {
  // One stored row per table, so a lookup that ignored the key would find it.
  test_person stored_p = sample_person();
  stored_p.save(db);
  test_object stored_t = sample_tool();
  stored_t.save(db);
  torque_tester stored_tt = sample_tester();
  stored_tt.save(db);

  const missing_key_case& c = the_case();
  // Kept as a std::string so that == compares the text and not the addresses of two literals. The
  // name has to be one of the three below, otherwise no check runs for the case.
  std::string table = c.table;
  if (table == "test_person") expect_missing(db, sample_person(), c.key, c.message);
  if (table == "test_object") expect_missing(db, sample_tool(), c.key, c.message);
  if (table == "torque_tester") expect_missing(db, sample_tester(), c.key, c.message);
}

INSTANTIATE_TEST_SUITE_P(keys, missing_key_test,
                         cases_on_both_backends<missing_key_case>(
                             {{"test_person", 0, "No test_person with given id 0"},
                              {"test_person", 17, "No test_person with given id 17"},
                              {"test_object", 0, "No test_object with given id 0"},
                              {"test_object", 17, "No test_object with given id 17"},
                              {"torque_tester", -1, "No torque_tester with given id -1"},
                              {"torque_tester", 17, "No torque_tester with given id 17"}}),
                         named_cases<missing_key_case>([](const missing_key_case& c) {
                           return std::string(c.table) + " " + std::to_string(c.key);
                         }));

TEST_P(records_test, stored_active_flag_of_two_reads_as_true_and_null_texts_as_empty) {
  exec("INSERT INTO test_object (id, active, equipment_number, serial_number) VALUES (5, 2, NULL, 'S');");
  complete_tool_rows(db);
  // The name is an empty text and not NULL because a NULL name is an error when an operator is
  // read. A missing supervisor is allowed and reads as empty.
  exec("INSERT INTO test_person (id, name, supervisor, uncertainty) VALUES (3, '', NULL, 0.01);");
  // The record starts out filled, with equipment number "EQ-7" and model "Manoskop 730". The load
  // has to overwrite both with empty texts; a loader that skipped empty columns would leave the
  // old values standing.
  test_object t = sample_tool();
  t.load_with_id(db, 5);
  EXPECT_TRUE(t.active);
  EXPECT_EQ(t.equipment_number, "");
  EXPECT_EQ(t.serial_number, "S");
  EXPECT_EQ(t.model, "");
  test_person p = sample_person();
  p.load_with_id(db, 3);
  EXPECT_EQ(p.id, 3);
  EXPECT_EQ(p.name, "");
  EXPECT_EQ(p.supervisor, "");
}

TEST_P(records_test, texts_with_quotes_and_umlauts_are_stored_as_given) {
  test_object t = sample_tool();
  // The apostrophe would end a quoted SQL text and turn the rest into a statement if the value
  // were pasted into the INSERT. Getting the same text back and still counting one row shows that
  // it was stored as plain data.
  t.manufacturer = "Müller's \"Werkzeug\"; DROP TABLE test_object; --";
  t.save(db);
  test_object back;
  back.load_with_id(db, t.id);
  EXPECT_EQ(back.manufacturer, t.manufacturer);
  EXPECT_EQ(count("test_object"), 1);
}

// A torque tester is identified by serial number, calibration date and next
// calibration date: the same triple again is refused, any difference passes.
struct tester_case {
  const char* serial;
  const char* cal;
  const char* next;
  bool accepted;
};

using tester_triple_test = station_db_case_test<tester_case>;

// The first device has the default triple, and each accepted case changes just one part of it, so
// all three parts must take part in the comparison. A refused save has to leave the id at -1 and
// the table at one row.
TEST_P(tester_triple_test, same_triple_is_refused) {
  torque_tester first = sample_tester();
  first.save(db);
  const tester_case& c = the_case();
  torque_tester second = sample_tester(c.serial, c.cal, c.next);
  testing::internal::CaptureStderr();
  if (c.accepted) {
    second.save(db);
    EXPECT_GT(second.id, first.id);
    EXPECT_EQ(count("torque_tester"), 2);
  } else {
    try {
      second.save(db);
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(),
                   "torque_tester::save torque_tester with given serial and next_calibration_date already exists");
    }
    EXPECT_EQ(second.id, -1);
    EXPECT_EQ(count("torque_tester"), 1);
  }
  // Checked for both outcomes: an accepted save has nothing to report, and a refused one speaks
  // only through its exception.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

INSTANTIATE_TEST_SUITE_P(triples, tester_triple_test,
                         cases_on_both_backends<tester_case>({{"WZK-123", "2021-01-15", "2022-01-15", false},
                                                              {"WZK-124", "2021-01-15", "2022-01-15", true},
                                                              {"WZK-123", "2021-06-15", "2022-01-15", true},
                                                              {"WZK-123", "2021-01-15", "2022-06-15", true}}),
                         named_cases<tester_case>([](const tester_case& c) {
                           return std::string(c.serial) + " " + c.cal + " " + c.next;
                         }));

// The two devices differ only in their serial number. The last call swaps the two dates and has to
// give -1, the answer for "no such device", which shows that each date is compared with its own
// column.
TEST_P(records_test, find_torque_tester_by_triple) {
  torque_tester a = sample_tester();
  a.save(db);
  torque_tester b = sample_tester("WZK-999");
  b.save(db);
  EXPECT_EQ(torque_tester::search_serial_and_next_cal_date(db, "WZK-999", "2021-01-15", "2022-01-15"), b.id);
  EXPECT_EQ(torque_tester::search_serial_and_next_cal_date(db, "WZK-123", "2021-01-15", "2022-01-15"), a.id);
  EXPECT_EQ(torque_tester::search_serial_and_next_cal_date(db, "WZK-123", "2022-01-15", "2021-01-15"), -1);
}

TEST_P(records_test, two_stored_devices_with_one_triple_make_the_find_throw) {
  // Inserted by plain SQL because save would refuse the second row. With two matches there is no
  // single key to return, so the search throws instead of picking one.
  exec("INSERT INTO torque_tester (serial_number, calibration_date, next_calibration_date) VALUES "
       "('X', 'c', 'n'), ('X', 'c', 'n');");
  try {
    torque_tester::search_serial_and_next_cal_date(db, "X", "c", "n");
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(),
                 "torque_tester::search_serial_and_next_cal_date more than one torqe_tester with given serial "
                 "and next_cal_date");
  }
}

TEST_P(records_test, failed_insert_reports_the_step_and_keeps_the_id) {
  // The trigger makes the insert fail while the statement runs, after it was prepared without
  // trouble. records_without_tables covers the other case, where the table itself is missing.
  add_refusing_trigger("refuse", "INSERT", "test_person", "", "refused");
  test_person p = sample_person();
  testing::internal::CaptureStderr();
  try {
    p.save(db);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(e.what(), "saving the operator in " + db->name() + ": " + refusal_text("refused"));
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // The id is set only after a successful insert, so -1 still tells the caller that the record is
  // not stored.
  EXPECT_EQ(p.id, -1);
}

// A database without the station's tables (one that is no station
// database), which opening as a station would have refused.
using records_without_tables = bare_database_test;

// The loads, the search for a device and the inserts throw what the station
// was doing and the database's words, once. SQLite finds the missing table
// when it prepares the statement, the server when it first runs it: the
// message is the same.
TEST_P(records_without_tables, loads_searches_and_inserts_throw) {
  // Builds the database's half of the message for a missing table. The half in front of it is the
  // same on both backends, which is what the checks below compare.
  const auto no_table = [&](const char* table) {
    return on_sqlite() ? std::string("no such table: ") + table + " (SQLite code 1)"
                       : std::string("relation \"") + table + "\" does not exist (SQLSTATE 42P01)";
  };
  test_object t = sample_tool();
  testing::internal::CaptureStderr();
  try {
    t.load_with_id(db, 1);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(e.what(), "loading tool 1 in " + db->name() + ": " + no_table("test_object"));
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // The failed load must leave the sample values in place. The same record is saved further down,
  // where the insert has to fail on the missing table too.
  expect_same(t, sample_tool());

  // Not finding the device is no "there is none": a run must not be stored
  // under a second row of the same torque tester.
  try {
    // A failed search has to throw because -1 already means that there is no such device. The
    // first two arguments, serial number "a" and calibration date "b", come back in the message.
    torque_tester::search_serial_and_next_cal_date(db, "a", "b", "c");
    ADD_FAILURE() << "a search that failed found nothing";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(e.what(), "looking for torque tester a calibrated b in " + db->name() + ": " + no_table("torque_tester"));
  }

  testing::internal::CaptureStderr();
  try {
    t.save(db);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(e.what(), "saving the tool in " + db->name() + ": " + no_table("test_object"));
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

INSTANTIATE_TEST_SUITE_P(backends, records_without_tables, both_backends(), backend_name);

}  // namespace
