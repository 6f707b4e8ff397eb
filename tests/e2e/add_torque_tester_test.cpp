// wzk_cli add-torque-tester on either backend: a torque tester record typed
// in is checked as an instrument's calibration data are (the same words),
// stored in one transaction with the next id, listed by torque-testers, and
// is the record a simulated run is measured with.
#include <gtest/gtest.h>

#include <string>

#include "lab_on_setting.h"

namespace {

// Every option is given once. Values with blanks stand in single quotes because the text goes
// through a shell.
const std::string valid =
    "--serial SIM-1 --manufacturer 'Vantrel GmbH' --model WZK-300 --max 300 --resolution 0.01 --uncertainty 0.002 "
    "--calibration-date 2026-06-30 --next-calibration-date 2027-06 --calibration-number K-7";

// The arguments with one option replaced (or left out, with an empty value).
std::string with(const std::string& option, const std::string& value, std::string arguments = valid) {
  // The blank after the name keeps an option from matching a longer one, and the two leading
  // dashes keep --calibration-date from matching inside --next-calibration-date. The option must
  // be present, as erase throws for a position not found. A replaced option moves to the end: for
  // --max and 0, "--max 300 " is cut out and " --max 0" appended.
  const std::size_t at = arguments.find(option + " ");
  const std::size_t end = arguments.find(" --", at + option.size());
  arguments.erase(at, end == std::string::npos ? std::string::npos : end - at + 1);
  if (!value.empty()) arguments += " " + option + " " + value;
  return arguments;
}

class add_torque_tester : public lab_on_setting {
protected:
  // Counts over a read-only connection of its own, so it sees what wzk_cli has stored. -1 stands
  // for a query that failed and cannot be mistaken for an empty table.
  long long torque_testers() {
    station_database db(open_station_database_read_only(setting));
    std::unique_ptr<db_statement> st = db->prepare("SELECT count(*) FROM torque_tester");
    return st && st->step() == db_row ? st->column_int(0) : -1;
  }
  program_result add(const std::string& arguments) {
    return wzk_cli("add-torque-tester --db '" + setting + "' " + arguments);
  }
};

TEST_P(add_torque_tester, RefusesWhatTheRecordCheckRefusesAndStoresNothing) {
  ASSERT_EQ(add(valid).status, 0);  // the database and its tables exist
  // Two kinds of refusal are covered. nan is accepted as a number and refused by the record check
  // in German, whereas 300Nm and a missing option are refused in English while the arguments are
  // read. 1e309 is beyond the range of a double and gets the same words as 0. A serial number of
  // blanks counts as none.
  const struct {
    std::string arguments;
    const char* refusal;
  } cases[] = {
      {with("--uncertainty", "1"),
       "Die erweiterte Messunsicherheit des Messgeräts muss über 0 und unter 100 Prozent liegen."},
      {with("--uncertainty", "0"),
       "Die erweiterte Messunsicherheit des Messgeräts muss über 0 und unter 100 Prozent liegen."},
      {with("--max", "0"), "Der Nominalwert des Messgeräts muss eine endliche Zahl größer als 0 Nm sein."},
      {with("--max", "1e309"), "Der Nominalwert des Messgeräts muss eine endliche Zahl größer als 0 Nm sein."},
      {with("--resolution", "nan"), "Die Auflösung des Messgeräts muss eine endliche Zahl größer als 0 Nm sein."},
      {with("--serial", "'  '"), "Das Messgerät hat keine Seriennummer."},
      {with("--next-calibration-date", "2027-13"), "\"2027-13\" ist kein Datum (JJJJ-MM-TT oder JJJJ-MM)."},
      {with("--calibration-date", "30.06.2026"), "\"30.06.2026\" ist kein Datum (JJJJ-MM-TT oder JJJJ-MM)."},
      {with("--uncertainty", ""), "missing option --uncertainty"},
      {with("--max", "300Nm"), "--max must be a number, not '300Nm'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const program_result r = add(c.arguments);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.refusal), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  // Only the valid record from the start is left, so none of the refused ones was stored.
  EXPECT_EQ(torque_testers(), 1);
}

TEST_P(add_torque_tester, StoresTheRecordThatSimulatedRunsAreMeasuredWith) {
  // The calibration below names tool 1 and operator 1, so both must exist first.
  ASSERT_EQ(wzk_cli("add-operator --db '" + setting + "' --name Erika --supervisor Max --uncertainty 0.002").status, 0);
  ASSERT_EQ(wzk_cli("add-tool --db '" + setting + "' --type IIA --direction cw --min 10 --max 50 --resolution 0.1 "
                    "--equipment PM-1 --serial S-1 --manufacturer Demo --model X")
                .status,
            0);
  program_result r = add(valid);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "1\n");
  // Optional fields left out stay empty; the next record gets the next id.
  r = add(with("--serial", "SIM-2", with("--calibration-number", "")));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "2\n");

  r = wzk_cli("torque-testers --db '" + setting + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  // The leading line break ties the match to the start of a row, so the 1 is the whole id and not
  // the end of a longer one.
  EXPECT_NE(r.out.find("\n1\tSIM-1\tVantrel GmbH\tWZK-300\t2026-06-30\t2027-06\tK-7\t300\t0.01\t0.002\n"),
            std::string::npos)
      << r.out;
  // The two tabs in a row are the empty calibration number; the columns after it keep their
  // places.
  EXPECT_NE(r.out.find("\n2\tSIM-2\tVantrel GmbH\tWZK-300\t2026-06-30\t2027-06\t\t300\t0.01\t0.002\n"),
            std::string::npos)
      << r.out;

  // The simulated input has the type, direction and range of tool 1.
  ASSERT_EQ(wzk_cli("simulate --type IIA --direction cw --min 10 --max 50 --out run.sim").status, 0);
  r = wzk_cli("calibrate --db '" + setting +
              "' --tool 1 --operator 1 --procedure iso6789 --temperature 21 --humidity 45 --sim run.sim --no-open");
  ASSERT_EQ(r.status, 0) << r.err;
  station_database db(open_station_database_read_only(setting));
  measurement run;
  run.load_with_id(db.get(), 1);
  // The calibrate command names no torque tester. With two records stored, the run carries the
  // first, SIM-1, and its calibration number is read back from the stored run.
  EXPECT_EQ(run.tt.id, 1);
  EXPECT_EQ(run.tt.serial_number, "SIM-1");
  EXPECT_EQ(run.tt.calibration_number, "K-7");
}

// Each test above runs once per backend.
INSTANTIATE_TEST_SUITE_P(backends, add_torque_tester, ::testing::Values(db_backend::sqlite, db_backend::postgresql),
                         backend_name);

}  // namespace
