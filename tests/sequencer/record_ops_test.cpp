// The controller's record operations on a real database file.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <regex>

#include "queries.h"
#include "station_fixture.h"
#include "sqlite_connection.h"

namespace {

// The SQLite handle under a station connection, for what only SQLite has.
sqlite3* sqlite_raw(db_connection* db) { return static_cast<sqlite_connection*>(db)->handle(); }
// Gives a path for one test's database. mkstemp writes into its argument, hence the array instead
// of a literal. The suffix is added afterwards, so the path returned does not exist yet, and each
// test removes it at its end.
std::string temp_db() {
  char name[] = "/tmp/wzk_records_XXXXXX";
  close(mkstemp(name));
  std::remove(name);  // the station creates the file with its tables
  return std::string(name) + ".db";
}
}  // namespace

// The last letter of the type code is the class and all before it the type, so "IIB" is stored as
// "II" and "B". Each tool is read back from the database, not taken from the controller, to show
// what was really stored.
TEST(RecordOps, NewToolSplitsTheTypeCode) {
  const std::string db = temp_db();
  {
    // The controller lives in a block of its own, so it is destroyed before the database file is
    // removed.
    wzk s(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, db, 0.6, 0.1, nullptr);
    struct row {
      const char* type;
      const char* din_type;
      const char* din_class;
    } rows[] = {{"IIB", "II", "B"}, {"IC", "I", "C"}, {"IIG", "II", "G"}, {"IA", "I", "A"}};
    for (const auto& r : rows) {
      const int id = s.new_test_object(std::string("EQ-") + r.type, "SN", "M", "X", r.type, 0, 0.25, 1, 10, 0.01,
                                       "Adapter", 0.05, 0.7);
      test_object stored;
      stored.load_with_id(s.get_db(), id);
      EXPECT_EQ(stored.DIN_type, r.din_type) << r.type;
      EXPECT_EQ(stored.DIN_class, r.din_class) << r.type;
      EXPECT_TRUE(stored.active);
      EXPECT_TRUE(stored.equal(s.get_measurement().to)) << r.type;  // the new tool is the loaded one
      EXPECT_EQ(s.get_test_object_type(), std::string(r.type));
      EXPECT_EQ(s.get_test_object_attachments(), "Adapter");
      EXPECT_EQ(s.get_test_object_peak_trigger2_factor(), 0.7);
    }
    const int person = s.new_test_person("Erika", "Max", 0.003);
    EXPECT_EQ(s.get_test_person_id(), person);
    // Two operators may have the same name and uncertainty; the id alone tells them apart.
    EXPECT_EQ(s.new_test_person("Erika", "Max", 0.003), person + 1);  // a second row, never an update
    s.load_test_person(person);
    EXPECT_EQ(s.get_test_person_name(), "Erika");
    EXPECT_EQ(s.get_test_person_uncertainty(), 0.003);
  }
  std::remove(db.c_str());
}

// Retiring keeps the row, clears its active mark and adds the time to its equipment number. The
// return value is the nearest tool still active, which the caller can show next.
TEST(RecordOps, RetiringMarksRenamesAndFindsTheNeighbour) {
  const std::string db = temp_db();
  {
    wzk s(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, db, 0.6, 0.1, nullptr);
    for (int i = 1; i <= 3; ++i) s.new_test_object("EQ-" + std::to_string(i), "S", "M", "X", "IA", 0, 0, 1, 10, 0.1, "", 0, 0);
    s.load_test_object(2);
    // Tools 1 and 3 are equally near to 2, and 1 is the answer.
    EXPECT_EQ(s.delete_test_object(2), 1);  // ties go to the first active tool met
    test_object retired;
    retired.load_with_id(s.get_db(), 2);
    EXPECT_FALSE(retired.active);
    EXPECT_TRUE(std::regex_match(retired.equipment_number,
                                 std::regex(R"(EQ-2\(deleted on \d{4}-\d\d-\d\d \d\d:\d\d:\d\d\))")))
        << retired.equipment_number;
    EXPECT_EQ(s._search_active_adjacent_test_object(2), 1);
    // Retired while another tool is loaded: the row keeps its own number.
    s.load_test_object(3);
    // Tool 2 is already retired and must be passed over, which leaves 3. Tool 3 also stays the
    // loaded one.
    EXPECT_EQ(s.delete_test_object(1), 3);
    retired.load_with_id(s.get_db(), 1);
    EXPECT_EQ(retired.equipment_number.rfind("EQ-1(deleted on ", 0), 0u) << retired.equipment_number;
    EXPECT_EQ(s.get_test_object_equipment_nr(), "EQ-3");
    // Unlike the two calls before, no neighbour is left to return.
    EXPECT_EQ(s.delete_test_object(3), 0);  // the last one: no tool is loaded any more
    EXPECT_EQ(s.get_test_object_id(), 0);
    EXPECT_EQ(s.get_test_object_equipment_nr(), "EQ-3");  // the data stays, the id is 0
  }
  std::remove(db.c_str());
}

TEST(RecordOps, SimulationUsesTorqueTesterRowOne) {
  const std::string db = temp_db();
  {
    wzk s(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, db, 0.6, 0.1, nullptr);
    torque_tester first, second;
    first.serial_number = "ROW-1";
    first.resolution = 0.005;
    second.serial_number = "ROW-2";
    // The order of saving decides the ids in the new database: the first one saved becomes row 1.
    first.save(s.get_db());
    second.save(s.get_db());
    s.connect_measurement_input("/nonexistent/input");  // an input that cannot be opened still loads row 1
    EXPECT_EQ(s.get_torque_tester_id(), 1);
    EXPECT_EQ(s.get_torque_tester_serial(), "ROW-1");
    // A resolution of 0.005 needs three decimal places to be shown.
    EXPECT_EQ(s.get_torque_tester_digits(), 3);
  }
  std::remove(db.c_str());
}

// The constructor itself throws, so no controller exists without its database. The path must
// appear in the message, as it is what the user has to correct.
TEST(RecordOps, UnusableDatabaseFileIsNamed) {
  try {
    wzk s(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "/nonexistent/dir/station.db", 0.6, 0.1, nullptr);
    FAIL() << "opened";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("Can't open sqlite database /nonexistent/dir/station.db"),
              std::string::npos)
        << e.what();
  }
}

namespace {
// Returns the first column of the first row. A statement that cannot be prepared leaves the
// pointer null, for which sqlite3_step reports an error and sqlite3_finalize does nothing. The
// result is then -1, which matches no expected count.
int count_rows(sqlite3* db, const char* sql) {
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
  const int n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int(st, 0) : -1;
  sqlite3_finalize(st);
  return n;
}
}  // namespace

// An edit keeps its own equipment number; it may not take another active
// tool's, nor store a value the record checks refuse. A refused edit or
// new tool changes nothing and leaves the shown tool loaded.
TEST(RecordOps, EditsAndNewToolsAreCheckedBeforeAnythingIsStored) {
  const std::string db = temp_db();
  {
    wzk s(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, db, 0.6, 0.1, nullptr);
    s.new_test_object("PM-1", "S1", "M", "X", "IA", 0, 0.3, 10, 100, 0.5, "", 0, 0);
    s.new_test_object("PM-2", "S2", "M", "X", "IA", 0, 0.3, 10, 100, 0.5, "", 0, 0);
    // Creating PM-2 made it the loaded tool; the edits below are made on the first.
    s.load_test_object(1);

    const struct {
      const char* equipment_number;
      double peak;
      const char* refusal;
    } refused[] = {
        {"PM-2", 0, "Die Prüfmittelnummer muss eindeutig sein."},
        {"PM-1", 1.5, "Die Peakdetektion muss von 0 bis unter 100 Prozent liegen (0: Wert des Messgeräts)."},
    };
    for (const auto& r : refused) {
      SCOPED_TRACE(r.equipment_number);
      try {
        s.replace_test_object(1, r.equipment_number, "S1", "M", "X", "IA", 0, 0.3, 10, 100, 0.5, "", 0, r.peak);
        ADD_FAILURE() << "the edit was stored";
      } catch (const record_refused& e) {
        EXPECT_STREQ(e.what(), r.refusal);
      }
      // An edit is a new row plus the retiring of the old one. Two active tools among two rows
      // show that neither half was carried out.
      EXPECT_EQ(count_rows(sqlite_raw(s.get_db()), "SELECT count(*) FROM test_object WHERE active = 1;"), 2);
      EXPECT_EQ(count_rows(sqlite_raw(s.get_db()), "SELECT count(*) FROM test_object;"), 2);
      EXPECT_EQ(s.get_test_object_id(), 1);
      EXPECT_TRUE(s.get_measurement().to.active);
      EXPECT_EQ(s.get_test_object_equipment_nr(), "PM-1");
    }
    // One duplicate number and one negative value, each with everything else acceptable, so that
    // each check is met by itself.
    EXPECT_THROW(s.new_test_object("PM-2", "S3", "M", "X", "IA", 0, 0.3, 10, 100, 0.5, "", 0, 0), record_refused);
    EXPECT_THROW(s.new_test_object("PM-3", "S3", "M", "X", "IA", 0, -0.3, 10, 100, 0.5, "", 0, 0), record_refused);
    EXPECT_EQ(s.get_test_object_id(), 1);
    EXPECT_EQ(count_rows(sqlite_raw(s.get_db()), "SELECT count(*) FROM test_object;"), 2);

    const int edited = s.replace_test_object(1, "PM-1", "S1", "M", "X", "IA", 0, 0.3, 10, 80, 0.5, "", 0, 0);
    // The edited tool is row 3, with row 1 retired. The id therefore changes with an edit, and
    // callers must go on with the one returned.
    EXPECT_EQ(edited, 3);
    EXPECT_EQ(s.get_test_object_id(), 3);
    EXPECT_EQ(s.get_test_object_max_torque(), 80);
    EXPECT_FALSE(get_test_object_active(s.get_db(), 1));
    // The edited tool's number is its own: only the tool it replaces may hold it.
    test_object candidate = s.get_measurement().to;
    // The second argument is the tool that may hold the number already. PM-1 now belongs to row 3,
    // so naming 3 gives no refusal, while naming 2 or none makes the same number a duplicate.
    EXPECT_EQ(s.refusal_to_store(candidate, 3), "");
    EXPECT_EQ(s.refusal_to_store(candidate, 2), "Die Prüfmittelnummer muss eindeutig sein.");
    EXPECT_EQ(s.refusal_to_store(candidate), "Die Prüfmittelnummer muss eindeutig sein.");
  }
  std::remove(db.c_str());
}

// The empty name and the uncertainty of 0 are refused before the insert: the table keeps its one
// row and the operator loaded before stays loaded.
TEST(RecordOps, RefusedOperatorIsNotStored) {
  const std::string db = temp_db();
  {
    wzk s(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, db, 0.6, 0.1, nullptr);
    const int kept = s.new_test_person("Erika", "Max", 0.002);
    EXPECT_THROW(s.new_test_person("Otto", "", 0.002), record_refused);
    EXPECT_THROW(s.new_test_person("Otto", "Max", 0), record_refused);
    EXPECT_EQ(s.get_test_person_id(), kept);
    EXPECT_EQ(s.get_test_person_name(), "Erika");
    EXPECT_EQ(count_rows(sqlite_raw(s.get_db()), "SELECT count(*) FROM test_person;"), 1);
  }
  std::remove(db.c_str());
}
