// wzk_cli as a script sees it: plans, simulate and replay, records, runs,
// recovery, and the exit statuses of bad arguments and bad input.
#include "cli_fixture.h"

// The step lines are tab-separated number, text and torque; the zeroing step has no torque, so its
// line ends in a bare tab. A counterclockwise run shows its torques as negative, and for this type
// both the preparation and the measuring steps use the maximum: --max 40 gives -40 throughout and
// --min 5 appears nowhere. The closing line gives the table for the values, one row of five, which
// matches the five peak steps 7 to 11.
TEST_F(cli_fixture, PlanPrintsStepsAndTableLayout) {
  const program_result r = wzk_cli("plan --type IIB --direction ccw --min 5 --max 40");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "1\tNullstellung des Messgeräts\t\n"
            "2\tVorbereitung des Drehmoment-Schraubwerkzeugs\t-40\n"
            "3\tVorbereitung des Drehmoment-Schraubwerkzeugs\t-40\n"
            "4\tVorbereitung des Drehmoment-Schraubwerkzeugs\t-40\n"
            "5\tVorbereitung des Drehmoment-Schraubwerkzeugs\t-40\n"
            "6\tVorbereitung des Drehmoment-Schraubwerkzeugs\t-40\n"
            "7\tPeakmessung Typ II\t-40\n"
            "8\tPeakmessung Typ II\t-40\n"
            "9\tPeakmessung Typ II\t-40\n"
            "10\tPeakmessung Typ II\t-40\n"
            "11\tPeakmessung Typ II\t-40\n"
            "rows=1 cols=5\n");
}

// Replay measures from the recorded file instead of an instrument, so the deviations given to
// simulate must come out again as indicated values. Both commands get the same type, direction and
// range, because the replay works through the plan that these options define.
TEST_F(cli_fixture, SimulateThenReplayPrintsTheStoredValues) {
  ASSERT_EQ(wzk_cli("simulate --type IID --direction cw --min 1 --max 5 --deviation 0.02,-0.01 --rise-time 0.8 "
                    "--out d.sim")
                .status,
            0);
  const program_result r = wzk_cli("replay --type IID --direction cw --min 1 --max 5 --sim d.sim");
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream lines(r.out);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "nominal_value,indicated_value,rise_time,in_tolerance");
  std::getline(lines, line);
  // Nine characters reach just past the decimal point of the rise time: the indicated value is
  // pinned at 1 * 1.02 = 1.02, while the digits of the measured rise time may vary.
  EXPECT_EQ(line.substr(0, 9), "1,1.02,0.");  // the first click at 1 Nm, 2 % high, within 6 %
  EXPECT_EQ(line.back(), '1');
  // Starts at one because the first value row has been read above. The loop leaves the summary in
  // line for the last check; without a summary it would stop at the end of the output and that
  // check would fail.
  int rows = 1;
  while (std::getline(lines, line) && line.rfind("steps=", 0) != 0) ++rows;
  // Fewer rows than steps: 6 of the 21 steps give no value row.
  EXPECT_EQ(rows, 15);
  EXPECT_EQ(line, "steps=21/21");
}

// Running out of input is told apart from bad input: status 3 here, against 2 for a malformed
// record. The summary is still printed, but must not claim all 18 steps.
TEST_F(cli_fixture, ReplayOfAShortInputEndsWithStatusThree) {
  ASSERT_EQ(wzk_cli("simulate --type IA --direction cw --min 10 --max 100 --out a.sim").status, 0);
  // The cut has an effect only while the recording is longer than 20000 lines. If simulate ever
  // wrote fewer, short.sim would be a full copy and the replay would complete.
  sh("head -n 20000 a.sim > short.sim");
  const program_result r = wzk_cli("replay --type IA --direction cw --min 10 --max 100 --sim short.sim");
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.out.find("steps="), std::string::npos);
  EXPECT_EQ(r.out.find("steps=18/18"), std::string::npos);
}

TEST_F(cli_fixture, MalformedInputIsNamedWithItsLine) {
  sh("printf '0\\t0\\n0\\t0\\nzwei\\t0\\n' > bad.sim");
  const program_result r = wzk_cli("replay --type IA --direction cw --min 10 --max 100 --sim bad.sim");
  EXPECT_EQ(r.status, 2);
  // The message shows the tab of the record as a backslash and a t, not as a raw tab, hence the
  // doubled backslash here too.
  const std::string named = "bad.sim:3: malformed record 'zwei\\t0'";
  EXPECT_NE(r.err.find(named), std::string::npos) << r.err;
  // First and last occurrence are at the same place only when the text appears once. Both searches
  // would also agree if it were absent, which is why the check above is needed as well.
  EXPECT_EQ(r.err.find(named), r.err.rfind(named)) << "shown twice: " << r.err;
}

// A NUL byte in a line of the input ends the replay as a malformed record
// named with its line, also where it stands in place of a line break.
TEST_F(cli_fixture, ANulByteInTheInputIsAMalformedRecord) {
  using namespace std::string_literals;
  const struct {
    std::string content;
    std::string named;
  } cases[] = {
      {"0\t0\n0\t0\0junk\n"s, "nul.sim:2: malformed record '0\\t0\\x00junk' (a NUL byte in the line)"},
      {"0\t0\n0\t0\0" "5\t1\n"s, "nul.sim:2: malformed record '0\\t0\\x005\\t1' (a NUL byte in the line)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.named);
    scratch->write("nul.sim", c.content);
    const program_result r = wzk_cli("replay --type IA --direction cw --min 10 --max 100 --sim nul.sim");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
  }
}

// A script must be able to rely on status 2 and a message on standard error, whichever layer
// refuses: the command name, a missing or unknown option, a value that does not parse, or one that
// parses but does not fit, such as --min 3 with --max 2. The /tmp case covers a path that exists
// but is a directory.
TEST_F(cli_fixture, BadArgumentsExitWithTwo) {
  const char* cases[] = {
      "",
      "nonsense",
      "plan --type IA --min 1",
      "plan --type IZ --min 1 --max 2",
      "plan --type IA --min 1 --max 2 --direction up",
      "plan --type IA --min 3 --max 2",
      "plan --type IA --min 1 --max 2 --procedure quick",
      "plan --type IA --min abc --max 2",
      "plan --type IA --min 1 --max 2 --bogus",
      "replay --type IA --min 1 --max 2 --sim /nonexistent/file",
      "replay --type IA --min 1 --max 2 --sim /tmp",
      "simulate --type IA --min 1 --max 2",
      "calibrate --tool 1 --operator 1 --procedure iso6789 --temperature 21 --humidity 40",
      "retire-tool",
      "add-operator --name X --supervisor Y --uncertainty 2",
      "add-operator --name X --uncertainty 0.01",  // no supervisor
  };
  for (const char* c : cases) {
    const program_result r = wzk_cli(c);
    EXPECT_EQ(r.status, 2) << c;
    EXPECT_FALSE(r.err.empty()) << c;
  }
  // Asking for help is no error, so it must not share the status of the refusals.
  EXPECT_EQ(wzk_cli("plan --help").status, 0);
}

// Retiring keeps the row: it is marked inactive and its equipment number gets a deletion stamp,
// while the listing leaves it out. The tools get their ids in the order given to make_station, so
// EQ-7 is 1 and EQ-8 is 2.
TEST_F(cli_fixture, RecordsAreAddedListedAndRetired) {
  make_station({"--type IA --direction both --min 10 --max 100 --resolution 0.5 --equipment EQ-7 --serial S1 "
                "--manufacturer Demo --model M1",
                "--type IIB --direction cw --min 20 --max 20 --resolution 0.1 --equipment EQ-8 --serial S2 "
                "--manufacturer Demo --model M2"});
  program_result r = wzk_cli("retire-tool 1");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "2\n");  // the nearest active tool
  // In LIKE each underscore stands for exactly one character, so the shape of the time stamp is
  // checked without knowing the time. The result joins both columns: active is 0 and the match is
  // 1.
  EXPECT_EQ(sql("SELECT active, equipment_number LIKE 'EQ-7(deleted on ____-__-__ __:__:__)' FROM test_object WHERE id = 1;"),
            "0|1\n");
  // A second retirement is refused, so the equipment number cannot collect a second stamp.
  r = wzk_cli("retire-tool 1");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("already retired"), std::string::npos);
  r = wzk_cli("tools");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("S1"), std::string::npos);
  EXPECT_NE(r.out.find("S2"), std::string::npos);
}

// The tool's 500 Nm is above the maximum of the station's torque tester. Simulate accepts the same
// range, so the refusal comes from calibrate, and it must come before any measurement row is
// written.
TEST_F(cli_fixture, RefusedStartStoresNothing) {
  make_station({"--type IA --direction cw --min 10 --max 500 --resolution 0.5 --equipment E --serial S "
                "--manufacturer M --model X"});
  ASSERT_EQ(wzk_cli("simulate --type IA --direction cw --min 10 --max 500 --out a.sim").status, 0);
  const program_result r =
      wzk_cli("calibrate --tool 1 --operator 1 --procedure iso6789 --temperature 21 --humidity 40 --sim a.sim");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("überschreitet\nden Maximalwert des Messgeräts"), std::string::npos) << r.err;
  EXPECT_EQ(sql("SELECT count(*) FROM measurement;"), "0\n");
}

// A quick check below the tool's range is refused as one above it; a tool
// with a fixed trigger has no lower limit of its own.
TEST_F(cli_fixture, QuickCheckBelowTheToolsRangeIsRefused) {
  make_station({"--type IA --direction both --min 10 --max 100 --resolution 0.5 --equipment E --serial S "
                "--manufacturer M --model X",
                "--type IIB --direction cw --min 25 --max 25 --resolution 0 --equipment F --serial S "
                "--manufacturer M --model X"});
  // One recording at 50 Nm serves all the cases, because they are about whether the run starts and
  // not about what it measures.
  ASSERT_EQ(wzk_cli("simulate --type IA --procedure quick --nominal 50 --direction cw --min 10 --max 100 --out q.sim")
                .status,
            0);
  // The value -9.5 is below the limit of 10 with its sign and also by its amount, so it is refused
  // either way. Tool 2 triggers at 25 Nm, yet a check at 5 Nm must start.
  const struct {
    const char* arguments;
    const char* refusal;  // "" = the run starts
  } cases[] = {
      {"--tool 1 --nominal 0.001",
       "Der Nominalwert (=0.001 Nm) unterschreitet den unteren Grenzwert des Schraubwerkzeugs (=10 Nm)."},
      {"--tool 1 --nominal -9.5",
       "Der Nominalwert (=-9.5 Nm) unterschreitet den unteren Grenzwert des Schraubwerkzeugs (=10 Nm)."},
      {"--tool 1 --nominal 50", ""},
      {"--tool 2 --nominal 5", ""},
  };
  for (const auto& c : cases) {
    const program_result r = wzk_cli(std::string("calibrate --operator 1 --procedure quick --temperature 21 "
                                                 "--humidity 40 --sim q.sim --no-open ") +
                                     c.arguments);
    if (*c.refusal) {
      EXPECT_EQ(r.status, 2) << c.arguments;
      EXPECT_NE(r.err.find(c.refusal), std::string::npos) << r.err;
    } else {
      // Only a refusal is ruled out. The started run may end with another status, as the recording
      // was not made for tool 2 at 5 Nm.
      EXPECT_NE(r.status, 2) << c.arguments << "\n" << r.err;
    }
  }
  // Only the two runs that started were measured.
  EXPECT_EQ(sql("SELECT count(DISTINCT test_object_id) FROM measurement;"), "2\n");
  // The distinct count above would still be 2 if a refused run of tool 1 had been stored, so its
  // rows are counted too: one, from the check at 50 Nm.
  EXPECT_EQ(sql("SELECT count(*) FROM measurement WHERE test_object_id = 1;"), "1\n");
}

// The first half takes a quick check from simulation to the list of runs; the second half imports
// a run from a recovery file into a copy of the same records and tries it again.
TEST_F(cli_fixture, RunsListsVerdictsAndRecoveryIsImportedOnce) {
  make_station({"--type IA --direction cw --min 10 --max 100 --resolution 0.5 --equipment E --serial S "
                "--manufacturer M --model X"});
  ASSERT_EQ(wzk_cli("simulate --type IA --procedure quick --nominal 50 --direction cw --min 10 --max 100 --out q.sim")
                .status,
            0);
  ASSERT_EQ(wzk_cli("calibrate --tool 1 --operator 1 --procedure quick --nominal 50 --temperature 21 --humidity 40 "
                    "--sim q.sim")
                .status,
            0);
  program_result r = wzk_cli("runs --tool 1");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("1\tquick-check\t1\t1\t"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\tSchnellkalibrierung innerhalb Toleranz\tpass\n"), std::string::npos) << r.out;

  // A recovery file made from the stored run, imported into a fresh copy of the records.
  sh("cp kalvimo.db other.db && sqlite3 other.db 'DELETE FROM measurement_item; DELETE FROM measurement;'");
  const std::string recovery =
      "# wzk run recovery 1\nnorm=quick-check\nstart_time=2026-01-02 10:00:00\nend_time=2026-01-02 10:05:00\n"
      "raw_data_filename=./logfiles/x.log\ntemperature=21\nhumidity=40\ntest_person.id=1\ntest_person.name=Erika Mustermann\n"
      "test_person.supervisor=M\ntest_person.uncertainty=0.002\ntest_object.id=1\ntest_object.active=1\n"
      "test_object.equipment_number=E\ntest_object.serial_number=S\ntest_object.manufacturer=M\n"
      "test_object.model=X\ntest_object.DIN_type=I\ntest_object.DIN_class=A\ntest_object.dir_of_rotation=1\n"
      "test_object.lever_length=0\ntest_object.min_torque=10\ntest_object.max_torque=100\n"
      "test_object.resolution=0.5\ntest_object.attachments=\ntest_object.accuracy=0\n"
      "test_object.peak_trigger2_factor=0\ntorque_tester.id=1\ntorque_tester.serial_number=SIM-1\n"
      "torque_tester.manufacturer=V\ntorque_tester.model=W\ntorque_tester.next_calibration_date=\n"
      "torque_tester.calibration_date=\ntorque_tester.calibration_number=\ntorque_tester.max_torque=300\n"
      "torque_tester.resolution=0.01\ntorque_tester.uncertainty_of_measurement=0.002\n"
      "item=2026-01-02 10:01:00\t50\t50.25\t-1\nitem=2026-01-02 10:02:00\t50\t49.5\t-1\n"
      "item=2026-01-02 10:02:30\t50\t50\t-1\nitem=2026-01-02 10:03:00\t50\t50.5\t-1\n"
      "item=2026-01-02 10:03:30\t50\t49.75\t-1\n# end\n";
  // The stream is a temporary, destroyed at the end of this statement, so the file is flushed and
  // closed before the import reads it.
  std::ofstream(dir + "/run.unsaved-run") << recovery;
  r = wzk_cli("import-recovery --db other.db run.unsaved-run");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "1\n");
  // Ordering by time makes the result independent of the row order. The values come back as 50.0
  // because they are stored as reals.
  EXPECT_EQ(sql("SELECT nominal_value, indicated_value FROM measurement_item ORDER BY ts;", "other.db"),
            "50.0|50.25\n50.0|49.5\n50.0|50.0\n50.0|50.5\n50.0|49.75\n");
  // The same file again must not create a second run; the refusal names the one already there.
  r = wzk_cli("import-recovery --db other.db run.unsaved-run");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("already stored as run 1"), std::string::npos) << r.err;
}

// With --db and --tool the type and range come from the stored tool instead of options. The
// database is only a source here: the replay measures, but the measurement table stays empty.
TEST_F(cli_fixture, ReplayOfAStoredToolMeasuresButStoresNothing) {
  make_station({"--type IIF --direction cw --min 2 --max 6 --resolution 0.05 --equipment E --serial S "
                "--manufacturer M --model X"});
  ASSERT_EQ(wzk_cli("simulate --type IIF --direction cw --min 2 --max 6 --deviation 0.01 --out f.sim").status, 0);
  program_result r = wzk_cli("replay --db kalvimo.db --tool 1 --sim f.sim");
  ASSERT_EQ(r.status, 0) << r.err;
  // 2 Nm with a deviation of 0.01 reads 2 * 1.01 = 2.02. The leading line break ties the match to
  // the start of a row.
  EXPECT_NE(r.out.find("\n2,2.02,"), std::string::npos) << r.out;  // ten clicks at the set value 2 Nm
  EXPECT_NE(r.out.find("steps=16/16\n"), std::string::npos) << r.out;
  EXPECT_EQ(sql("SELECT count(*) FROM measurement;"), "0\n");
  r = wzk_cli("replay --db kalvimo.db --tool 7 --sim f.sim");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("No test_object with given id"), std::string::npos) << r.err;
  // A database alone does not say which tool to replay, so leaving out both --tool and --type is
  // an error.
  EXPECT_EQ(wzk_cli("replay --db kalvimo.db --sim f.sim").status, 2);
}

TEST_F(cli_fixture, EnglishTextsFromTheWorkingDirectorysCatalogue) {
  // The pattern accepts both en_US.utf8 and en_US.UTF-8, as systems list the name differently. A
  // real locale is needed because gettext ignores LANGUAGE under the C locale.
  if (sh("locale -a | grep -qi '^en_US.utf-\\?8$'").status != 0) GTEST_SKIP() << "no en_US.UTF-8 locale";
  // The link makes the built catalogues visible as po in the directory the program runs in.
  sh(std::string("ln -s '") + WZK_BINARY_DIR + "/po' po");
  const program_result english =
      sh("LC_ALL=en_US.UTF-8 LANGUAGE=en '" + cli + "' plan --type IA --direction cw --min 1 --max 10");
  ASSERT_EQ(english.status, 0) << english.err;
  EXPECT_NE(english.out.find("1\tZeroing the torque tester\t\n"), std::string::npos) << english.out;
  EXPECT_NE(english.out.find("\tPeak measurement type I\t2\n"), std::string::npos) << english.out;
  // With the link still in place, the C locale gives the German source texts of the steps, so the
  // English above came from the catalogue.
  const program_result german = sh("LC_ALL=C '" + cli + "' plan --type IA --direction cw --min 1 --max 10");
  EXPECT_NE(german.out.find("1\tNullstellung des Messgeräts\t\n"), std::string::npos) << german.out;
}
