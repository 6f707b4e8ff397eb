// wzk_cli with records it cannot trust: ids beyond the station's range, runs
// that lack values, recovery files with values removed or not finite.
#include "cli_fixture.h"

namespace {

// A quick-check recovery file of tool 1 / operator 1 / torque tester 1
// with the given value lines ("item=..." each) and optionally one field
// line replaced.
std::string recovery_text(const std::vector<std::string>& items, const std::string& temperature = "21") {
  std::string text =
      "# wzk run recovery 1\nnorm=quick-check\nstart_time=2026-01-02 10:00:00\nend_time=2026-01-02 10:05:00\n"
      "raw_data_filename=./logfiles/x.log\ntemperature=" +
      temperature +
      "\nhumidity=40\ntest_person.id=1\ntest_person.name=Erika Mustermann\n"
      "test_person.supervisor=M\ntest_person.uncertainty=0.002\ntest_object.id=1\ntest_object.active=1\n"
      "test_object.equipment_number=E\ntest_object.serial_number=S\ntest_object.manufacturer=M\n"
      "test_object.model=X\ntest_object.DIN_type=I\ntest_object.DIN_class=A\ntest_object.dir_of_rotation=1\n"
      "test_object.lever_length=0\ntest_object.min_torque=10\ntest_object.max_torque=100\n"
      "test_object.resolution=0.5\ntest_object.attachments=\ntest_object.accuracy=0\n"
      "test_object.peak_trigger2_factor=0\ntorque_tester.id=1\ntorque_tester.serial_number=SIM-1\n"
      "torque_tester.manufacturer=V\ntorque_tester.model=W\ntorque_tester.next_calibration_date=\n"
      "torque_tester.calibration_date=\ntorque_tester.calibration_number=\ntorque_tester.max_torque=300\n"
      "torque_tester.resolution=0.01\ntorque_tester.uncertainty_of_measurement=0.002\n";
  for (const auto& item : items) text += item + "\n";
  // The closing marker is written even when items is empty, so such a file is refused for its
  // missing values and not for a missing end.
  return text + "# end\n";
}

// Five readings at the nominal value 50, the number a complete quick check needs. Tests drop or
// overwrite single entries of the returned vector to damage exactly one thing.
std::vector<std::string> five_values() {
  std::vector<std::string> items;
  // The minute comes from the vector's size before the push, so the times run from 10:01 to 10:05,
  // within the start and end times in recovery_text.
  for (const char* v : {"50.25", "49.5", "50", "50.5", "49.75"})
    items.push_back(std::string("item=2026-01-02 10:0") + std::to_string(items.size() + 1) + ":00\t50\t" + v + "\t-1");
  return items;
}

// The equipment number E and the other fields agree with the test_object lines of recovery_text,
// so a recovery file built there fits a station made with this tool.
const char* const one_tool = "--type IA --direction cw --min 10 --max 100 --resolution 0.5 --equipment E --serial S "
                             "--manufacturer M --model X";

}  // namespace

// The ids are chosen to become valid ones if they were cut to 32 bits: 4294967297 is 2^32 + 1 and
// would become 1, 4294967298 would become 2, and -4294967295 would become 1. A command that
// narrowed the id before checking it would act on an existing record instead of refusing.
TEST_F(cli_fixture, IdsBeyondTheStationsRangeAreRefusedWithTheId) {
  // Two tools are needed so that 4294967298, cut to 32 bits, would also hit a real row, tool 2.
  make_station({one_tool, "--type IA --direction cw --min 10 --max 100 --resolution 0.5 --equipment E2 --serial S "
                          "--manufacturer M --model X"});
  ASSERT_EQ(wzk_cli("simulate --type IA --procedure quick --nominal 50 --direction cw --min 10 --max 100 --out q.sim")
                .status,
            0);
  // Taken before the refused commands and compared after them, this shows that neither retire-tool
  // call changed the active flag or the equipment number of a tool it did not name.
  const std::string before = sql("SELECT id, active, equipment_number FROM test_object;");
  const char* cases[] = {
      "calibrate --tool 4294967297 --operator 1 --procedure quick --nominal 50 --temperature 21 --humidity 40 "
      "--sim q.sim",
      "calibrate --tool 1 --operator 4294967297 --procedure quick --nominal 50 --temperature 21 --humidity 40 "
      "--sim q.sim",
      "retire-tool 4294967298",
      "retire-tool -4294967295",
      "report --db kalvimo.db --run 4294967297",
      "runs --tool 4294967297",
      "replay --db kalvimo.db --tool 4294967297 --procedure quick --nominal 50 --sim q.sim",
  };
  for (const char* c : cases) {
    const program_result r = wzk_cli(c);
    EXPECT_EQ(r.status, 2) << c;
    // The expected text stops at the opening quote, since the id that follows differs from case to
    // case. The next check looks for the digits 4294967, which all these ids share, the negative
    // one included.
    EXPECT_NE(r.err.find("must be a record id from 1 to 2147483647, not '"), std::string::npos) << c << ": " << r.err;
    EXPECT_NE(r.err.find("4294967"), std::string::npos) << c << ": " << r.err;
  }
  EXPECT_EQ(sql("SELECT id, active, equipment_number FROM test_object;"), before);
  EXPECT_EQ(sql("SELECT count(*) FROM measurement;"), "0\n");

  // Rows with larger keys are refused where they are loaded, not listed as another row.
  sql("INSERT INTO test_object VALUES (4294967297, 1, 'EQ', 'BIG', 'M', 'X', 'I', 'A', 1, 0, 10, 100, 0.5, '', 0, 0);");
  // The oversized row was inserted with SQL directly, past the option check tested above, so this
  // exercises the check made when rows are read.
  program_result r = wzk_cli("tools");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("test_object row id 4294967297 is outside the station's id range"), std::string::npos) << r.err;
  // Here the measurement's own id is fine and only its reference to the tool is too large. It
  // would pass for tool 1 if it were cut to 32 bits.
  sql("INSERT INTO measurement VALUES (1, 'quick-check', 1, 4294967297, 1, '', '', '', 21, 40);");
  r = wzk_cli("runs");
  EXPECT_EQ(r.status, 2);
  // Unlike tools, which names the bad row on standard error, runs reports it within its listing on
  // standard output and still exits with status 2.
  EXPECT_NE(r.out.find("unreadable: measurement 1: column test_object_id holds 4294967297"), std::string::npos)
      << r.out;
  // The line has to end with the word unreadable in its last tab-separated column, where a verdict
  // would otherwise mislead a reader.
  EXPECT_EQ(r.out.substr(r.out.size() - std::string("\tunreadable\n").size()), "\tunreadable\n") << r.out;
}

// Numbers take a decimal comma as the window's fields do, whatever the locale.
TEST_F(cli_fixture, AmbientValuesTakeADecimalComma) {
  make_station({one_tool});
  ASSERT_EQ(wzk_cli("simulate --type IA --procedure quick --nominal 50 --direction cw --min 10 --max 100 --out q.sim")
                .status,
            0);
  for (const char* lang : {"C", "de_DE.UTF-8"}) {
    // The command goes through sh rather than wzk_cli so that LC_ALL can be set for this one
    // process.
    const program_result r = sh(std::string("LC_ALL=") + lang + " '" + cli +
                                "' calibrate --tool 1 --operator 1 --procedure quick --nominal 50,0 --temperature 21,5 "
                                "--humidity 40.5 --sim q.sim --no-open");
    EXPECT_EQ(r.status, 0) << lang << ": " << r.err;
  }
  // One row for each locale. 21,5 and 40.5 mix both decimal signs in one command and are stored as
  // the same numbers in both runs.
  EXPECT_EQ(sql("SELECT temperature, humidity FROM measurement;"), "21.5|40.5\n21.5|40.5\n");
  // Only one comma can be the decimal sign. Reading just the leading 21,5 and ignoring the rest
  // would store a value nobody typed.
  const program_result twice = wzk_cli("calibrate --tool 1 --operator 1 --procedure quick --nominal 50 --temperature "
                                       "21,5,0 --humidity 40 --sim q.sim --no-open");
  EXPECT_EQ(twice.status, 2);
  EXPECT_NE(twice.err.find("--temperature must be a number, not '21,5,0'"), std::string::npos) << twice.err;
}

// 2147483647 is the largest id the station accepts, so the run after it would need 2147483648. The
// refusal has to come before measuring, because a finished run could not be stored under a valid
// id.
TEST_F(cli_fixture, RunIdThatWouldNotFitIsRefusedBeforeTheRunStarts) {
  make_station({one_tool});
  ASSERT_EQ(wzk_cli("simulate --type IA --procedure quick --nominal 50 --direction cw --min 10 --max 100 --out q.sim")
                .status,
            0);
  sql("INSERT INTO measurement VALUES (2147483647, 'quick-check', 1, 1, 1, '', '', '', 21, 40);");
  const program_result r = wzk_cli(
      "calibrate --tool 1 --operator 1 --procedure quick --nominal 50 --temperature 21 --humidity 40 --sim q.sim");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("table measurement holds the id 2147483647"), std::string::npos) << r.err;
  // The program log is filtered out, as it may exist without any run. grep -c prints 0 but exits
  // with status 1 when nothing matches, so only the output is compared.
  EXPECT_EQ(sh("ls logfiles | grep -v '^wzk_cli[.]log$' | grep -c '[.]log$'").out, "0\n") << "no raw log: nothing was measured";
  EXPECT_EQ(sh("ls | grep -c unsaved-run").out, "0\n");
  // The one row left is the one inserted above.
  EXPECT_EQ(sql("SELECT count(*) FROM measurement;"), "1\n");
}

// The run is first stored whole and reported successfully, so the later refusal of the same run
// can only come from the values deleted in between.
TEST_F(cli_fixture, RunsThatLackValuesGetNoVerdictAndNoCertificate) {
  make_station({one_tool});
  ASSERT_EQ(wzk_cli("simulate --type IA --procedure iso6789 --direction cw --min 10 --max 100 --out i.sim").status, 0);
  ASSERT_EQ(wzk_cli("calibrate --tool 1 --operator 1 --procedure iso6789 --temperature 21 --humidity 40 --sim i.sim "
                    "--no-open")
                .status,
            0);
  // Three nominal values with five readings each. Deleting two of the readings at 60 Nm leaves 3
  // of 5 there and 13 in all, the numbers expected below.
  ASSERT_EQ(sql("SELECT count(*) FROM measurement_item;"), "15\n");
  ASSERT_EQ(wzk_cli("report --db kalvimo.db --run 1 --out complete.pdf").status, 0);

  // Values lost from run 1, and a run written by another program without values.
  sql("DELETE FROM measurement_item WHERE rowid IN (SELECT rowid FROM measurement_item WHERE nominal_value = 60 "
      "LIMIT 2);");
  // This run has a row in measurement but none in measurement_item, so there is no nominal value
  // to name and the message says "no values" instead.
  sql("INSERT INTO measurement VALUES (2, 'ISO6789', 1, 1, 1, '2026-01-01 10:00:00', '2026-01-01 10:05:00', '', 21, "
      "40);");
  struct {
    int run;
    const char* why;
  } cases[] = {{1, "run 1 is incomplete: 3 of 5 values at 60 Nm (13 values stored)"},
               {2, "run 2 is incomplete: no values (0 values stored)"}};
  for (const auto& c : cases) {
    // Without --out the certificate is named after the run, so this is the file that would appear
    // if the report were written.
    const std::string pdf = "run" + std::to_string(c.run) + ".pdf";
    const program_result r = wzk_cli("report --db kalvimo.db --run " + std::to_string(c.run));
    EXPECT_EQ(r.status, 2) << c.why;
    EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(sh("test -e " + pdf + " && echo exists").out, "") << pdf;
  }
  const program_result r = wzk_cli("runs");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.out.find("\tincomplete: 3 of 5 values at 60 Nm (13 values stored)\tincomplete\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\tincomplete: no values (0 values stored)\tincomplete\n"), std::string::npos) << r.out;
  // The verdict texts contain the word Toleranz, so its absence shows that neither incomplete run
  // was given one.
  EXPECT_EQ(r.out.find("Toleranz"), std::string::npos) << r.out;
}

TEST_F(cli_fixture, RecoveryFilesThatHoldNoWholeRunAreRefusedByLine) {
  make_station({one_tool});
  std::vector<std::string> four = five_values();
  four.pop_back();
  std::vector<std::string> with_nan = five_values();
  with_nan[2] = "item=2026-01-02 10:03:00\t50\tnan\t-1";
  std::vector<std::string> with_inf = five_values();
  with_inf[4] = "item=2026-01-02 10:05:00\t50\t50\tinf";
  struct {
    std::string text;
    std::string message;
  } cases[] = {
      {recovery_text(four), "run.unsaved-run does not hold a complete run: 4 of 5 values at 50 Nm (4 values stored)"},
      {recovery_text({}), "run.unsaved-run does not hold a complete run: no values (0 values stored)"},
      {recovery_text(with_nan), "run.unsaved-run:40: malformed measured value"},
      {recovery_text(with_inf), "run.unsaved-run:42: malformed measured value"},
      {recovery_text(five_values(), "inf"), "run.unsaved-run:6: malformed value of temperature"},
      {recovery_text(five_values(), "-nan"), "run.unsaved-run:6: malformed value of temperature"},
  };
  for (const auto& c : cases) {
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the command reads it. Opening it also truncates the previous case's text.
    std::ofstream(dir + "/run.unsaved-run") << c.text;
    const program_result r = wzk_cli("import-recovery run.unsaved-run");
    EXPECT_EQ(r.status, 2) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(sql("SELECT count(*) FROM measurement;"), "0\n") << c.message;
  }
  // The counterpart to the refusals above: a tiny but finite value must pass. Conversion functions
  // such as strtod may report a range error for it, so treating every range error as malformed
  // would refuse a valid file.
  std::ofstream(dir + "/run.unsaved-run") << recovery_text(five_values(), "1e-320");  // subnormal: a number
  const program_result r = wzk_cli("import-recovery run.unsaved-run");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(sql("SELECT count(*) FROM measurement_item;"), "5\n");
}

// A recovery file names its run's records by id and by what identifies them
// (the tool's equipment number, the operator's name, the torque tester's
// serial number). Imported into a database whose records of those ids are
// other ones, the run is refused, naming each difference.
TEST_F(cli_fixture, RecoveryIsRefusedWhenTheDatabasesRecordsAreOtherOnes) {
  make_station({one_tool});
  std::ofstream(dir + "/run.unsaved-run") << recovery_text(five_values());
  const struct {
    const char* change;  // SQL on a copy of the station's database
    const char* message;  // "" = imported
  } cases[] = {
      {"", ""},
      {"UPDATE test_object SET equipment_number = 'E(deleted on 2026-01-03 08:00:00)', active = 0;", ""},
      {"UPDATE test_object SET equipment_number = 'PM-9';",
       "tool 1 has the equipment number 'E' in the recovery file but 'PM-9' in the database"},
      {"UPDATE test_object SET equipment_number = 'E2(deleted on 2026-01-03 08:00:00)', active = 0;",
       "tool 1 has the equipment number 'E' in the recovery file but 'E2(deleted on 2026-01-03 08:00:00)' in the "
       "database"},
      {"UPDATE test_person SET name = 'Otto';",
       "operator 1 has the name 'Erika Mustermann' in the recovery file but 'Otto' in the database"},
      {"UPDATE torque_tester SET serial_number = 'SIM-9';",
       "torque tester 1 has the serial number 'SIM-1' in the recovery file but 'SIM-9' in the database"},
      {"UPDATE test_person SET name = 'Otto'; UPDATE torque_tester SET serial_number = 'SIM-9';",
       "operator 1 has the name 'Erika Mustermann' in the recovery file but 'Otto' in the database (line 9); torque "
       "tester 1 has the serial number 'SIM-1' in the recovery file but 'SIM-9' in the database (line 29); nothing "
       "was stored"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    // Each case starts from a fresh copy, so neither the SQL changes nor a run imported by an
    // earlier case carries over.
    ASSERT_EQ(sh("rm -f other.db && cp kalvimo.db other.db").status, 0);
    if (*c.change) sql(c.change, "other.db");
    const program_result r = wzk_cli("import-recovery --db other.db run.unsaved-run");
    if (!*c.message) {
      EXPECT_EQ(r.status, 0) << r.err;
      // The imported run keeps the ids from the file, also for the tool that was retired in the
      // meantime.
      EXPECT_EQ(sql("SELECT test_object_id, test_person_id, torque_tester_id FROM measurement;", "other.db"),
                "1|1|1\n");
      continue;
    }
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("the run of run.unsaved-run was measured with other records than this database holds: "),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // Both tables are checked, since a refusal must leave neither a run without values nor values
    // without a run.
    EXPECT_EQ(sql("SELECT count(*) FROM measurement;", "other.db"), "0\n");
    EXPECT_EQ(sql("SELECT count(*) FROM measurement_item;", "other.db"), "0\n");
  }
}
