// wzk_cli fed what a careless or hostile hand would: values that cannot be
// right, wildcards typed literally, a damaged database, a full standard
// output and a mistyped database name. Each case checks the exit status,
// that the message names the culprit, and what the database holds.
#include "cli_fixture.h"

namespace {

// Runs the command line tool against a small station database and compares the database before and
// after. A test usually calls make_station first, then wzk_cli, and checks the result through sql
// or dump. File names such as kalvimo.db and q.sim are relative to the fixture's directory, so the
// shell commands, the tool and the helpers below all see the same files.
class bad_input : public cli_fixture {
protected:
  // The whole database as SQL text, to show it was not changed.
  std::string dump(const std::string& db = "kalvimo.db") { return sh("sqlite3 " + db + " .dump").out; }

  // Overwrites the last leaf page of the table with bytes no page can hold.
  void damage_last_leaf(const std::string& db, const std::string& table) {
    // The dbstat table lists the pages of the file, so max(pageno) picks the leaf that lies
    // furthest back in the file. The sqlite3 program must offer dbstat for this to work.
    const std::string page =
        sql("SELECT max(pageno) FROM dbstat WHERE name = '" + table + "' AND pagetype = 'leaf';", db);
    // An empty answer or an error text becomes 0 here and stops the helper. Page 1 is refused too:
    // it holds the database header and the schema, and damage there would hit more than one table.
    // ASSERT leaves this function only, not the test that called it.
    ASSERT_GT(std::atoi(page.c_str()), 1) << "no leaf page of " << table << ": " << page;
    // SQLite counts pages from 1 but dd seeks from 0, hence the minus one: with 4096-byte pages,
    // page 7 starts at 6 * 4096 = 24576. conv=notrunc keeps the pages behind it. The bytes become
    // 0xFF because a page's first byte gives its b-tree type, and 0xFF is none of them.
    const int page_size = std::atoi(sql("PRAGMA page_size;", db).c_str());
    ASSERT_EQ(sh("head -c " + std::to_string(page_size) + " /dev/zero | tr '\\0' '\\377' | dd of=" + db +
                 " bs=" + std::to_string(page_size) + " seek=" + std::to_string(std::atoi(page.c_str()) - 1) +
                 " conv=notrunc status=none")
                  .status,
              0);
  }
};

// The tool of make_station: a clockwise-only 60 Nm wrench; the torque tester
// row takes 300 Nm.
const char* const wrench =
    "--type IA --direction cw --min 10 --max 60 --resolution 0.5 --equipment E --serial S --manufacturer M --model X";

TEST_F(bad_input, CalibrateRefusesValuesThatCannotBeRight) {
  make_station({wrench});
  // The recording is valid and exists, so a refusal below comes from the arguments and not from a
  // missing file.
  ASSERT_EQ(wzk_cli("simulate --type IA --procedure quick --nominal 30 --direction cw --min 10 --max 60 --out q.sim")
                .status,
            0);
  // Taken after the station is set up, so that its own rows are part of the comparison.
  const std::string before = dump();
  const struct {
    const char* arguments;
    // A part of the message, looked for anywhere in standard error.
    const char* culprit;
  } cases[] = {
      {"--procedure quick --nominal 250 --temperature 21 --humidity 40",
       "Der Nominalwert (=250.00 Nm) überschreitet das maximale Drehmoment des Schraubwerkzeugs (=60.00 Nm)."},
      {"--procedure quick --nominal 60.5 --temperature 21 --humidity 40",
       "Der Nominalwert (=60.50 Nm) überschreitet das maximale Drehmoment des Schraubwerkzeugs (=60.00 Nm)."},
      {"--procedure quick --nominal 301 --temperature 21 --humidity 40",
       "Der Nominalwert (=301.00 Nm) überschreitet den Maximalwert des Messgeräts (=300.00 Nm)."},
      {"--procedure quick --nominal -30 --temperature 21 --humidity 40",
       "Der Nominalwert (=-30.00 Nm) ist linksdrehend, das Schraubwerkzeug ist nur rechtsdrehend."},
      {"--procedure quick --nominal 30 --temperature 21 --humidity 100.1",
       "Relative Luftfeuchte (=100.1 %) ist kein möglicher Wert"},
      {"--procedure quick --nominal 30 --temperature 21 --humidity -5",
       "Relative Luftfeuchte (=-5 %) ist kein möglicher Wert"},
      {"--procedure quick --nominal 30 --temperature -300 --humidity 40",
       "Kalibriertemperatur (=-300 °C) ist kein möglicher Wert"},
      {"--procedure iso6789 --temperature 21 --humidity 101", "Relative Luftfeuchte (=101 %) ist kein möglicher Wert"},
      {"--procedure iso6789-repeats --temperature -274 --humidity 40",
       "Kalibriertemperatur (=-274 °C) ist kein möglicher Wert"},
      {"--procedure quick --nominal 30 --temperature nan --humidity 40", "--temperature must be a number, not 'nan'"},
      {"--procedure quick --nominal 30 --temperature 21 --humidity inf", "--humidity must be a number, not 'inf'"},
  };
  for (const auto& c : cases) {
    const program_result r = wzk_cli(std::string("calibrate --tool 1 --operator 1 --sim q.sim ") + c.arguments);
    EXPECT_EQ(r.status, 2) << c.arguments;
    EXPECT_NE(r.err.find(c.culprit), std::string::npos) << c.arguments << "\n" << r.err;
    EXPECT_EQ(r.out, "") << c.arguments;
  }
  EXPECT_EQ(dump(), before);  // nothing stored
  // The output is compared and not the status, since grep ends with 1 when it has no line left to
  // print.
  EXPECT_EQ(sh("ls logfiles | grep -v wzk_cli.log").out, "");  // no run started, no raw log
}

TEST_F(bad_input, RefusalIsTranslated) {
  // Locale names are spelled differently between systems; the pattern accepts both en_US.utf8 and
  // en_US.UTF-8.
  if (sh("locale -a | grep -qi '^en_US.utf-\\?8$'").status != 0) GTEST_SKIP() << "no en_US.UTF-8 locale";
  make_station({wrench});
  // Makes the message catalogues of the build reachable as po in the directory where the tool
  // runs.
  sh(std::string("ln -s '") + WZK_BINARY_DIR + "/po' po");
  ASSERT_EQ(wzk_cli("simulate --type IA --procedure quick --nominal 30 --direction cw --min 10 --max 60 --out q.sim")
                .status,
            0);
  // The shell is called directly because the variables must stand before the program's name.
  // gettext ignores LANGUAGE while the locale is C, so LC_ALL has to name an installed locale as
  // well.
  const program_result r = sh("LC_ALL=en_US.UTF-8 LANGUAGE=en '" + cli +
                              "' calibrate --tool 1 --operator 1 --sim q.sim --procedure quick --nominal -30 "
                              "--temperature 21 --humidity 40");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("The nominal value (=-30.00 Nm) is counter-clockwise; the torque tool works clockwise only."),
            std::string::npos)
      << r.err;
}

// Only "*" and "?" are wildcards; a pattern SQLite cannot take is an error.
TEST_F(bad_input, PatternsMatchLiterallyExceptStarAndQuestionMark) {
  // The three serial numbers differ only in the middle character and get the ids 1, 2 and 3. If _
  // and % kept their LIKE meaning, A_1 and A%1 would each find all three tools.
  make_station({"--type IA --direction cw --min 1 --max 10 --resolution 0.1 --equipment E1 --serial A_1 "
                "--manufacturer M --model X",
                "--type IA --direction cw --min 1 --max 10 --resolution 0.1 --equipment E2 --serial A%1 "
                "--manufacturer M --model X",
                "--type IA --direction cw --min 1 --max 10 --resolution 0.1 --equipment E3 --serial AB1 "
                "--manufacturer M --model X"});
  // Becomes operator 2, after the one that make_station adds.
  ASSERT_EQ(wzk_cli("add-operator --name '100%' --supervisor 'x_y' --uncertainty 0.01").status, 0);
  // One byte more than the 50000 that SQLite accepts in a pattern by default.
  const std::string too_complex(50001, '*');
  const struct {
    std::string arguments;
    int status;
    std::string ids;  // the first field of each listed row
    std::string error;
  } cases[] = {
      {"tools --serial 'A_1'", 0, "1", ""},
      {"tools --serial 'A%1'", 0, "2", ""},
      {"tools --serial 'A?1'", 0, "1 2 3", ""},
      {"tools --serial '*%*'", 0, "2", ""},
      {"tools --serial '%'", 0, "", ""},
      {"tools --serial '_'", 0, "", ""},
      {"operators --name '*%'", 0, "2", ""},
      {"operators --name '%'", 0, "", ""},
      {"operators --supervisor 'x_y'", 0, "2", ""},
      {"operators --supervisor 'xxy'", 0, "", ""},
      {"tools --model '" + too_complex + "'", 2, "", "LIKE or GLOB pattern too complex"},
      {"operators --name '" + too_complex + "'", 2, "", "LIKE or GLOB pattern too complex"},
  };
  for (const auto& c : cases) {
    // Shortened so that a failure does not print 50001 stars.
    const std::string shown = c.arguments.substr(0, 40);
    const program_result r = wzk_cli(c.arguments);
    EXPECT_EQ(r.status, c.status) << shown << "\n" << r.err;
    if (c.status != 0) {
      EXPECT_NE(r.err.find(c.error), std::string::npos) << shown << "\n" << r.err;
      EXPECT_EQ(r.out, "") << shown;
      continue;
    }
    // Joins the ids with blanks in the order listed, so rows starting with 1, 2 and 3 give "1 2
    // 3". A listing with nothing but its header gives an empty string.
    std::istringstream lines(r.out);
    std::string line, ids;
    std::getline(lines, line);  // header
    while (std::getline(lines, line)) ids += (ids.empty() ? "" : " ") + line.substr(0, line.find('\t'));
    EXPECT_EQ(ids, c.ids) << shown;
  }
}

// A page of a real database overwritten: the listings end with status 2 and
// the error instead of printing the rows before the damage.
TEST_F(bad_input, DamagedDatabaseEndsListingsWithAnError) {
  make_station({wrench});
  // The zero-padded texts make the rows long, so that the tables spread over several leaf pages
  // and intact rows come before the damage. Integer division shares out the values: i from 0 to 4
  // belongs to run 1 and i from 495 to 499 to run 100, five values for each of the 100 runs.
  sql("WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 300) "
      "INSERT INTO test_object (active, equipment_number, serial_number, manufacturer, model, DIN_type, DIN_class, "
      "dir_of_rotation, lever_length, min_torque, max_torque, resolution, attachments, accuracy, "
      "peak_trigger2_factor) SELECT 1, 'EQ-' || i, printf('SN-%05d-%050d', i, i), 'M', 'X', 'I', 'A', 1, 0.3, 10, 60, "
      "0.5, '', 0, 0 FROM c;"
      "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 300) "
      "INSERT INTO test_person (name, supervisor, uncertainty) SELECT printf('Name %05d %050d', i, i), 'S', 0.01 "
      "FROM c;"
      "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 100) "
      "INSERT INTO measurement (norm, test_person_id, test_object_id, torque_tester_id, start_time, end_time, "
      "raw_data_filename, temperature, humidity) SELECT 'quick-check', 1, 1, 1, '2026-01-02 10:00:00', "
      "'2026-01-02 10:05:00', printf('./logfiles/%060d.log', i), 21, 40 FROM c;"
      "WITH RECURSIVE c(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM c WHERE i < 499) "
      "INSERT INTO measurement_item (measurement, ts, nominal_value, indicated_value, rise_time) "
      "SELECT i / 5 + 1, '2026-01-02 10:01:0' || (i % 5), 50, 50.25, -1 FROM c;");
  // Proves that the listings work on the intact file, so a later failure is due to the damage.
  for (const char* listing : {"tools", "operators", "runs"}) ASSERT_EQ(wzk_cli(listing).status, 0) << listing;

  const struct {
    const char* listing;
    const char* table;
    const char* culprit;
  } cases[] = {
      {"tools", "test_object", "searching the tools in damaged.db: "},
      {"operators", "test_person", "searching the operators in damaged.db: "},
      {"runs", "measurement", "listing the runs in damaged.db: "},
      {"runs", "measurement_item", "reading the values of run "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.listing) + " with a damaged " + c.table);
    // A fresh copy per case, so that one case's damage does not reach the next.
    sh("cp kalvimo.db damaged.db");
    damage_last_leaf("damaged.db", c.table);
    // Read after the damage is done, as the state the listing must leave behind.
    const std::string damaged = read(dir + "/damaged.db");
    const program_result r = wzk_cli(std::string(c.listing) + " --db damaged.db");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");  // no list that looks complete
    EXPECT_NE(r.err.find(c.culprit), std::string::npos) << r.err;
    // The database is named once, with its own words and code.
    EXPECT_NE(r.err.find(" in damaged.db: database disk image is malformed (SQLite code 11)\n"), std::string::npos)
        << r.err;
    // Searches again from one character past the first hit. Without a first hit npos + 1 wraps to
    // 0 and this check passes, but the one above it fails.
    EXPECT_EQ(r.err.find("damaged.db", r.err.find("damaged.db") + 1), std::string::npos) << r.err;
    EXPECT_EQ(read(dir + "/damaged.db"), damaged);  // a listing changes nothing
  }
}

// Standard output that takes nothing: the record is still stored, its id is
// named on standard error, and the status is 2.
TEST_F(bad_input, FullStandardOutputIsAnError) {
  // Writing to /dev/full fails with "No space left on device", as on a full disk.
  if (sh("test -w /dev/full").status != 0) GTEST_SKIP() << "no /dev/full";
  make_station({wrench});
  program_result r = wzk_cli("add-operator --name Otto --supervisor Max --uncertainty 0.01 >/dev/full");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("operator 2 was stored, but writing to standard output failed: No space left on device"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(sql("SELECT name FROM test_person WHERE id = 2;"), "Otto\n");

  // This tool gets id 2 and is the one retired in the next step, so the order of the two matters.
  r = wzk_cli("add-tool --type IA --direction cw --min 10 --max 60 --resolution 0.5 --equipment E2 --serial S "
              "--manufacturer M --model X >/dev/full");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("tool 2 was stored, but writing to standard output failed"), std::string::npos) << r.err;
  EXPECT_EQ(sql("SELECT count(*) FROM test_object;"), "2\n");

  r = wzk_cli("retire-tool 2 >/dev/full");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("tool 2 was retired (adjacent active tool 1), but writing to standard output failed"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(sql("SELECT active FROM test_object WHERE id = 2;"), "0\n");

  ASSERT_EQ(wzk_cli("simulate --type IA --procedure quick --nominal 30 --direction cw --min 10 --max 60 --out q.sim")
                .status,
            0);
  r = wzk_cli("calibrate --tool 1 --operator 1 --procedure quick --nominal 30 --temperature 21 --humidity 40 "
              "--sim q.sim >/dev/full");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("run 1 was stored in kalvimo.db, but writing to standard output failed"), std::string::npos)
      << r.err;
  // The five values of the quick run are stored although its output was lost.
  EXPECT_EQ(sql("SELECT count(*) FROM measurement_item WHERE measurement = 1;"), "5\n");

  // Taken after the commands that store records; the listings that follow must leave this state as
  // it is.
  const std::string before = dump();
  for (const char* listing : {"tools", "operators", "runs", "torque-testers", "plan --type IA --min 1 --max 10"}) {
    r = wzk_cli(std::string(listing) + " >/dev/full");
    EXPECT_EQ(r.status, 2) << listing;
    EXPECT_NE(r.err.find("writing to standard output failed: No space left on device"), std::string::npos)
        << listing << "\n" << r.err;
  }
  EXPECT_EQ(dump(), before);
}

// Commands that need records refuse a database file that does not exist and
// create none; the commands that add records create it.
TEST_F(bad_input, MissingDatabaseIsNamedAndNotCreated) {
  // The station, the recording and the recovery file all exist, so the database name is what is
  // wrong in the commands below.
  make_station({wrench});
  ASSERT_EQ(wzk_cli("simulate --type IA --procedure quick --nominal 30 --direction cw --min 10 --max 60 --out q.sim")
                .status,
            0);
  // The temporary stream is closed at the end of this statement, so the text is in the file before
  // a command reads it.
  std::ofstream(dir + "/run.unsaved-run") << "# wzk run recovery 1\n";
  const char* cases[] = {
      "calibrate --db typo.db --tool 1 --operator 1 --procedure quick --nominal 30 --temperature 21 --humidity 40 "
      "--sim q.sim",
      "retire-tool --db typo.db 1",
      "import-recovery --db typo.db run.unsaved-run",
      "replay --db typo.db --tool 1 --sim q.sim",
      "tools --db typo.db",
      "operators --db typo.db",
      "runs --db typo.db",
      "torque-testers --db typo.db",
      "report --db typo.db --run 1",
  };
  for (const char* c : cases) {
    const program_result r = wzk_cli(c);
    EXPECT_EQ(r.status, 2) << c;
    EXPECT_NE(r.err.find("typo.db"), std::string::npos) << c << "\n" << r.err;
    // test ends with 1 when the file does not exist; a status above 1 would mean that test itself
    // failed.
    EXPECT_EQ(sh("test -e typo.db").status, 1) << c << " created typo.db";
  }
  // Id 1 shows that the new file starts empty, without the station's operator. other.db does the
  // same for tools.
  ASSERT_EQ(wzk_cli("add-operator --db new.db --name Erika --supervisor Max --uncertainty 0.01").status, 0);
  EXPECT_EQ(sql("SELECT id, name FROM test_person;", "new.db"), "1|Erika\n");
  ASSERT_EQ(wzk_cli(std::string("add-tool --db other.db ") + wrench).status, 0);
  EXPECT_EQ(sql("SELECT id, serial_number FROM test_object;", "other.db"), "1|S\n");
}

}  // namespace
