// Listing the stored runs in a few set-based queries: every run gets
// exactly the values and records a run load gives it, runs whose records
// cannot be read are passed with the reason, and finding a stored run. On an
// SQLite file and on the test's PostgreSQL server.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records.h"
#include "run_queries.h"
#include "station_db_fixture.h"

using namespace dbtest;

namespace {

struct listed {
  int id, tool, person, tester;
  std::string norm;
  std::vector<std::string> values;  // "ts nominal indicated rise"
  std::string unreadable;
};

std::string value_text(const measurement_item& i) {
  return i.ts + " " + std::to_string(i.nominal_value) + " " + std::to_string(i.indicated_value) + " " +
         std::to_string(i.rise_time);
}

std::vector<listed> list(db_connection* db, int tool) {
  std::vector<listed> out;
  for_each_stored_run(db, tool, [&](const measurement& m, const std::string& unreadable) {
    listed l{m.id, m.to.id, m.tp.id, m.tt.id, m.norm, {}, unreadable};
    for (const auto& item : m.measurement_items) l.values.push_back(value_text(*item));
    out.push_back(l);
  });
  return out;
}

// A listed run holds what its own load gives it: records, values, or the
// reason it cannot be read.
void expect_as_its_load(db_connection* db, const listed& l) {
  SCOPED_TRACE("run " + std::to_string(l.id));
  measurement loaded;
  std::string load_error;
  try {
    loaded.load_with_id(db, l.id);
  } catch (const std::exception& e) {
    load_error = e.what();
  }
  EXPECT_EQ(l.unreadable, load_error);
  EXPECT_EQ(l.norm, loaded.norm);
  EXPECT_EQ(l.tool, loaded.to.id);
  EXPECT_EQ(l.person, loaded.tp.id);
  EXPECT_EQ(l.tester, loaded.tt.id);
  std::vector<std::string> values;
  for (const auto& item : loaded.measurement_items) values.push_back(value_text(*item));
  EXPECT_EQ(l.values, values);
}

class run_listing : public station_db_test {
protected:
  void SetUp() override {
    station_db_test::SetUp();
    // Rows as another program may have left them, without reference checks.
    other_program_writes(
         "INSERT INTO test_person (id, name, supervisor, uncertainty) VALUES (1, 'A', 'B', 0.01), (2, 'C', 'D', 0.02);"
         "INSERT INTO torque_tester (id, serial_number, manufacturer, model, next_calibration_date, calibration_date, "
         "calibration_number, max_torque, resolution, uncertainty_of_measurement) "
         "VALUES (1, 'S', 'M', 'X', '2027-01-01', '2026-01-01', 'K', 300, 0.01, 0.002);"
         "INSERT INTO test_object (id, active, equipment_number, serial_number, manufacturer, model, DIN_type, "
         "DIN_class, dir_of_rotation, lever_length, min_torque, max_torque, resolution, attachments, accuracy, "
         "peak_trigger2_factor) VALUES (1, 1, 'E1', 'S1', 'M', 'X', 'I', 'A', 1, 0.3, 10, 60, 0.5, '', 0, 0),"
         "(2, 1, 'E2', 'S2', 'M', 'X', 'II', 'B', 1, 0.3, 25, 25, 0.5, '', 0, 0),"
         "(3, 1, 'E3', 'S3', 'M', 'X', NULL, 'A', 1, 0.3, 10, 60, 0.5, '', 0, 0);"
         "INSERT INTO measurement (id, norm, test_person_id, test_object_id, torque_tester_id, start_time, end_time, "
         "raw_data_filename, temperature, humidity) VALUES "
         "(1, 'ISO6789', 1, 1, 1, 's1', 'e1', 'r', 20, 40), (2, 'quick-check', 2, 2, 1, 's2', 'e2', 'r', 20, 40),"
         "(3, 'ISO6789', 1, 3, 1, 's3', 'e3', 'r', 20, 40), (4, 'ISO6789', 2, 1, 1, 's4', 'e4', 'r', 20, 40),"
         "(5, 'ISO6789', 1, 3, 1, 's5', 'e5', 'r', 20, 40), (6, 'ISO6789', 1, 1, 9, 's6', 'e6', 'r', 20, 40),"
         "(7, 'ISO6789', 1, 2, 1, 's7', 'e7', 'r', 20, 40);"
         // Inserted out of order, with equal times, values of no run and a value that is no number.
         "INSERT INTO measurement_item (id, ts, measurement, nominal_value, indicated_value, rise_time) VALUES "
         "(1, 't2', 4, 60, 61, -1), (2, 't1', 1, 12, 12.5, -1), (3, 't1', 2, 25, 25.1, 1),"
         "(4, 't1', 1, 36, 36.5, -1), (5, 't0', 1, 60, 59, -1), (6, 't1', NULL, 1, 1, 1),"
         "(7, 't1', 99, 1, 1, 1), (9, 't1', 3, 1, 1, 1), (10, 't1', 6, 1, 1, 1),"
         "(11, 't1', 7, 25, 25, 1), (13, 't3', 7, 25, 25, 1);");
    // SQLite keeps any value in any column: run keys that are a text and a
    // fraction, and a text for a number. The server's columns take none of
    // these; its number that is none is NaN.
    other_program_writes(per_backend(
        "INSERT INTO measurement_item (id, ts, measurement, nominal_value, indicated_value, rise_time) VALUES "
        "(8, 't1', 'x', 1, 1, 1), (12, 't2', 7, 25, 'abc', 1), (14, 't1', 2.5, 1, 1, 1);",
        "INSERT INTO measurement_item (id, ts, measurement, nominal_value, indicated_value, rise_time) VALUES "
        "(12, 't2', 7, 25, 'NaN', 1);"));
  }
};
INSTANTIATE_TEST_SUITE_P(backends, run_listing, both_backends(), backend_name);

}  // namespace

TEST_P(run_listing, EveryRunWithTheValuesAndRecordsARunLoadGivesIt) {
  const std::vector<listed> runs = list(db, 0);
  ASSERT_EQ(runs.size(), 7u);
  for (const listed& l : runs) {
    expect_as_its_load(db, l);
  }
  // The cases the data holds, said once more in plain terms.
  EXPECT_EQ(runs[0].values.size(), 3u);  // t0 first, then the two t1 values by id
  EXPECT_EQ(runs[0].values[0].rfind("t0 60", 0), 0u);
  EXPECT_EQ(runs[0].values[1].rfind("t1 12", 0), 0u);
  EXPECT_EQ(runs[1].values.size(), 1u);  // on SQLite the value keyed 2.5 belongs to no run
  EXPECT_EQ(runs[2].unreadable, "test_object 3: column DIN_type is NULL");
  EXPECT_EQ(runs[4].unreadable, runs[2].unreadable);  // the tool is read once, its reason given to both runs
  EXPECT_EQ(runs[5].unreadable, "No torque_tester with given id 9");
  EXPECT_EQ(runs[5].tool, 1);  // read before the torque tester failed
  EXPECT_EQ(runs[6].unreadable,
            "measurement_item 2 of measurement 7: column indicated_value " +
                per_backend("holds the text 'abc', not a number", "holds nan, not a finite number"));
  EXPECT_TRUE(runs[6].values.empty());  // never judged on the values left
}

// The listing reads runs a few hundred at a time and reuses one run object
// and its values from run to run: nothing of one run may show in the next,
// across the chunks too. Every run is compared with its own load.
TEST_P(run_listing, ALongListingGivesEveryRunWhatItsLoadGivesIt) {
  other_program_writes(
       "WITH RECURSIVE n(i) AS (SELECT 8 UNION ALL SELECT i + 1 FROM n WHERE i < 1307) "
       "INSERT INTO measurement (id, norm, test_person_id, test_object_id, torque_tester_id, start_time, end_time, "
       "raw_data_filename, temperature, humidity) "
       // Tools 1 and 2 read, 3 not; operator 2 or 1; every 97th run names no torque tester that exists.
       "SELECT i, CASE WHEN i % 5 = 0 THEN 'quick-check' ELSE 'ISO6789' END, 1 + i % 2, 1 + i % 3, "
       "CASE WHEN i % 97 = 0 THEN 9 ELSE 1 END, 's' || i, 'e' || i, 'raw' || i, 20 + i % 3, 40 FROM n;"
       // From none to four values a run, with times long enough to need memory of their own.
       "WITH RECURSIVE v(k) AS (SELECT 0 UNION ALL SELECT k + 1 FROM v WHERE k < 5199) "
       "INSERT INTO measurement_item (ts, measurement, nominal_value, indicated_value, rise_time) "
       "SELECT '2026-12-16 10:00:' || CASE WHEN k % 60 < 10 THEN '0' ELSE '' END || (k % 60) || ' value ' || k, "
       "8 + k / 4, 10 + k % 4, "
       "10.5 + k % 4, -1 FROM v WHERE k % 4 < (8 + k / 4) % 5;");
  const std::vector<listed> runs = list(db, 0);
  ASSERT_EQ(runs.size(), 1307u);
  int with_values = 0, unreadable = 0;
  for (const listed& l : runs) {
    expect_as_its_load(db, l);
    if (HasFailure()) return;  // one run's differences, not a thousand
    with_values += !l.values.empty();
    unreadable += !l.unreadable.empty();
  }
  // The data holds what the comparison is about.
  EXPECT_GT(with_values, 500);
  EXPECT_GT(unreadable, 400);
  EXPECT_LT(unreadable, 1000);
}

TEST_P(run_listing, OnlyTheRunsOfOneTool) {
  const struct {
    int tool;
    std::vector<int> ids;
  } cases[] = {{1, {1, 4, 6}}, {2, {2, 7}}, {42, {}}};
  for (const auto& c : cases) {
    std::vector<int> ids;
    for (const listed& l : list(db, c.tool)) {
      ids.push_back(l.id);
      EXPECT_EQ(l.tool, c.tool);
    }
    EXPECT_EQ(ids, c.ids) << "tool " << c.tool;
  }
  const std::vector<listed> of_tool_1 = list(db, 1);
  EXPECT_EQ(of_tool_1[1].values, std::vector<std::string>{value_text(measurement_item("t2", 60, 61, -1))});
}

TEST_P(run_listing, DatabaseFailuresEndTheListing) {
  exec("DROP INDEX measurement_item_by_run; ALTER TABLE measurement_item RENAME TO gone;");
  try {
    list(db, 0);
    FAIL() << "a listing without values went through";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(e.what(), "listing the runs in " + db->name() + ": " +
                            per_backend("no such table: measurement_item (SQLite code 1)",
                                        "relation \"measurement_item\" does not exist (SQLSTATE 42P01)"));
  }
}

TEST_P(run_listing, FindsAStoredRunBySameToolOperatorAndTimes) {
  measurement m;
  m.to.id = 1;
  m.tp.id = 2;
  m.start_time = "s4";
  m.end_time = "e4";
  EXPECT_EQ(find_stored_run(db, m), 4);
  m.end_time = "e5";
  EXPECT_EQ(find_stored_run(db, m), 0);
}
