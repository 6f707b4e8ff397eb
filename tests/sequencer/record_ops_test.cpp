// The controller's record operations on a real database file.
#include <gtest/gtest.h>

#include <regex>

#include "queries.h"
#include "station_fixture.h"

namespace {
std::string temp_db() {
  char name[] = "/tmp/wzk_records_XXXXXX";
  close(mkstemp(name));
  std::remove(name);  // the station creates the file with its tables
  return std::string(name) + ".db";
}
}  // namespace

TEST(RecordOps, NewToolSplitsTheTypeCode) {
  const std::string db = temp_db();
  {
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
    EXPECT_EQ(s.new_test_person("Erika", "Max", 0.003), person + 1);  // a second row, never an update
    s.load_test_person(person);
    EXPECT_EQ(s.get_test_person_name(), "Erika");
    EXPECT_EQ(s.get_test_person_uncertainty(), 0.003);
  }
  std::remove(db.c_str());
}

TEST(RecordOps, RetiringMarksRenamesAndFindsTheNeighbour) {
  const std::string db = temp_db();
  {
    wzk s(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, db, 0.6, 0.1, nullptr);
    for (int i = 1; i <= 3; ++i) s.new_test_object("EQ-" + std::to_string(i), "S", "M", "X", "IA", 0, 0, 1, 10, 0.1, "", 0, 0);
    s.load_test_object(2);
    EXPECT_EQ(s.delete_test_object(2), 1);  // ties go to the first active tool met
    test_object retired;
    retired.load_with_id(s.get_db(), 2);
    EXPECT_FALSE(retired.active);
    EXPECT_TRUE(std::regex_match(retired.equipment_number,
                                 std::regex(R"(EQ-2\(deleted on \d{4}-\d\d-\d\d \d\d:\d\d:\d\d\))")))
        << retired.equipment_number;
    EXPECT_EQ(s._search_active_adjacent_test_object(2), 1);
    s.load_test_object(1);
    EXPECT_EQ(s.delete_test_object(1), 3);
    s.load_test_object(3);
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
    first.save(s.get_db());
    second.save(s.get_db());
    s.connect_measurement_input("/nonexistent/input");  // an input that cannot be opened still loads row 1
    EXPECT_EQ(s.get_torque_tester_id(), 1);
    EXPECT_EQ(s.get_torque_tester_serial(), "ROW-1");
    EXPECT_EQ(s.get_torque_tester_digits(), 3);
  }
  std::remove(db.c_str());
}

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
