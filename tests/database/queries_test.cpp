// Searches, maintenance updates and yes/no queries over tools and operators,
// on an SQLite file and on the test's PostgreSQL server.
#include <gtest/gtest.h>

#include <stdexcept>

#include "pg_connection.h"
#include "queries.h"
#include "records.h"
#include "station_db_fixture.h"
#include "test_names.h"

using namespace dbtest;

namespace {

// Reduces the found records to their keys and keeps list order and duplicates, so one vector
// comparison checks which tools came back, how often and in what order.
std::vector<int> ids_of(const std::vector<test_object>& v) {
  std::vector<int> ids;
  for (const auto& r : v) ids.push_back(r.id);
  return ids;
}

std::vector<int> ids_of(const std::vector<test_person>& v) {
  std::vector<int> ids;
  for (const auto& r : v) ids.push_back(r.id);
  return ids;
}

TEST(subst_wildcards, translates_star_and_question_mark) {
  EXPECT_EQ(subst_wildcards("AB*12?"), "AB%12_");
  EXPECT_EQ(subst_wildcards("**??"), "%%__");
  EXPECT_EQ(subst_wildcards(""), "");
}

// In the C++ literals every backslash is doubled. The last input is the four characters C:\* and
// its backslash is escaped to two while the star still becomes a percent sign, which gives five
// characters.
TEST(subst_wildcards, escapes_what_like_would_read_as_a_wildcard) {
  EXPECT_EQ(subst_wildcards("EQ-7 100%_x"), "EQ-7 100\\%\\_x");
  EXPECT_EQ(subst_wildcards("C:\\*"), "C:\\\\%");
}

// Tools 1..6; 4 is retired; 6 has no serial number.
void insert_six_tools(db_connection* db) {
  // The rows are picked to tell near misses apart. Serials 1 and 2 differ in letter case, 4 and 5
  // have AB serials but are not stored as 1, and 6 has no serial yet can be found by its equipment
  // number, manufacturer and model.
  exec(db,
       "INSERT INTO test_object (id, active, equipment_number, serial_number, manufacturer, model, DIN_type, "
       "DIN_class, max_torque) VALUES "
       "(1, 1, 'EQ-1', 'AB-100', 'Gedore', 'Dremometer A', 'II', 'A', 100),"
       "(2, 1, 'EQ-2', 'ab-200', 'Stahlwille', 'Manoskop', 'II', 'B', 60),"
       "(3, 1, 'EQ-3', 'XY-100', 'Gedore', 'Dremometer B', 'I', 'C', 200),"
       "(4, 0, 'EQ-4(deleted on 2021-03-04 10:20:30)', 'AB-400', 'Gedore', 'Alt', 'II', 'A', 50),"
       "(5, 2, 'EQ-5', 'AB-5', 'Hazet', 'Torque', 'II', 'C', 25),"
       "(6, 1, 'EQ-6', NULL, 'Hazet', 'Ohne Nummer', 'I', 'A', 10);");
  complete_tool_rows(db);
}

// The ids of the active tools that the operator's input finds.
std::vector<int> found_tools(db_connection* db, test_object_search_field field, const std::string& user_input) {
  // The list has to start empty because search_test_objects appends to what it is given.
  std::vector<test_object> found;
  // The search takes a LIKE pattern, not the operator's input, so the input goes through
  // subst_wildcards first. Tests that pass a pattern such as "XY%" straight to the search skip
  // this step.
  search_test_objects(db, field, subst_wildcards(user_input), found);
  return ids_of(found);
}

// Gives each test the six tools on each backend. The base SetUp comes first because the insert
// works on the database it prepares.
class tool_search_test : public station_db_test {
protected:
  void SetUp() override {
    station_db_test::SetUp();
    insert_six_tools(db);
  }
  std::vector<int> search(test_object_search_field field, const std::string& user_input) {
    return found_tools(db, field, user_input);
  }
};
INSTANTIATE_TEST_SUITE_P(backends, tool_search_test, both_backends(), backend_name);

// One search and the keys it has to list. The keys are compared as a vector, so they must be
// written in ascending order, the order in which the search lists them.
struct tool_search_case {
  test_object_search_field field;
  const char* input;
  std::vector<int> ids;
};

// Supplies the readable part of a case's test name. MODEL has no label of its own and comes out
// through the default, so a new search field needs its own case here to avoid being named "model".
std::string field_name(test_object_search_field field) {
  switch (field) {
    case SERIAL: return "serial";
    case EQUIPMENTNR: return "equipment";
    case MANUFACTURER: return "manufacturer";
    default: return "model";
  }
}

// Loads the same six tools as tool_search_test, but its parameter carries a search case besides
// the backend, so each pattern runs as a test of its own.
class tool_search_cases : public station_db_case_test<tool_search_case> {
protected:
  void SetUp() override {
    station_db_case_test::SetUp();
    insert_six_tools(db);
  }
};

// A pattern has to cover the whole text: "AB-10" does not find AB-100, while "AB-?00" becomes
// "AB-_00" and finds AB-100 and, with case folded, ab-200. "*" on the serial leaves out tool 6,
// because NULL LIKE '%' is not true. "EQ-?" finds 6 but not 4 or 5, which are not stored as 1.
TEST_P(tool_search_cases, finds_the_active_matches) {
  const tool_search_case& c = the_case();
  EXPECT_EQ(found_tools(db, c.field, c.input), c.ids) << c.input;
}

// Active means stored as 1: a tool stored with 2 reads as active when
// loaded but is not listed by the searches ("active == 1").
INSTANTIATE_TEST_SUITE_P(
    patterns, tool_search_cases,
    cases_on_both_backends<tool_search_case>({{SERIAL, "*", {1, 2, 3}},
                                              {SERIAL, "ab*", {1, 2}},
                                              {SERIAL, "AB-?00", {1, 2}},
                                              {SERIAL, "AB-100", {1}},
                                              {SERIAL, "AB-10", {}},
                                              {SERIAL, "AB-400", {}},
                                              {EQUIPMENTNR, "EQ-?", {1, 2, 3, 6}},
                                              {EQUIPMENTNR, "EQ-4*", {}},
                                              {MANUFACTURER, "gedore", {1, 3}},
                                              {MODEL, "Dremometer*", {1, 3}},
                                              {MODEL, "*", {1, 2, 3, 6}}}),
    named_cases<tool_search_case>(
        [](const tool_search_case& c) { return field_name(c.field) + " " + c.input; }));

// The searches read whole rows in one scan; they list the same tools in the
// same order as the id queries "SELECT ID FROM test_object WHERE ... LIKE ?1
// AND active == 1", also when keys were inserted out of order. SQLite's
// LIKE folds the case of ASCII letters and its scan goes in key order; on
// the server that is ILIKE over texts of the "C" collation, ordered by key.
TEST_P(tool_search_test, lists_what_the_id_queries_list_in_their_order) {
  // Keys 40, 11, 25 and 17 go in out of order, so insertion order and key order differ. For the
  // serial pattern "AB%" both queries have to give 1, 2, 11, 17, 40; tool 25 is retired.
  exec("INSERT INTO test_object (id, active, equipment_number, serial_number, manufacturer, model) VALUES "
           "(40, 1, 'EQ-40', 'AB-40', 'Gedore', 'Z'), (11, 1, 'EQ-11', 'AB-11', 'Gedore', 'Y'),"
           "(25, 0, 'EQ-25', 'AB-25', 'Gedore', 'X'), (17, 1, 'EQ-17', 'AB-17', 'Hazet', 'W');");
  complete_tool_rows(db);
  // Indexed by the value of the search field, so the names must stand in the order of the
  // enumeration, which the loop below walks from SERIAL to MODEL.
  const char* columns[] = {"serial_number", "equipment_number", "manufacturer", "MODEL"};
  for (int field = SERIAL; field <= MODEL; ++field) {
    // These are finished LIKE patterns and skip subst_wildcards. "_" matches texts of exactly one
    // character, which here only the models of the tools just added have: it lists 11, 17 and 40
    // for MODEL and nothing for the other columns.
    for (const char* pattern : {"%", "AB%", "EQ-1%", "gedore", "_"}) {
      std::vector<int> by_id_query;
      // The column name is pasted in because a placeholder can stand only for a value; the pattern
      // is bound. PostgreSQL has no "==" operator and promises no row order without ORDER BY,
      // hence the second spelling.
      const std::string sql = std::string("SELECT ID FROM test_object WHERE ") + columns[field] +
                              per_backend(" LIKE ?1 AND active == 1", " ILIKE ?1 AND active = 1 ORDER BY id");
      // A null statement means that preparing failed. The check has to be an ASSERT, since the
      // next line dereferences the pointer.
      std::unique_ptr<db_statement> st = db->prepare(sql);
      ASSERT_TRUE(st) << db->error_message();
      st->bind_text(1, pattern);
      // Declared outside the loop so that the code which ended it can be checked afterwards.
      // Without that check a step error would look like a shorter list and make a poor reference
      // for the search.
      int rc;
      while ((rc = st->step()) == db_row) by_id_query.push_back(static_cast<int>(st->column_int(0)));
      ASSERT_EQ(rc, db_done) << sql << ": " << db->error_message();
      std::vector<test_object> found;
      search_test_objects(db, static_cast<test_object_search_field>(field), pattern, found);
      EXPECT_EQ(ids_of(found), by_id_query) << sql << " with " << pattern;
    }
  }
}

// A row read by the search has to equal the same row read by its key, so both ways of filling a
// record must agree. The type class "IIB" is put together from DIN_type "II" and DIN_class "B".
TEST_P(tool_search_test, found_tools_are_complete_records) {
  std::vector<test_object> found;
  search_test_objects(db, MANUFACTURER, "Stahlwille", found);
  ASSERT_EQ(found.size(), 1u);
  test_object direct;
  direct.load_with_id(db, 2);
  EXPECT_TRUE(found[0].equal(direct));
  EXPECT_EQ(found[0].model, "Manoskop");
  EXPECT_EQ(found[0].get_type_class(), "IIB");
}

// The list starts with one default record, whose id is -1. It has to stay in front with tool 3
// behind it, so a caller who wants only new results must clear the list first.
TEST_P(tool_search_test, search_appends_to_what_the_caller_has) {
  std::vector<test_object> found(1);
  search_test_objects(db, SERIAL, "XY%", found);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].id, -1);
  EXPECT_EQ(found[1].id, 3);
}

// An unknown field is reported on stderr and the search returns normally, unlike a database error,
// which throws and writes nothing there.
TEST_P(tool_search_test, field_outside_the_enumeration_finds_nothing) {
  std::vector<test_object> found;
  // Googletest allows one stderr capture at a time, so each CaptureStderr has to be closed by
  // GetCapturedStderr before the next one starts.
  testing::internal::CaptureStderr();
  search_test_objects(db, static_cast<test_object_search_field>(9), "%", found);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "searching the tools: there is no such search field\n");
  EXPECT_TRUE(found.empty());
}

// Only "*" and "?" are wildcards: "%", "_" and "\\" typed by the operator
// match themselves.
TEST_P(tool_search_test, percent_underscore_and_backslash_match_literally) {
  // The four serial numbers differ only in their middle character. Used unescaped, "A_1" would
  // match all of them, so a missing escape shows up as extra keys.
  exec("INSERT INTO test_object (id, active, equipment_number, serial_number, manufacturer, model) VALUES "
      "(7, 1, 'EQ-7', 'A_1', 'X', 'Y'), (8, 1, 'EQ-8', 'A%1', 'X', 'Y'), (9, 1, 'EQ-9', 'AB1', 'X', 'Y'),"
      "(10, 1, 'EQ-10', 'A\\1', 'X', 'Y');");
  complete_tool_rows(db);
  // "*%*" becomes %\%%, any text that contains a percent sign, which only tool 8 has. A lone "%"
  // becomes \%, a text that is just one percent sign, and no tool has that.
  const struct {
    const char* input;
    std::vector<int> ids;
  } cases[] = {
      {"A_1", {7}}, {"A%1", {8}}, {"A\\1", {10}}, {"A?1", {7, 8, 9, 10}}, {"*%*", {8}}, {"*_*", {7}},
      {"%", {}},    {"_", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(search(SERIAL, c.input), c.ids) << c.input;
}

// A step error (here a pattern longer than the connection allows) ends the
// search with an error instead of a shorter list or stepping on forever.
// Only SQLite limits a connection's LIKE patterns (see search_faults for a
// step error on both).
class tool_search_sqlite_test : public tool_search_test {};
INSTANTIATE_TEST_SUITE_P(sqlite_only, tool_search_sqlite_test, only_sqlite(), backend_name);

TEST_P(tool_search_sqlite_test, step_error_ends_the_search_with_an_error) {
  // The pattern "AB-1%" is five characters long, one more than the limit set here. The limit
  // belongs to this connection alone, so other tests keep theirs.
  sqlite3_limit(sqlite_handle(db), SQLITE_LIMIT_LIKE_PATTERN_LENGTH, 4);
  std::vector<test_object> found;
  testing::internal::CaptureStderr();
  try {
    search_test_objects(db, SERIAL, "AB-1%", found);
    // Reached only when the search returns without throwing. Without this line the test would then
    // pass, because the checks in the catch block would never run.
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(e.what(), "searching the tools in " + db->name() + ": LIKE or GLOB pattern too complex (SQLite code 1)");
  }
  // Said once, by whoever catches it.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(found.empty());
}

// Retiring changes only what the searches list. Tool 3 drops out of both lists but can still be
// loaded by its key, with its flag read as false.
TEST_P(tool_search_test, retired_tool_is_never_found_but_still_loads) {
  set_test_object_active(db, 3, false);
  EXPECT_EQ(search(SERIAL, "*"), (std::vector<int>{1, 2}));
  EXPECT_EQ(search(MANUFACTURER, "Gedore"), (std::vector<int>{1}));
  EXPECT_FALSE(get_test_object_active(db, 3));
  test_object t;
  t.load_with_id(db, 3);
  EXPECT_EQ(t.id, 3);
  EXPECT_FALSE(t.active);
  // The trace is searched for a part of its text because other calls write to the same output. The
  // second check spans two lines, so it also proves that the result follows directly after the
  // call.
  EXPECT_NE(out.text().find("set_test_object_active id=3 active=0\n"), std::string::npos);
  EXPECT_NE(out.text().find("get_test_object_active id=3\nget_test_object_active returns 0\n"), std::string::npos);

  set_test_object_active(db, 3, true);
  EXPECT_TRUE(get_test_object_active(db, 3));
  // The stored number is read directly because the loaded flag would be true for 2 as well, while
  // the searches list a tool only when 1 is stored.
  EXPECT_EQ(query_int("SELECT active FROM test_object WHERE id = 3"), 1);
}

// An UPDATE that matches no row is no error in SQL, so both calls return normally. The count stays
// at four active tools: 1, 2, 3 and 6.
TEST_P(tool_search_test, update_of_an_unknown_key_changes_nothing) {
  set_test_object_active(db, 99, false);
  set_test_object_equipment_number(db, 99, "X");
  EXPECT_EQ(query_int("SELECT count(*) FROM test_object WHERE active = 1"), 4);
  EXPECT_EQ(query_int("SELECT count(*) FROM test_object WHERE equipment_number = 'X'"), 0);
}

TEST_P(tool_search_test, equipment_number_is_replaced) {
  set_test_object_equipment_number(db, 2, "EQ-2(deleted on 2021-03-04 10:20:30)");
  test_object t;
  t.load_with_id(db, 2);
  EXPECT_EQ(t.equipment_number, "EQ-2(deleted on 2021-03-04 10:20:30)");
  EXPECT_NE(out.text().find("set_test_object_equipment_number id=2 equipment_number=EQ-2(deleted on "
                            "2021-03-04 10:20:30)\n"),
            std::string::npos);
}

// Unlike the updates, reading the flag of an unknown key has no value to return, so it throws
// instead of answering false, which would read as "retired".
TEST_P(tool_search_test, flag_of_a_missing_key_throws) {
  try {
    get_test_object_active(db, 99);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    // Both sides are C strings here, so EXPECT_STREQ compares the texts; EXPECT_EQ would compare
    // the two addresses. Where one side is a std::string, EXPECT_EQ compares the texts.
    EXPECT_STREQ(e.what(), "No test_object with given id 99");
  }
}

TEST_P(tool_search_test, failed_update_throws_its_message) {
  // Makes the database refuse updates of test_object with the word "frozen". The trigger stays in
  // place for all three calls below, and as each one fails, none changes the row for the next.
  add_refusing_trigger("frozen", "UPDATE", "test_object", "", "frozen");
  struct update_case {
    std::function<void()> run;
    std::string doing;  // followed by the database and its words
  };
  // Each entry pairs a call with the words its error has to start with. The lambdas capture by
  // reference, which is fine because they run within this test.
  for (const update_case& c :
       {update_case{[&] { set_test_object_active(db, 1, false); }, "deactivating tool 1"},
        update_case{[&] { set_test_object_equipment_number(db, 1, "x"); }, "changing the equipment number of tool 1"},
        update_case{[&] { mark_tool_retired(db, 1, "x"); }, "retiring tool 1"}}) {
    testing::internal::CaptureStderr();
    try {
      c.run();
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), c.doing + " in " + db->name() + ": " + refusal_text("frozen"));
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
}

struct adjacent_case {
  int id;
  int expected;
};

// Active tools 3, 5 and 9 (7 retired).
void insert_tools_3_5_7_9(db_connection* db) {
  exec(db, "INSERT INTO test_object (id, active, serial_number) VALUES (3, 1, 'a'), (5, 1, 'b'), (7, 0, 'c'), "
           "(9, 1, 'd');");
  complete_tool_rows(db);
}

class adjacent_test : public station_db_case_test<adjacent_case> {
protected:
  void SetUp() override {
    station_db_case_test::SetUp();
    insert_tools_3_5_7_9(db);
  }
};

// The requested key needs no row of its own. From 8 the distances to 3, 5 and 9 are 5, 3 and 1, so
// 9 wins. Retired tool 7 is passed over: 5 and 9 are both 2 away and the earlier one, 5, is kept.
// An active tool is its own nearest at distance 0.
TEST_P(adjacent_test, nearest_active_tool) {
  EXPECT_EQ(search_active_adjacent_test_object(db, the_case().id), the_case().expected);
}

INSTANTIATE_TEST_SUITE_P(ids, adjacent_test,
                         cases_on_both_backends<adjacent_case>({{4, 3},  // tie: the first listed wins
                                                                {7, 5},
                                                                {8, 9},
                                                                {5, 5},
                                                                {100, 9},
                                                                {0, 3}}),
                         named_cases<adjacent_case>(
                             [](const adjacent_case& c) { return "from " + std::to_string(c.id); }));

// Uses the same rows as adjacent_test but takes only the backend as its parameter, so the trace is
// checked once per backend and not once per case.
class adjacent_trace_test : public station_db_test {
protected:
  void SetUp() override {
    station_db_test::SetUp();
    insert_tools_3_5_7_9(db);
  }
};
INSTANTIATE_TEST_SUITE_P(backends, adjacent_trace_test, both_backends(), backend_name);

// The list holds the three active tools, and the distance is the absolute difference: |9 - 4| is
// 5. Tools 3 and 5 are both 1 away, and the result 3 shows that an equal distance does not replace
// the one already kept.
TEST_P(adjacent_trace_test, writes_its_trace) {
  search_active_adjacent_test_object(db, 4);
  EXPECT_NE(out.text().find("search_active_adjacent_test_object vto.size()=3\nid=3 active=1 dist=1\n"
                            "id=5 active=1 dist=1\nid=9 active=1 dist=5\n"
                            "search_active_adjacent_test_object returns 3\n"),
            std::string::npos)
      << out.text();
}

using tool_query_test = station_db_test;
INSTANTIATE_TEST_SUITE_P(backends, tool_query_test, both_backends(), backend_name);

// Row 1 exists but is retired, so the list is empty. Callers have to read 0 as "no such tool" and
// not use it as a key.
TEST_P(tool_query_test, no_active_tool_means_no_neighbour) {
  exec("INSERT INTO test_object (id, active, serial_number) VALUES (1, 0, 'a');");
  EXPECT_EQ(search_active_adjacent_test_object(db, 1), 0);
}

// Only tool 2 is referred to by a measurement. Tool 1 has to answer false although the measurement
// table is not empty, which shows that the lookup uses the key.
TEST_P(tool_query_test, tool_has_measurement_when_a_run_refers_to_it) {
  exec("INSERT INTO test_object (id, active) VALUES (1, 1), (2, 1);"
           "INSERT INTO measurement (norm, test_object_id) VALUES ('ISO6789', 2);");
  EXPECT_FALSE(test_object_has_measurement(db, 1));
  EXPECT_TRUE(test_object_has_measurement(db, 2));
  EXPECT_NE(out.text().find("test_object_has_measurement id=2\ntest_object_has_measurement returns 1\n"),
            std::string::npos);
}

// Operators 1..4; 3 has no supervisor, 4 no name.
class person_search_test : public station_db_test {
protected:
  void SetUp() override {
    station_db_test::SetUp();
    exec("INSERT INTO test_person (id, name, supervisor, uncertainty) VALUES "
             "(1, 'Erika Mustermann', 'Hans Meier', 0.01), (2, 'Max Mustermann', 'Hans Meier', 0.02),"
             "(3, 'Otto Normal', NULL, 0.03), (4, NULL, 'Eva Chef', 0.04);");
  }
  // Returns the keys only, so tests that look at names or uncertainties call search_test_persons
  // themselves and pass a ready LIKE pattern.
  std::vector<int> search(test_person_search_field field, const std::string& input) {
    std::vector<test_person> found;
    search_test_persons(db, field, subst_wildcards(input), found);
    return ids_of(found);
  }
};
INSTANTIATE_TEST_SUITE_P(backends, person_search_test, both_backends(), backend_name);

// A NULL matches no pattern, not even "%", so "*" on the name leaves out operator 4. "Otto" finds
// nobody because without a wildcard the whole name has to match.
TEST_P(person_search_test, percent_finds_every_operator_with_a_value) {
  EXPECT_EQ(search(NAME, "*"), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(search(SUPERVISOR, "Hans*"), (std::vector<int>{1, 2}));
  EXPECT_EQ(search(NAME, "*mustermann"), (std::vector<int>{1, 2}));
  EXPECT_EQ(search(NAME, "Otto"), (std::vector<int>{}));
  // Operator 4 has a supervisor but no name: finding it fails, naming the row,
  // instead of listing an operator without a name.
  for (const char* pattern : {"*", "Eva ???f"}) {
    try {
      search(SUPERVISOR, pattern);
      ADD_FAILURE() << "no error for " << pattern;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "test_person 4: column name is NULL") << pattern;
    }
  }
}

TEST_P(person_search_test, found_operators_are_complete_records) {
  std::vector<test_person> found;
  search_test_persons(db, NAME, "Max%", found);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].id, 2);
  EXPECT_EQ(found[0].supervisor, "Hans Meier");
  // Compared exactly on purpose: a value rounded to single precision on its way through the
  // database would not equal 0.02 again.
  EXPECT_EQ(found[0].uncertainty, 0.02);
}

// The trace shows the pattern after the translation, "%mustermann", and the field as a number, 0
// for NAME. The closing line with the count has to appear for the unknown field 5 too, so that
// each traced call has its end.
TEST_P(person_search_test, writes_field_pattern_and_count_also_after_an_error) {
  search(NAME, "*mustermann");
  EXPECT_NE(out.text().find("search_test_persons field=0 search_string=%mustermann\n"
                            "search_test_persons returns 2 records\n"),
            std::string::npos)
      << out.text();
  testing::internal::CaptureStderr();
  search(static_cast<test_person_search_field>(5), "*");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "searching the operators: there is no such search field\n");
  EXPECT_NE(out.text().find("search_test_persons field=5 search_string=%\n"
                            "search_test_persons returns 0 records\n"),
            std::string::npos)
      << out.text();
}

// A record that cannot be read is not appended and ends the search with an
// error: in this database test_object is a view that computes
// peak_trigger2_factor from a JSON text, broken for tool 2 (on SQLite its
// last column "rowid" stands in for the table's row id).
using search_faults = bare_database_test;
INSTANTIATE_TEST_SUITE_P(backends, search_faults, both_backends(), backend_name);

TEST_P(search_faults, unreadable_record_ends_the_search) {
  // Both views offer the same columns and differ only in dialect. On PostgreSQL a bare 0.0 would
  // be of type numeric, so the numbers are cast to float8. The JSON is parsed when a row's factor
  // is computed, so creating the view succeeds and the error comes from the search.
  if (on_sqlite())
    exec(db,
         "CREATE TABLE tool_data (id INTEGER PRIMARY KEY, active INTEGER, serial_number TEXT, raw TEXT);"
         "CREATE VIEW test_object AS SELECT id, active, '' AS equipment_number, serial_number, '' AS manufacturer, "
         "'' AS model, 'I' AS DIN_type, 'A' AS DIN_class, 0 AS dir_of_rotation, 0.0 AS lever_length, 0.0 AS "
         "min_torque, 10.0 AS max_torque, 0.1 AS resolution, '' AS attachments, 0.0 AS accuracy, "
         "json_extract(raw, '$.f') AS peak_trigger2_factor, id AS rowid FROM tool_data;");
  else
    exec(db,
         "CREATE TABLE tool_data (id INTEGER PRIMARY KEY, active INTEGER, serial_number TEXT, raw TEXT);"
         "CREATE VIEW test_object AS SELECT id, active, ''::text AS equipment_number, serial_number, "
         "''::text AS manufacturer, ''::text AS model, 'I'::text AS DIN_type, 'A'::text AS DIN_class, "
         "0 AS dir_of_rotation, 0.0::float8 AS lever_length, 0.0::float8 AS min_torque, 10.0::float8 AS max_torque, "
         "0.1::float8 AS resolution, ''::text AS attachments, 0.0::float8 AS accuracy, "
         "(raw::json ->> 'f')::float8 AS peak_trigger2_factor FROM tool_data;");
  // The text of tool 2 breaks off after the colon and is no valid JSON. Tool 3 behind it has valid
  // text, so a search that skipped the broken row and went on would be noticed.
  exec(db, "INSERT INTO tool_data VALUES (1, 1, 'a', '{\"f\": 0.5}'), (2, 1, 'b', '{\"f\": '), (3, 1, 'c', '{}');");
  std::vector<test_object> found;
  testing::internal::CaptureStderr();
  try {
    search_test_objects(db, SERIAL, "%", found);
    ADD_FAILURE() << "a search that stopped part way passed";
  } catch (const std::runtime_error& e) {
    // The part that says what was being done and in which database is the same on both backends;
    // only the database's own words after the colon differ.
    EXPECT_EQ(e.what(), "searching the tools in " + db->name() + ": " +
                            per_backend("malformed JSON (SQLite code 1)",
                                        "invalid input syntax for type json (SQLSTATE 22P02)"));
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // The records before the broken one, whole, and none from it on. SQLite
  // hands the rows over as it reads them, in key order; the server may fail
  // the statement before it sends the first row (when it sorts first, or
  // sends a result whole).
  if (on_sqlite()) {
    ASSERT_EQ(found.size(), 1u);
  } else {
    ASSERT_LE(found.size(), 1u);
  }
  // Holds for one record or none, so it serves both backends. The factor comes from the same JSON
  // column that breaks the next row, so 0.5 shows that tool 1 was read whole.
  for (const test_object& t : found) {
    EXPECT_EQ(t.id, 1);
    EXPECT_EQ(t.peak_trigger2_factor, 0.5);
  }
}

}  // namespace
