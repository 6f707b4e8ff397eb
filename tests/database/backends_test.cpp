// The record layer on both backends: every case runs once on a real SQLite
// file and once on a real PostgreSQL server, and must give the same result.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "due_queries.h"
#include "queries.h"
#include "records.h"
#include "run_queries.h"
#include "sample_runs.h"
#include "station_db_fixture.h"

namespace {

using backend_test = dbtest::station_db_test;
using dbtest::backend_name;
using dbtest::both_backends;

// Texts and numbers that a careless text or number conversion changes.
test_person awkward_person() {
  test_person p;
  // The apostrophe would end an SQL literal if the text were pasted in unescaped, and % and _ are
  // wildcards in a pattern. The search for "*100%*" further down needs "100%" to stay in this
  // name.
  p.name = "Zoë O'Brien \"Schraubi\" \\ 100% _x_";
  // An empty text must come back as an empty text. The search over supervisors further down also
  // counts on this person being found by it.
  p.supervisor = "";
  // Written with 15 significant digits this would come back as 0.3, a different double, and the
  // exact comparison in expect_same would fail.
  p.uncertainty = 0.1 + 0.2;  // 0.30000000000000004
  return p;
}

test_object awkward_tool() {
  test_object t = test_support::tool("II", "A", 0, 20, 100);
  // Fixed notation with a few decimals would turn this into 0.
  t.lever_length = 1e-300;
  // Seventeen significant digits: a conversion that keeps six would give 123457.
  t.resolution = 123456.78901234567;
  t.attachments = "Knarre 1/2\", Einsatz ∅ 13 mm";
  t.peak_trigger2_factor = 2.0 / 3.0;
  return t;
}

// Compares the numbers with EXPECT_EQ, not with a tolerance, so a change in the last bit on the
// way through the database fails the test.
void expect_same(const test_person& a, const test_person& b) {
  EXPECT_EQ(a.id, b.id);
  EXPECT_EQ(a.name, b.name);
  EXPECT_EQ(a.supervisor, b.supervisor);
  EXPECT_EQ(a.uncertainty, b.uncertainty);
}

// The uncertainty is compared as a number as well, so that this check does not depend on how
// record_text writes it.
void expect_same(const torque_tester& a, const torque_tester& b) {
  EXPECT_EQ(record_text(a), record_text(b));
  EXPECT_EQ(a.uncertainty_of_measurement, b.uncertainty_of_measurement);
}

TEST_P(backend_test, records_come_back_as_they_were_stored_each_with_its_own_id) {
  test_person p = awkward_person();
  p.save(db);
  // The same contents a second time: persons are not merged, so this save must make a row with a
  // key of its own.
  test_person p2 = awkward_person();
  p2.save(db);
  EXPECT_GT(p.id, 0);
  EXPECT_NE(p.id, p2.id);
  test_person lp;
  lp.load_with_id(db, p.id);
  expect_same(lp, p);

  test_object t = awkward_tool();
  t.save(db);
  test_object lt;
  lt.load_with_id(db, t.id);
  // The fields with awkward values are compared one by one after this, so their exactness does not
  // hang on how equal() compares them.
  EXPECT_TRUE(lt.equal(t));
  EXPECT_EQ(lt.lever_length, t.lever_length);
  EXPECT_EQ(lt.resolution, t.resolution);
  EXPECT_EQ(lt.peak_trigger2_factor, t.peak_trigger2_factor);
  EXPECT_EQ(lt.attachments, t.attachments);

  torque_tester d = test_support::device_record();
  d.save(db);
  torque_tester ld;
  ld.load_with_id(db, d.id);
  expect_same(ld, d);
}

TEST_P(backend_test, missing_keys_throw_and_leave_the_record_unchanged) {
  struct missing_case {
    int key;
    const char* table;
    const char* message;
  };
  // The database is fresh and nothing is saved here, so neither 0 nor 7 is the key of a row.
  for (const missing_case& c : {missing_case{0, "test_person", "No test_person with given id"},
                                missing_case{7, "test_object", "No test_object with given id"},
                                missing_case{7, "torque_tester", "No torque_tester with given id"},
                                missing_case{7, "measurement", "No measurement with given id"}}) {
    // A std::string, so that the comparisons below compare the text and not pointers. Exactly one
    // of the four loads runs for each case.
    const std::string table = c.table;
    try {
      if (table == "test_person") test_person().load_with_id(db, c.key);
      if (table == "test_object") test_object().load_with_id(db, c.key);
      if (table == "torque_tester") torque_tester().load_with_id(db, c.key);
      if (table == "measurement") measurement().load_with_id(db, c.key);
      // Reached only if the load returned. ADD_FAILURE records the failure without throwing, so
      // the handler below does not swallow it.
      ADD_FAILURE() << table << ": no error";
    } catch (const std::runtime_error& e) {
      // The key is added to the message, for example "No test_object with given id 7".
      EXPECT_EQ(std::string(e.what()), std::string(c.message) + " " + std::to_string(c.key));
    }
  }
}

TEST_P(backend_test, a_torque_tester_is_one_row_per_serial_and_calibration_dates) {
  torque_tester d = test_support::device_record();
  d.save(db);
  torque_tester same = test_support::device_record();
  // The same serial number and the same two dates as the stored row: the save must throw, and the
  // count below shows that no second row was added.
  EXPECT_THROW(same.save(db), std::runtime_error);
  EXPECT_EQ(count("torque_tester"), 1);
  torque_tester recalibrated = test_support::device_record();
  // One changed date is enough to make it another row, and the search below must then return the
  // new row's id, not the first one's. Where nothing matches, the search gives -1 instead of
  // throwing.
  recalibrated.next_calibration_date = "2026-06-30";
  recalibrated.save(db);
  EXPECT_EQ(torque_tester::search_serial_and_next_cal_date(db, d.serial_number, d.calibration_date,
                                                           "2026-06-30"),
            recalibrated.id);
  EXPECT_EQ(torque_tester::search_serial_and_next_cal_date(db, "none", "", ""), -1);
}

// A run with its records stored first (ids 0 are stored by the run save).
void fill_run(measurement& m, const std::string& start) {
  m.tp = test_support::operator_record();
  m.tp.id = 0;
  m.to = test_support::tool("I", "A", 1, 10, 50);
  m.to.id = 0;
  m.tt = test_support::device_record();
  // Two runs with the same start would still get the same serial number and dates, which the table
  // refuses as a second row. Tests that store such runs therefore copy the tt of a stored run.
  m.tt.serial_number += "-" + start;  // a device row per run
  m.tt.id = 0;
  // The due queries pick runs by this text, so a test that wants a run left out of them has to
  // change it after this call.
  m.norm = "ISO6789";
  m.start_time = start;
  // The first 11 characters are the date and the space after it: "2024-05-02 10:00:00" gives
  // "2024-05-02 23:59:59". Runs of one day therefore share their end time unless the test sets
  // another.
  m.end_time = start.substr(0, 11) + "23:59:59";
  m.raw_data_filename = "logfiles/" + start + ".log";
  m.temperature = 21.5;
  m.humidity = 45.25;
}

TEST_P(backend_test, a_run_comes_back_with_its_values_in_time_then_insertion_order) {
  measurement m;
  fill_run(m, "2024-05-02 10:00:00");
  // Added as B, A, C and expected back as A, B, C: A has the earliest second, and B stays before C
  // because it was added first.
  m.add_measurement_item("2024-05-02 10:00:02", 10, 10.01, 0.1);   // B
  m.add_measurement_item("2024-05-02 10:00:01", 10, 9.99, 0.2);    // A
  m.add_measurement_item("2024-05-02 10:00:02", 30, 30.0 / 7, -1);  // C, same second as B
  m.save(db);
  EXPECT_GT(m.tp.id, 0) << "the operator is stored first";
  EXPECT_EQ(count("measurement_item"), 3);

  measurement back;
  back.load_with_id(db, m.id);
  EXPECT_EQ(back.tp.id, m.tp.id);
  EXPECT_EQ(back.to.id, m.to.id);
  EXPECT_EQ(back.tt.id, m.tt.id);
  EXPECT_EQ(back.start_time, m.start_time);
  EXPECT_EQ(back.end_time, m.end_time);
  EXPECT_EQ(back.raw_data_filename, m.raw_data_filename);
  EXPECT_EQ(back.temperature, 21.5);
  EXPECT_EQ(back.humidity, 45.25);
  ASSERT_EQ(back.measurement_items.size(), 3u);
  // The indicated values tell the items apart: 9.99 is A, 10.01 is B and 30.0 / 7 is C. The last
  // has no short decimal form, so it also checks that the value comes back exactly.
  EXPECT_EQ(back.measurement_items[0]->indicated_value, 9.99);
  EXPECT_EQ(back.measurement_items[1]->indicated_value, 10.01);
  EXPECT_EQ(back.measurement_items[2]->indicated_value, 30.0 / 7);
  EXPECT_EQ(back.measurement_items[2]->rise_time, -1);

  // A run without items is valid: it is stored, and loading it gives an empty list, not an error.
  measurement empty;
  fill_run(empty, "2024-05-03 10:00:00");
  empty.save(db);
  EXPECT_NE(empty.id, m.id);
  measurement empty_back;
  empty_back.load_with_id(db, empty.id);
  EXPECT_TRUE(empty_back.measurement_items.empty());
}

// A run that refers to a tool no row has is refused by the reference check;
// nothing of it stays, no transaction stays open, and the next save works.
TEST_P(backend_test, a_refused_run_leaves_nothing_behind) {
  measurement stored;
  fill_run(stored, "2024-05-02 10:00:00");
  stored.save(db);
  measurement refused;
  fill_run(refused, "2024-05-02 11:00:00");
  // Operator, device and tool are taken from the stored run so that their references hold. Only
  // the tool's id is then changed to 999, which leaves one reason for the refusal.
  refused.tp = stored.tp;
  refused.tt = stored.tt;
  refused.to = stored.to;
  refused.to.id = 999;
  refused.add_measurement_item("2024-05-02 11:00:01", 10, 10, -1);
  ::testing::internal::CaptureStderr();
  try {
    refused.save(db);
    ADD_FAILURE() << "a run of a tool that is not there was stored";
  } catch (const std::runtime_error& e) {
    // What the station did, on which database, and the database's words.
    EXPECT_EQ(std::string(e.what()).rfind("saving the run in " + db->name() + ": ", 0), 0u) << e.what();
    // SQLite's words are compared in full, while on PostgreSQL only the SQLSTATE is looked for, so
    // the server's wording does not matter.
    EXPECT_NE(std::string(e.what()).find(per_backend("FOREIGN KEY constraint failed (SQLite code 787)", "(SQLSTATE 23503)")),
              std::string::npos)
        << e.what();
  }
  // Said once, by whoever catches it.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  // The object must not keep the key of a row that was rolled back.
  EXPECT_EQ(refused.id, -1);
  EXPECT_FALSE(db->in_transaction());
  EXPECT_EQ(count("measurement"), 1);
  // The stored run has no items, so even one row here would be left over from the refused run.
  EXPECT_EQ(count("measurement_item"), 0);

  // Saved on the same connection, which shows that the refusal left it usable.
  measurement next;
  fill_run(next, "2024-05-02 12:00:00");
  next.add_measurement_item("2024-05-02 12:00:01", 10, 10, -1);
  next.save(db);
  EXPECT_EQ(count("measurement_item"), 1);
}

// Keeps the order of the records, so comparing the result checks the order of a search as well as
// what it found.
std::vector<int> ids_of(const std::vector<test_object>& v) {
  std::vector<int> ids;
  for (const auto& t : v) ids.push_back(t.id);
  return ids;
}

TEST_P(backend_test, searches_read_wildcards_and_literal_percent_and_underscore_the_same) {
  // ids 1..6 in this order; tool 5 is retired.
  const char* serials[] = {"AB-100%", "ab-1000", "AB_2", "ABX2", "AB-100% retired", "Äb-3"};
  for (const char* s : serials) {
    test_object t = test_support::tool("I", "A", 1, 10, 50);
    t.serial_number = s;
    // The number holds the serial, as in "EQ AB_2", so the search by equipment number below can
    // tell the tools apart by their serials.
    t.equipment_number = std::string("EQ ") + s;
    t.save(db);
  }
  // Tool 5 is the only one with the serial "AB-100% retired", so the last case finds nothing, and
  // "*" leaves out 5.
  set_test_object_active(db, 5, false);
  struct search_case {
    const char* typed;  // what the operator types, before subst_wildcards
    std::vector<int> ids;
  };
  const search_case cases[] = {
      {"*", {1, 2, 3, 4, 6}},
      {"ab-100%", {1}},      // a typed % is a percent sign; ASCII letters in any case
      {"AB-100*", {1, 2}},
      {"AB_2", {3}},         // a typed _ is an underscore
      {"AB?2", {3, 4}},
      {"äb-3", {}},          // letters beyond ASCII keep their case, as in SQLite
      {"Äb-3", {6}},
      {"AB-100% retired", {}},
  };
  for (const search_case& c : cases) {
    std::vector<test_object> found;
    search_test_objects(db, SERIAL, subst_wildcards(c.typed), found);
    EXPECT_EQ(ids_of(found), c.ids) << c.typed;
  }
  std::vector<test_object> by_number;
  // Lower-case "eq" matches "EQ", and the star covers what lies before the final 2: "EQ AB_2" and
  // "EQ ABX2" fit, so tools 3 and 4 are found.
  search_test_objects(db, EQUIPMENTNR, subst_wildcards("eq *2"), by_number);
  EXPECT_EQ(ids_of(by_number), (std::vector<int>{3, 4}));

  test_person a = awkward_person();
  a.save(db);
  test_person b = test_support::operator_record();
  b.save(db);
  std::vector<test_person> people;
  search_test_persons(db, NAME, subst_wildcards("*100%*"), people);
  ASSERT_EQ(people.size(), 1u);
  EXPECT_EQ(people[0].name, a.name);
  people.clear();
  // Passed without subst_wildcards, so % is a wildcard here and not a percent sign. It must also
  // match the empty supervisor of the first person, which makes two.
  search_test_persons(db, SUPERVISOR, "%", people);
  EXPECT_EQ(people.size(), 2u);
}

TEST_P(backend_test, retiring_and_finding_neighbours_of_tools) {
  for (int i = 0; i < 4; ++i) {
    test_object t = test_support::tool("I", "A", 1, 10, 50);
    // On the fresh database the tools get the ids 1 to 4, so PM-3 is tool 3. The ids below rely on
    // that.
    t.equipment_number = "PM-" + std::to_string(i + 1);
    t.save(db);
  }
  set_test_object_active(db, 2, false);
  set_test_object_equipment_number(db, 2, "PM-2 retired");
  EXPECT_FALSE(get_test_object_active(db, 2));
  EXPECT_TRUE(get_test_object_active(db, 3));
  // An unknown id is an error and must not be read as a retired tool.
  EXPECT_THROW(get_test_object_active(db, 99), std::runtime_error);
  test_object retired;
  retired.load_with_id(db, 2);
  EXPECT_EQ(retired.equipment_number, "PM-2 retired");
  // Tools 1 and 3 are equally far from the retired tool 2.
  EXPECT_EQ(search_active_adjacent_test_object(db, 2), 1) << "the tie goes to the first met";
  // The last argument is a record to leave out: 0 leaves out none and finds tool 3, while 3 leaves
  // out the one match and gives 0.
  EXPECT_EQ(active_test_object_with_equipment_number(db, "PM-3", 0), 3);
  EXPECT_EQ(active_test_object_with_equipment_number(db, "PM-3", 3), 0);
  EXPECT_EQ(active_test_object_with_equipment_number(db, "PM-2", 0), 0);

  EXPECT_FALSE(test_object_has_measurement(db, 3));
  measurement m;
  fill_run(m, "2024-05-02 10:00:00");
  // Loads the stored tool with its id in place of the one from fill_run, whose id 0 would make the
  // save store a new tool and leave tool 3 without a run.
  m.to.load_with_id(db, 3);
  m.save(db);
  EXPECT_TRUE(test_object_has_measurement(db, 3));
}

TEST_P(backend_test, a_failed_transaction_stores_none_of_its_work) {
  test_object t = test_support::tool("I", "A", 1, 10, 50);
  t.save(db);
  EXPECT_THROW(in_one_transaction(
                   db,
                   [&] {
                     // The change is made before the throw, so there is something to roll back.
                     // Reading the flag as still true afterwards proves that it was.
                     set_test_object_active(db, t.id, false);
                     throw std::runtime_error("stop");
                   },
                   "test"),
               std::runtime_error);
  EXPECT_FALSE(db->in_transaction());
  EXPECT_TRUE(get_test_object_active(db, t.id));
  // The same change without the throw must last, which shows that the flag stayed true above
  // because of the rollback.
  in_one_transaction(db, [&] { set_test_object_active(db, t.id, false); }, "test");
  EXPECT_FALSE(get_test_object_active(db, t.id));
}

TEST_P(backend_test, listings_and_due_queries_see_the_runs_in_the_same_order) {
  measurement first;
  fill_run(first, "2024-05-01 08:00:00");
  first.add_measurement_item("2024-05-01 08:00:01", 10, 10.5, -1);
  first.save(db);
  measurement second;
  fill_run(second, "2024-05-03 08:00:00");
  // Copied after first was saved, so it carries the stored id and both runs belong to one tool
  // record.
  second.to = first.to;
  // A text that goes on after "ISO6789" still counts: the due queries below must return this run.
  // "quick-check" does not count.
  second.norm = "ISO6789 with repeats";
  second.save(db);
  measurement quick;
  fill_run(quick, "2024-05-04 08:00:00");
  quick.norm = "quick-check";
  quick.save(db);

  std::vector<int> listed;
  for_each_stored_run(db, 0, [&](const measurement& m, const std::string& unreadable) {
    EXPECT_EQ(unreadable, "");
    listed.push_back(m.id);
    if (m.id == first.id) {
      // ASSERT_EQ leaves only this callback when it fails, not the test, but it keeps the next
      // line from reading an item that is not there.
      ASSERT_EQ(m.measurement_items.size(), 1u);
      EXPECT_EQ(m.measurement_items[0]->indicated_value, 10.5);
      EXPECT_EQ(m.to.serial_number, first.to.serial_number);
    }
  });
  EXPECT_EQ(listed, (std::vector<int>{first.id, second.id, quick.id}));
  listed.clear();
  // The second argument selects the runs of one tool record, while the 0 above selects all runs.
  for_each_stored_run(db, first.to.id, [&](const measurement& m, const std::string&) { listed.push_back(m.id); });
  EXPECT_EQ(listed, (std::vector<int>{first.id, second.id}));
  listed.clear();
  // The ids are given out of order and 999 has no run: the result keeps the order of the listing
  // and skips the unknown id.
  for_each_stored_run_with_ids(db, {quick.id, first.id, 999},
                               [&](const measurement& m, const std::string&) { listed.push_back(m.id); });
  EXPECT_EQ(listed, (std::vector<int>{first.id, quick.id}));
  EXPECT_EQ(find_stored_run(db, second), second.id);
  measurement other;
  fill_run(other, second.start_time);
  other.to = second.to;
  other.tp = second.tp;
  // Start time, tool and operator are those of second, but with this end time the run must not be
  // taken for it, so the answer is 0.
  other.end_time = "2099-01-01 00:00:00";
  EXPECT_EQ(find_stored_run(db, other), 0);

  EXPECT_EQ(ISO6789_runs_of_records_newest_first(db, {first.to.id, quick.to.id}),
            (std::vector<int>{second.id, first.id}));
  const due_run_scan scan = scan_runs_for_due_list(db);
  ASSERT_EQ(scan.latest_ISO6789_run_of_record.size(), 1u);
  EXPECT_EQ(scan.latest_ISO6789_run_of_record[0].tool_record_id, first.to.id);
  EXPECT_EQ(scan.latest_ISO6789_run_of_record[0].key.run_id, second.id);
  // Quick checks count here although they are left out of the ISO6789 results: the newest run is
  // quick, so its device is the answer.
  EXPECT_EQ(scan.torque_tester_of_latest_run, quick.tt.id);
  EXPECT_EQ(latest_torque_tester_id(db), quick.tt.id);
  std::vector<int> active;
  for (const loaded_record<test_object>& t : active_test_objects(db)) {
    EXPECT_EQ(t.unreadable, "");
    active.push_back(t.record.id);
  }
  EXPECT_EQ(active, (std::vector<int>{first.to.id, quick.to.id}));
}

// The due list finds each tool's latest run in one pass without sorting:
// its order must be the one the database's own "ORDER BY end_time DESC, id
// DESC" gives, with no end time, texts that are prefixes of others, equal
// times and bytes beyond ASCII; on SQLite also blobs, which a foreign
// program can leave in the column (its numbers become texts there).
TEST_P(backend_test, the_pass_over_the_runs_orders_end_times_as_the_database_does) {
  std::vector<std::string> end_times = {  // as SQL literals
      "'2024-05-03 08:00:00'", "NULL", "'2024-05-03 08:00:00.5'", "'2024-05-03 08:00:0'", "'2024-05-03 08:00:00'",
      "'2024-12-01 00:00:00'", "'Zoë'", "'Zoe'", "NULL", "''", "'2024-05-03 08:00:00'"};
  // These literals are for SQLite alone, whose columns can hold values of another type than the
  // declared one.
  if (on_sqlite())
    end_times.insert(end_times.end(), {"3", "2.5", "-1", "3.0", "1e300", "X'00ff'", "X''", "X'00'", "'3'"});
  // Stored only to supply tool and device rows that the runs below share, so that they all compete
  // to be the latest run of one tool. It is deleted before the comparison.
  measurement base;
  fill_run(base, "2024-05-01 08:00:00");
  base.save(db);
  std::vector<int> ids;
  for (const std::string& end : end_times) {
    measurement m;
    fill_run(m, "2024-05-01 08:00:00");
    m.to = base.to;
    m.tt = base.tt;
    m.save(db);
    // The literal goes in by SQL because the save writes the text from fill_run, while NULL and
    // blobs have to reach the column as they are.
    ASSERT_TRUE(db->exec("UPDATE measurement SET end_time = " + end + " WHERE id = " + std::to_string(m.id)))
        << db->error_message();
    ids.push_back(m.id);
  }
  ASSERT_TRUE(db->exec("DELETE FROM measurement_item WHERE measurement = " + std::to_string(base.id)));
  ASSERT_TRUE(db->exec("DELETE FROM measurement WHERE id = " + std::to_string(base.id)));

  // Taking the latest run away one at a time walks the whole order.
  const std::vector<int> newest_first = ISO6789_runs_of_records_newest_first(db, {base.to.id});
  ASSERT_EQ(newest_first.size(), end_times.size());
  // Each round checks the latest run and then deletes it, so the next id in the list becomes the
  // latest. Items are deleted before their run because they refer to it.
  for (int expected : newest_first) {
    const due_run_scan scan = scan_runs_for_due_list(db);
    ASSERT_EQ(scan.latest_ISO6789_run_of_record.size(), 1u);
    EXPECT_EQ(scan.latest_ISO6789_run_of_record[0].key.run_id, expected);
    ASSERT_TRUE(db->exec("DELETE FROM measurement_item WHERE measurement = " + std::to_string(expected)));
    ASSERT_TRUE(db->exec("DELETE FROM measurement WHERE id = " + std::to_string(expected)));
  }
  EXPECT_TRUE(scan_runs_for_due_list(db).latest_ISO6789_run_of_record.empty());
}

TEST_P(backend_test, equipment_numbers_are_matched_by_prefix_without_wildcards) {
  for (const char* number : {"EQ_1", "EQ_10 retired", "EQX1", "EQ%1"}) {
    test_object t = test_support::tool("I", "A", 1, 10, 50);
    t.equipment_number = number;
    t.save(db);
  }
  // Read as a pattern, "EQ_1" would also match "EQX1" and "EQ%1", since _ stands for any one
  // character. As a plain prefix it fits two of the four.
  const std::vector<numbered_record> found = tool_record_numbers_starting_with(db, "EQ_1");
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].number, "EQ_1");
  EXPECT_EQ(found[1].number, "EQ_10 retired");
  EXPECT_EQ(tool_record_numbers(db).size(), 4u);
}

// Reopening finds the tables the first opening created and keeps the rows.
TEST_P(backend_test, a_second_opening_keeps_tables_and_rows) {
  test_person p = test_support::operator_record();
  p.save(db);
  // The first connection is still open, so the person is read back through a second one, which
  // sees the row only if the save was committed.
  station_database again(open_station_database(setting));
  test_person back;
  back.load_with_id(again.get(), p.id);
  EXPECT_EQ(back.name, p.name);
  station_database reader(open_station_database_read_only(setting));
  std::vector<test_person> all;
  search_test_persons(reader.get(), NAME, "%", all);
  EXPECT_EQ(all.size(), 1u);
}

// Without this no TEST_P above would run.
INSTANTIATE_TEST_SUITE_P(backends, backend_test, both_backends(), backend_name);

}  // namespace
