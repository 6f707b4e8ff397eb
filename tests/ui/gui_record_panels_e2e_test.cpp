// The record panels in the whole program, on an SQLite file and on the
// PostgreSQL server the tests start: "editieren" and "kopieren" store the
// exact numbers of every field the operator left alone, and after a failed
// load the id field names the record the panel still shows. Driven with
// xdotool; the records are read back with the station's own loader.
#include <optional>

#include "../common/pg_test_server.h"
#include "database_file.h"
#include "record_store.h"
#include "records.h"
#include "sql_statement.h"
#include "window_at_work.h"
#include "x_environment.h"

namespace {

::testing::Environment* const x = ::testing::AddGlobalTestEnvironment(new x_environment);

// A connection to the station's database for one look.
class station_connection {
public:
  explicit station_connection(const std::string& setting) : db_(open_station_database(setting)) {}
  ~station_connection() { close_station_database(db_); }
  station_connection(const station_connection&) = delete;
  station_connection& operator=(const station_connection&) = delete;
  db_connection* get() const { return db_; }

private:
  db_connection* db_;
};

// A click wrench whose numbers two decimals would round, and which a
// scaling of the shown text back to the record would change.
test_object fine_tool() {
  test_object t;
  t.active = true;
  t.equipment_number = "PM-0125";
  t.serial_number = "F-125";
  t.manufacturer = "Demo";
  t.model = "Click 1";
  t.DIN_type = "II";
  t.DIN_class = "A";
  t.dir_of_rotation = 0;
  t.lever_length = 0.12345;
  t.min_torque = 0.125;
  t.max_torque = 1.125;
  t.resolution = 0.005;
  t.attachments = "";
  t.accuracy = 0.0502;  // the manufacturer's; 5.02 * 0.01 is 0.050199999999999995
  t.peak_trigger2_factor = 0.125;
  return t;
}

struct record_panels : window_at_work, ::testing::WithParamInterface<const char*> {
  std::optional<test_support::pg_test_database> server_db;
  std::string setting;  // the station's database
  int fine_id = 0;

  bool on_server() const { return std::string(GetParam()) == "postgresql"; }

  void SetUp() override {
    setting = station.path("kalvimo.db");
    if (on_server()) {
      server_db.emplace();
      setting = server_db->setting();
      std::ofstream(station.path("wzk_gui.conf")) << "database = \"" << setting << "\"\n";
      station_connection c(setting);
      ASSERT_TRUE(c.get()->exec(
          "INSERT INTO torque_tester (id, serial_number, manufacturer, model, next_calibration_date, "
          "calibration_date, calibration_number, max_torque, resolution, uncertainty_of_measurement) VALUES "
          "(1, 'SIM-0001', 'Vantrel', 'WZK-300', '2027-06-30', '2026-06-30', 'K-7', 300, 0.01, 0.002)"))
          << c.get()->error_message();
      test_person operator_record;
      operator_record.name = "Erika Mustermann";
      operator_record.supervisor = "Max";
      operator_record.uncertainty = 0.002;
      ASSERT_EQ(store_new_operator(c.get(), operator_record), 1);
    }
    test_object tool = fine_tool();
    station_connection c(setting);
    fine_id = store_new_tool(c.get(), tool);
    ASSERT_GT(fine_id, 0);
  }

  test_object stored_tool(int id) {
    station_connection c(setting);
    test_object t;
    t.load_with_id(c.get(), id);
    return t;
  }
  int newest_tool_id() {
    station_connection c(setting);
    sql_statement st;
    if (st.prepare(c.get(), "SELECT max(id) FROM test_object") != db_ok || st->step() != db_row) return -1;
    return st->column_int(0);
  }
  bool run_sql(const std::string& statements) {
    station_connection c(setting);
    return c.get()->exec(statements);
  }
  // The id field at exit, as the window writes it to its configuration.
  std::string selected_ids_at_exit() {
    key(window, "Escape");
    EXPECT_EQ(wait_for_exit(), 0);
    const std::string conf = station.read("wzk_gui.conf");
    const std::size_t at = conf.find("selected_test_person");
    return at == std::string::npos ? conf : conf.substr(at);
  }

  // Waits for the save to store a record after `before`; its id.
  int wait_for_new_tool(int before) {
    int id = before;
    EXPECT_TRUE(wait_until([&] { return (id = newest_tool_id()) > before; }, 10)) << station.read("stderr");
    return id;
  }

  static void expect_numbers_of(const test_object& stored, const test_object& wanted) {
    // Exactly: not one bit of a field the operator did not touch may change.
    EXPECT_EQ(stored.lever_length, wanted.lever_length);
    EXPECT_EQ(stored.min_torque, wanted.min_torque);
    EXPECT_EQ(stored.max_torque, wanted.max_torque);
    EXPECT_EQ(stored.resolution, wanted.resolution);
    EXPECT_EQ(stored.accuracy, wanted.accuracy);
    EXPECT_EQ(stored.peak_trigger2_factor, wanted.peak_trigger2_factor);
    EXPECT_EQ(stored.DIN_type + stored.DIN_class, wanted.DIN_type + wanted.DIN_class);
    EXPECT_EQ(stored.dir_of_rotation, wanted.dir_of_rotation);
  }
};

TEST_P(record_panels, AnEditOfTheModelAloneKeepsEveryNumberExactly) {
  start_window({std::to_string(fine_id), "run.sim"});
  click(tool_edit);
  type_into(model, "Click 2");
  screenshot(std::string("fine_tool_edited_") + GetParam(), window);
  click(tool_save);
  const int edited = wait_for_new_tool(fine_id);
  ASSERT_GT(edited, fine_id);
  const test_object stored = stored_tool(edited);
  EXPECT_TRUE(stored.active);
  EXPECT_EQ(stored.model, "Click 2");
  EXPECT_EQ(stored.equipment_number, "PM-0125");
  expect_numbers_of(stored, fine_tool());
  EXPECT_FALSE(stored_tool(fine_id).active);
  EXPECT_EQ(selected_ids_at_exit(), "selected_test_person=1\nselected_test_object=" + std::to_string(edited) + "\n");
}

TEST_P(record_panels, ACopyKeepsTheNumbersExactlyAndAFieldTheOperatorChangesIsStoredAsTyped) {
  locale = "de_DE.UTF-8";  // the fields show a decimal comma
  start_window({std::to_string(fine_id), "run.sim"});
  click(tool_copy);
  type_into(equipment, "PM-0126");
  type_into(serial, "F-126");
  screenshot(std::string("fine_tool_copied_") + GetParam(), window);
  click(tool_save);
  const int copy = wait_for_new_tool(fine_id);
  ASSERT_GT(copy, fine_id);
  test_object stored = stored_tool(copy);
  EXPECT_EQ(stored.equipment_number, "PM-0126");
  EXPECT_EQ(stored.serial_number, "F-126");
  EXPECT_EQ(stored.model, "Click 1");
  expect_numbers_of(stored, fine_tool());
  EXPECT_TRUE(stored_tool(fine_id).active);

  // A copy whose lever length the operator types: the decimal typed, in m,
  // with the other numbers still exact. 10.007 * 0.01 would be 0.10007000000000001.
  click(tool_copy);
  type_into(equipment, "PM-0127");
  type_into(serial, "F-127");
  type_into(lever_length, "10,007");
  click(tool_save);
  const int second = wait_for_new_tool(copy);
  ASSERT_GT(second, copy);
  stored = stored_tool(second);
  test_object wanted = fine_tool();
  wanted.lever_length = 0.10007;
  expect_numbers_of(stored, wanted);
  // Shown again from the record, the typed length keeps its digits.
  screenshot(std::string("fine_tool_typed_lever_") + GetParam(), window);
  key(window, "Escape");
  EXPECT_EQ(wait_for_exit(), 0);
}

TEST_P(record_panels, AfterAFailedLoadTheIdFieldsNameTheRecordsThePanelsShow) {
  test_object other = fine_tool();
  other.equipment_number = "PM-0999";
  test_person other_operator;
  other_operator.name = "Zweite Prüferin";
  other_operator.supervisor = "Max";
  other_operator.uncertainty = 0.001;
  int other_id = 0, other_operator_id = 0;
  {
    station_connection c(setting);
    other_id = store_new_tool(c.get(), other);
    other_operator_id = store_new_operator(c.get(), other_operator);
  }
  start_window({std::to_string(fine_id), "run.sim"});

  // A tool another program deletes while the search window lists it.
  click(tool_search);
  const std::string tools = wait_for_window("^Werkzeugsuche$");
  ASSERT_NE(tools, "");
  gui_run::click(tools, 275, 40);
  key(tools, "ctrl+a BackSpace");
  type_text("PM-0999");
  key(tools, "Return");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(run_sql("DELETE FROM test_object WHERE id = " + std::to_string(other_id)));
  gui_run::click(tools, 200, 141, 2);
  ASSERT_TRUE(close_dialog()) << "no alert; the window: " << screenshot("tool_not_loaded", window);
  EXPECT_NE(station.read("stderr").find("No test_object with given id " + std::to_string(other_id)),
            std::string::npos)
      << station.read("stderr");

  // The same for an operator.
  click(person_search);
  const std::string people = wait_for_window("^Bearbeitersuche$");
  ASSERT_NE(people, "");
  gui_run::click(people, 310, 35);
  key(people, "ctrl+a BackSpace");
  type_text("Zweite*");
  key(people, "Return");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  gui_run::click(people, 200, 107);
  ASSERT_TRUE(run_sql("DELETE FROM test_person WHERE id = " + std::to_string(other_operator_id)));
  gui_run::click(people, 615, 515);
  ASSERT_TRUE(close_dialog()) << "no alert; the window: " << screenshot("operator_not_loaded", window);
  EXPECT_NE(station.read("stderr").find("No test_person with given id " + std::to_string(other_operator_id)),
            std::string::npos)
      << station.read("stderr");

  // A tool row another program left without its type cannot be read, and
  // the id field looks for the tool nearest the id typed among all rows.
  ASSERT_TRUE(run_sql("INSERT INTO test_object (id, active, equipment_number, serial_number, DIN_type, DIN_class, "
                      "dir_of_rotation, lever_length, min_torque, max_torque, resolution, accuracy, "
                      "peak_trigger2_factor) VALUES "
                      "(40, 1, 'PM-0040', 'X-40', NULL, 'A', 0, 0.3, 10, 100, 0.5, 0, 0)"));
  type_into(tool_id, "40");
  key(window, "Return");
  ASSERT_TRUE(close_dialog()) << "no alert; the window: " << screenshot("unreadable_tool", window);
  EXPECT_EQ(count_in("stderr", "test_object 40: column DIN_type is NULL"), 1) << station.read("stderr");
  screenshot(std::string("failed_loads_") + GetParam(), window);
  EXPECT_EQ(selected_ids_at_exit(), "selected_test_person=1\nselected_test_object=" + std::to_string(fine_id) + "\n");
}

INSTANTIATE_TEST_SUITE_P(backends, record_panels, ::testing::Values("sqlite", "postgresql"),
                         [](const ::testing::TestParamInfo<const char*>& p) { return std::string(p.param); });

}  // namespace
