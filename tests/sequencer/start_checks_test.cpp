// The start checks against values that cannot be right: a quick-check
// nominal value outside the tool, the torque tester or the tool's direction
// of rotation, and ambient values no room can have.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cmath>
#include <limits>

#include "start_checks.h"
#include "station_fixture.h"
#include "sqlite_connection.h"

namespace {

// The SQLite handle under a station connection, for what only SQLite has.
sqlite3* sqlite_raw(db_connection* db) { return static_cast<sqlite_connection*>(db)->handle(); }

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

// The fixture's torque tester takes 400 Nm.
TEST(StartChecks, QuickCheckNominalWithinToolTorqueTesterAndDirection) {
  struct row {
    tool_setup tool;
    double nominal;
    const char* refusal;  // "" = starts
  } rows[] = {
      {{"IA", 1, 10, 50}, 50, ""},
      {{"IA", 1, 10, 50}, 50.01,
       "Der Nominalwert (=50.01 Nm) überschreitet das maximale Drehmoment des Schraubwerkzeugs (=50.00 Nm)."},
      {{"IA", 1, 10, 60}, 250,
       "Der Nominalwert (=250.00 Nm) überschreitet das maximale Drehmoment des Schraubwerkzeugs (=60.00 Nm)."},
      {{"IA", 1, 10, 50}, 400.5,
       "Der Nominalwert (=400.50 Nm) überschreitet den Maximalwert des Messgeräts (=400.00 Nm)."},
      {{"IA", 0, 10, 50}, -400.5,
       "Der Nominalwert (=-400.50 Nm) überschreitet den Maximalwert des Messgeräts (=400.00 Nm)."},
      {{"IA", 1, 10, 50}, nan, "Der Nominalwert (=nan Nm) überschreitet den Maximalwert des Messgeräts (=400.00 Nm)."},
      {{"IA", 1, 10, 60}, -30,
       "Der Nominalwert (=-30.00 Nm) ist linksdrehend, das Schraubwerkzeug ist nur rechtsdrehend."},
      {{"IA", 2, 10, 60}, 30,
       "Der Nominalwert (=30.00 Nm) ist rechtsdrehend, das Schraubwerkzeug ist nur linksdrehend."},
      {{"IA", 2, 10, 60}, -30, ""},
      {{"IA", 0, 10, 60}, -60, ""},
      {{"IA", 0, 10, 60}, -60.5,
       "Der Nominalwert (=-60.50 Nm) überschreitet das maximale Drehmoment des Schraubwerkzeugs (=60.00 Nm)."},
      {{"IIB", 1, 5, 40}, -20,
       "Der Nominalwert (=-20.00 Nm) ist linksdrehend, das Schraubwerkzeug ist nur rechtsdrehend."},
      {{"IIF", 1, 1, 5}, 0, ""},  // judged on the mean: 0 has no direction
      {{"IIF", 1, 1, 5}, -3, "Der Nominalwert (=-3.00 Nm) ist linksdrehend, das Schraubwerkzeug ist nur rechtsdrehend."},
      // Below the tool's range, in either direction; a fixed trigger has no
      // lower limit, and 0 means the set value of a tool measured there.
      {{"IA", 1, 10, 100}, 0.001,
       "Der Nominalwert (=0.001 Nm) unterschreitet den unteren Grenzwert des Schraubwerkzeugs (=10 Nm)."},
      {{"IA", 0, 10, 100}, -9.99,
       "Der Nominalwert (=-9.99 Nm) unterschreitet den unteren Grenzwert des Schraubwerkzeugs (=10 Nm)."},
      {{"IA", 0, 10, 100}, -10, ""},
      {{"IA", 1, 10, 100}, 10, ""},
      {{"IIA", 1, 12.5, 60}, 12, "Der Nominalwert (=12 Nm) unterschreitet den unteren Grenzwert des Schraubwerkzeugs (=12.5 Nm)."},
      {{"IIB", 1, 25, 25}, 5, ""},
      {{"IIE", 1, 2, 2}, 0.5, ""},
      {{"IIC", 1, 20, 60}, 0, ""},
      {{"IIC", 1, 20, 60}, 5, "Der Nominalwert (=5 Nm) unterschreitet den unteren Grenzwert des Schraubwerkzeugs (=20 Nm)."},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.tool.type) + " dir " + std::to_string(r.tool.dir_of_rotation) + " nominal " +
                 std::to_string(r.nominal));
    station_fixture f(r.tool);
    f.station->load_test_person(f.station->new_test_person("Erika", "Max", 0.002));
    start_request req;
    req.procedure = QUICK_CHECK_REPORT;
    req.quick_nominal = r.nominal;
    EXPECT_EQ(check_and_start(*f.station, req), r.refusal);
    EXPECT_EQ(f.station->is_running(), std::string(r.refusal).empty());
    EXPECT_EQ(f.station->get_steps().empty(), !std::string(r.refusal).empty());  // a refusal plans nothing
  }
}

// A torque tester record that another program wrote with a value no
// torque tester can have refuses the start with its reason, for every
// procedure; nothing is planned or measured.
TEST(StartChecks, ATorqueTesterRecordNoTorqueTesterCanHaveRefusesTheStart) {
  for (e_report_style procedure : {QUICK_CHECK_REPORT, ISO6789_REPORT}) {
    SCOPED_TRACE(procedure);
    station_fixture f({"IA", 1, 10, 50});
    f.station->load_test_person(f.station->new_test_person("Erika", "Max", 0.002));
    ASSERT_TRUE(f.station->get_db()->exec("UPDATE torque_tester SET uncertainty_of_measurement = -0.002"));
    f.station->load_torque_tester();
    start_request req;
    req.procedure = procedure;
    req.quick_nominal = 30;
    EXPECT_EQ(check_and_start(*f.station, req),
              "Das Messgerät " + std::to_string(f.station->get_torque_tester_id()) +
                  " kann nicht verwendet werden: Die erweiterte Messunsicherheit des Messgeräts muss über 0 und unter "
                  "100 Prozent liegen.");
    EXPECT_FALSE(f.station->is_running());
    EXPECT_TRUE(f.station->get_steps().empty());
  }
}

// Impossible values are refused for every procedure; the quick check still
// skips the limits of the calibration room (18..28 °C, at most 90 %).
TEST(StartChecks, AmbientValuesNoRoomCanHave) {
  const std::string too_cold =
      "Kalibriertemperatur (=-273.16 °C) ist kein möglicher Wert; sie kann nicht unter -273.15 °C liegen.";
  const std::string room_limits =
      "Kalibriertemperatur außerhalb des erlaubten Bereichs, siehe DIN EN ISO 6789:2003-10 Kapitel 6.2";
  struct row {
    e_report_style procedure;
    double temperature, humidity;
    std::string refusal;  // "" = starts
  } rows[] = {
      {QUICK_CHECK_REPORT, -273.16, 50, too_cold},
      {ISO6789_REPORT, -273.16, 50, too_cold},
      {ISO6789_LIKE_REPORT_WITH_REPEATS, -273.16, 50, too_cold},
      {QUICK_CHECK_REPORT, -273.15, 50, ""},
      {ISO6789_REPORT, -273.15, 50, room_limits},
      {QUICK_CHECK_REPORT, nan, 50,
       "Kalibriertemperatur (=nan °C) ist kein möglicher Wert; sie kann nicht unter -273.15 °C liegen."},
      {ISO6789_REPORT, inf, 50,
       "Kalibriertemperatur (=inf °C) ist kein möglicher Wert; sie kann nicht unter -273.15 °C liegen."},
      {QUICK_CHECK_REPORT, 20, -0.1,
       "Relative Luftfeuchte (=-0.1 %) ist kein möglicher Wert; sie liegt zwischen 0 und 100 %."},
      {ISO6789_REPORT, 20, 100.5,
       "Relative Luftfeuchte (=100.5 %) ist kein möglicher Wert; sie liegt zwischen 0 und 100 %."},
      {ISO6789_LIKE_REPORT_WITH_REPEATS, 20, nan,
       "Relative Luftfeuchte (=nan %) ist kein möglicher Wert; sie liegt zwischen 0 und 100 %."},
      {QUICK_CHECK_REPORT, 20, 100, ""},
      {QUICK_CHECK_REPORT, 40, 0, ""},
      {ISO6789_REPORT, 20, 0, ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE("procedure " + std::to_string(r.procedure) + " temperature " + std::to_string(r.temperature) +
                 " humidity " + std::to_string(r.humidity));
    station_fixture f({"IA", 1, 10, 50});
    f.station->load_test_person(f.station->new_test_person("Erika", "Max", 0.002));
    start_request req;
    req.procedure = r.procedure;
    req.temperature = r.temperature;
    req.humidity = r.humidity;
    req.quick_nominal = 30;
    EXPECT_EQ(check_and_start(*f.station, req), r.refusal);
    EXPECT_EQ(f.station->is_running(), r.refusal.empty());
  }
}

// A second station on the same database file, as another window or wzk_cli.
class reloaded_at_start : public ::testing::Test {
protected:
  std::string db;
  std::unique_ptr<station_fixture> f;
  std::unique_ptr<wzk> other;

  void SetUp() override {
    char name[] = "/tmp/wzk_reload_XXXXXX";
    close(mkstemp(name));
    std::remove(name);
    db = std::string(name) + ".db";
    f = std::make_unique<station_fixture>(tool_setup{"IA", 1, 10, 100}, db);
    f->station->load_test_person(f->station->new_test_person("Erika", "Max", 0.002));
    other = std::make_unique<wzk>(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, db, 0.6, 0.1, nullptr);
  }
  void TearDown() override {
    other.reset();
    f.reset();
    std::remove(db.c_str());
  }
  start_request quick_check() const {
    start_request r;
    r.procedure = QUICK_CHECK_REPORT;
    r.quick_nominal = 50;
    return r;
  }
  void refused_naming_tool_1() {
    EXPECT_EQ(check_and_start(*f->station, quick_check()),
              "Das Drehmoment-Schraubwerkzeug 1 ist nicht mehr aktiv (gelöscht oder editiert) und kann nicht "
              "kalibriert werden.\nBitte das Werkzeug neu wählen.");
    EXPECT_FALSE(f->station->is_running());
    EXPECT_TRUE(f->station->get_steps().empty());
  }
};

TEST_F(reloaded_at_start, ToolRetiredElsewhereIsRefused) {
  other->new_test_object("EQ-2", "SN-2", "Maker", "Model", "IA", 1, 0.3, 10, 100, 0.1, "", 0, 0);
  other->load_test_object(1);
  ASSERT_EQ(other->delete_test_object(1), 2);
  ASSERT_TRUE(f->station->get_measurement().to.active);  // still shown as it was
  refused_naming_tool_1();
}

TEST_F(reloaded_at_start, ToolEditedElsewhereIsRefused) {
  other->load_test_object(1);
  ASSERT_EQ(other->replace_test_object(1, "EQ-1", "SN-1", "Maker", "Model", "IA", 1, 0.3, 10, 40, 0.1, "", 0, 0), 2);
  refused_naming_tool_1();
  // The edited record starts, with its own range.
  f->station->load_test_object(2);
  EXPECT_EQ(check_and_start(*f->station, quick_check()),
            "Der Nominalwert (=50.00 Nm) überschreitet das maximale Drehmoment des Schraubwerkzeugs (=40.00 Nm).");
}

// Records written by other programs are taken as they are now: the checks
// judge the operator's uncertainty and the tool's range from the file.
TEST_F(reloaded_at_start, OperatorAndToolAreTakenFromTheDatabase) {
  sqlite3* raw = sqlite_raw(other->get_db());
  ASSERT_EQ(sqlite3_exec(raw, "UPDATE test_person SET uncertainty = 0.2 WHERE id = 1;", nullptr, nullptr, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(raw, "UPDATE test_object SET max_torque = 40 WHERE id = 1;", nullptr, nullptr, nullptr),
            SQLITE_OK);
  start_request iso;
  iso.temperature = 21;
  EXPECT_NE(check_and_start(*f->station, iso).find("Bearbeiter (=20.00 %)"), std::string::npos);
  EXPECT_DOUBLE_EQ(f->station->get_test_person_uncertainty(), 0.2);
  EXPECT_EQ(check_and_start(*f->station, quick_check()),
            "Der Nominalwert (=50.00 Nm) überschreitet das maximale Drehmoment des Schraubwerkzeugs (=40.00 Nm).");
  EXPECT_FALSE(f->station->is_running());
}

}  // namespace
