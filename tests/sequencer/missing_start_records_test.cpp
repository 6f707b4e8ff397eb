// What the window's start finds missing in the station's database, on both
// backends: the operator to be shown, any active tool and, for a start on
// a simulation input, torque tester record 1; said in one text.
#include <gtest/gtest.h>

#include <string>

#include "record_store.h"
#include "start_checks.h"
#include "station_db_fixture.h"

namespace {

using dbtest::station_db_test;

// The tests count on ids being given from 1 in a fresh database: the first operator and the first
// torque tester stored here become record 1, the ids the start checks ask for.
class missing_start_records_test : public station_db_test {
protected:
  void add_operator() {
    test_person tp;
    tp.name = "Erika";
    tp.supervisor = "Max";
    tp.uncertainty = 0.002;
    store_new_operator(db, tp);
  }
  int add_tool(const std::string& number) {
    test_object to;
    to.active = true;
    to.equipment_number = number;
    // The serial number follows from the equipment number, PM-1 giving S-PM-1, so two tools of one
    // test differ in both.
    to.serial_number = "S-" + number;
    to.manufacturer = "Demo";
    to.model = "M";
    to.DIN_type = "I";
    to.DIN_class = "A";
    to.dir_of_rotation = 1;
    to.min_torque = 10;
    to.max_torque = 100;
    to.resolution = 0.5;
    to.lever_length = 0;
    to.accuracy = 0;
    to.peak_trigger2_factor = 0;
    return store_new_tool(db, to);
  }
  void add_torque_tester(const std::string& serial) {
    torque_tester tt;
    tt.serial_number = serial;
    tt.manufacturer = "Vantrel";
    tt.model = "WZK-300";
    tt.max_torque = 300;
    tt.resolution = 0.01;
    tt.uncertainty_of_measurement = 0.002;
    store_new_torque_tester(db, tt);
  }
};

TEST_P(missing_start_records_test, ANewStationLacksEverythingAndSaysSoInOneText) {
  // The arguments are the operator's id, the tool's id and whether the start is on a simulation
  // input.
  const missing_start_records missing = find_missing_start_records(db, 1, 1, true);
  // The operator is reported by the id that was asked for, with 0 for none missing, because the
  // text names it; the tool and the torque tester are plain flags.
  EXPECT_EQ(missing.operator_id, 1);
  EXPECT_TRUE(missing.tool);
  EXPECT_TRUE(missing.torque_tester);
  EXPECT_EQ(missing_start_records_text(missing),
            "Der Station fehlt noch, was eine Kalibrierung braucht:\n"
            "• Bearbeiter 1: unter „Bearbeiter“ mit „neu“ anlegen und speichern.\n"
            "• ein Werkzeug: unter „Drehmoment-Schraubwerkzeug“ mit „neu“ anlegen und speichern.\n"
            "• Messgerät 1, mit dem eine Simulation misst: mit „wzk_cli add-torque-tester“ anlegen (siehe „man "
            "wzk_cli“), dann das Programm neu starten.");
  // A connected instrument registers its own record.
  EXPECT_FALSE(find_missing_start_records(db, 1, 1, false).torque_tester);
}

TEST_P(missing_start_records_test, OnlyWhatIsMissingIsNamed) {
  add_operator();  // 1
  // Retiring keeps the record but makes it inactive. The search below asks for this very id, so
  // finding a record under it must not be enough.
  const int retired = add_tool("PM-1");
  retire_tool(db, retired);
  add_torque_tester("SIM-1");  // 1
  missing_start_records missing = find_missing_start_records(db, 1, retired, true);
  EXPECT_EQ(missing.operator_id, 0);
  EXPECT_TRUE(missing.tool) << "a retired tool is no tool to calibrate";
  EXPECT_FALSE(missing.torque_tester);
  // Only the tool is left to name: the heading stays, the other two points drop out, and no line
  // break follows the last one.
  EXPECT_EQ(missing_start_records_text(missing),
            "Der Station fehlt noch, was eine Kalibrierung braucht:\n"
            "• ein Werkzeug: unter „Drehmoment-Schraubwerkzeug“ mit „neu“ anlegen und speichern.");

  // The window shows the active tool nearest the id asked for; an operator
  // id of 0 is none to be shown.
  add_tool("PM-2");
  // No tool has id 7, yet PM-2 is active and so nothing is missing. Operator id 0 is not looked
  // up, although operator 1 exists.
  missing = find_missing_start_records(db, 0, 7, true);
  EXPECT_FALSE(missing.any());
  EXPECT_EQ(missing_start_records_text(missing), "");
  // Only operator 1 is stored, so asking for 2 reports 2.
  EXPECT_EQ(find_missing_start_records(db, 2, 7, true).operator_id, 2);
}

TEST_P(missing_start_records_test, ASimulationNeedsTorqueTesterRecordOne) {
  add_operator();
  add_tool("PM-1");
  // Plain SQL sets the id by hand; add_torque_tester() would give the first record id 1, the case
  // this test has to avoid at first.
  exec("INSERT INTO torque_tester (id, serial_number, manufacturer, model, next_calibration_date, calibration_date, "
       "calibration_number, max_torque, resolution, uncertainty_of_measurement) VALUES (2, 'C.4711', 'Vantrel', "
       "'WZK-300', '', '', '', 300, 0.01, 0.002)");
  // A torque tester is stored, but under id 2, and a simulation measures with record 1, so it
  // still counts as missing.
  EXPECT_TRUE(find_missing_start_records(db, 1, 1, true).torque_tester);
  exec("INSERT INTO torque_tester (id, serial_number, manufacturer, model, next_calibration_date, calibration_date, "
       "calibration_number, max_torque, resolution, uncertainty_of_measurement) VALUES (1, 'SIM-1', 'Vantrel', "
       "'WZK-300', '', '', '', 300, 0.01, 0.002)");
  // Operator, tool and torque tester 1 are all there now, so any() covers the three findings at
  // once.
  EXPECT_FALSE(find_missing_start_records(db, 1, 1, true).any());
}

// Each TEST_P above runs once for each backend, so the findings and their text must be the same on
// both.
INSTANTIATE_TEST_SUITE_P(backends, missing_start_records_test, dbtest::both_backends(), dbtest::backend_name);

}  // namespace
