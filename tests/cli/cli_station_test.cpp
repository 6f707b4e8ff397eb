// wzk_cli's station directory: a working directory holding a station is
// used as it is; elsewhere the per-user station ($XDG_DATA_HOME/wzk-station)
// takes the database, the raw logs and the certificates, while file
// arguments keep naming files where the user is; --station DIR names one;
// a station that cannot be used is refused before anything is measured; the
// catalogues come from the station's po/.
#include <regex>

#include "cli_fixture.h"

namespace {

// Both simulate and add-tool get this string, so a simulated input fits the range and direction of
// the tool it is run against.
const char* const tool = "--type IA --direction cw --min 10 --max 50";

class station_dir_test : public cli_fixture {
protected:
  // per_user is only a name here: SetUp makes home and elsewhere but not the station, so finding
  // or missing it later tells what the command itself created.
  std::string home, elsewhere, per_user;
  void SetUp() override {
    cli_fixture::SetUp();
    home = dir + "/home";
    elsewhere = dir + "/elsewhere";
    per_user = home + "/.local/share/wzk-station";
    mkdir(home.c_str(), 0755);
    mkdir(elsewhere.c_str(), 0755);
  }
  // wzk_cli started in `where` with HOME at the test's home.
  program_result cli_in(const std::string& where, const std::string& arguments,
                        const std::vector<std::string>& env = {"XDG_DATA_HOME="}) {
    // The caller's settings come first, then HOME and PATH. The default sets XDG_DATA_HOME to an
    // empty value, so the station falls under the test's home and not under that of whoever runs
    // the tests.
    std::vector<std::string> e = env;
    e.push_back("HOME=" + home);
    e.push_back("PATH=" + dir + "/bin:/usr/bin:/bin");
    // The arguments are shell text and are split by sh, so a caller has to quote paths in them
    // itself.
    return test_support::run_program({"/bin/sh", "-c", "'" + cli + "' " + arguments}, {where, e});
  }
  // Names are joined by blanks with one after the last, so two files give "iso.sim q.sim " and an
  // empty folder gives "". Errors go into the same text, so a missing folder is not taken for an
  // empty one.
  std::string list(const std::string& folder) { return sh("ls -A '" + folder + "' 2>&1 | tr '\\n' ' '").out; }
  void add_torque_tester(const std::string& db) {
    sql("INSERT INTO torque_tester (id, serial_number, manufacturer, model, next_calibration_date, calibration_date, "
        "calibration_number, max_torque, resolution, uncertainty_of_measurement) VALUES (1, 'SIM-1', 'V', 'WZK-300', "
        "'2099-06-30', '2026-06-30', 'K-7', 300, 0.01, 0.002);",
        db);
  }
  // A station at `where` (run in `from`) with operator 1, torque tester 1 and tool 1.
  void make_records(const std::string& from, const std::string& db, const std::string& station_option = "") {
    // add-operator has to come first: it makes the command create the station and its database,
    // and the SQL insert that follows needs the torque_tester table to be there.
    ASSERT_EQ(cli_in(from, station_option + " add-operator --name E --supervisor M --uncertainty 0.002").status, 0);
    add_torque_tester(db);
    ASSERT_EQ(cli_in(from, station_option + " add-tool " + tool +
                               " --resolution 0.1 --equipment E1 --serial S1 --manufacturer M --model X")
                  .status,
              0);
  }
};

}  // namespace

TEST_F(station_dir_test, AStartOutsideAStationWorksInThePerUserStation) {
  make_records(elsewhere, per_user + "/kalvimo.db");
  ASSERT_EQ(cli_in(elsewhere, std::string("simulate ") + tool + " --procedure quick --nominal 30 --out q.sim").status, 0);
  // The input is named through ../elsewhere on purpose. From the user's directory that leads back
  // to q.sim; from the station it would mean home/.local/share/elsewhere/q.sim, which does not
  // exist.
  const program_result r = cli_in(
      elsewhere, "calibrate --tool 1 --operator 1 --temperature 21 --humidity 45 --no-open --procedure iso6789 "
                 "--sim ../elsewhere/q.sim");
  // The quick-check input ends early for an ISO 6789 run (exit 3): the input named relative to the
  // directory the user is in was found.
  EXPECT_EQ(r.status, 3) << r.err;
  ASSERT_EQ(cli_in(elsewhere, std::string("simulate ") + tool + " --out iso.sim").status, 0);
  const program_result run = cli_in(
      elsewhere, "calibrate --tool 1 --operator 1 --temperature 21 --humidity 45 --no-open --procedure iso6789 "
                 "--sim iso.sim");
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  // The input files stay where the user wrote them; the station keeps the rest.
  EXPECT_EQ(list(elsewhere), "iso.sim q.sim ");
  const std::string raw = sql("SELECT raw_data_filename FROM measurement;", per_user + "/kalvimo.db");
  // regex_match has to cover the whole output, so this also holds that there is a single row: the
  // run that ended with exit 3 stored no measurement.
  EXPECT_TRUE(std::regex_match(raw, std::regex("\\./logfiles/[0-9_-]+_S1_M_X(_[0-9]+)?\\.log\n"))) << raw;
  // Drops the leading "./" and the final newline: "./logfiles/x.log\n" has 17 characters, and the
  // 14 from position 2 on are "logfiles/x.log".
  EXPECT_TRUE(test_support::file_exists(per_user + "/" + raw.substr(2, raw.size() - 3)));
  std::smatch m;
  ASSERT_TRUE(std::regex_search(run.out, m, std::regex("certificate: (.*\\.pdf)\n"))) << run.out;
  // rfind with position 0 can match at the very start only, so this tests that the path begins
  // with the station's.
  EXPECT_EQ(m[1].str().rfind(per_user + "/", 0), 0u) << m[1];
  EXPECT_TRUE(test_support::file_exists(m[1].str()));
}

TEST_F(station_dir_test, XdgDataHomeChoosesThePerUserStation) {
  const std::string xdg = dir + "/xdg";
  const struct {
    std::string setting;
    std::string station;
  } cases[] = {{"XDG_DATA_HOME=", per_user},
               {"XDG_DATA_HOME=relative/data", per_user},  // a relative value is to be ignored
               {"XDG_DATA_HOME=" + xdg, xdg + "/wzk-station"}};
  for (const auto& c : cases) {
    const program_result r = cli_in(elsewhere, "add-operator --name E --supervisor M --uncertainty 0.002", {c.setting});
    EXPECT_EQ(r.status, 0) << c.setting << r.err;
    EXPECT_TRUE(test_support::file_exists(c.station + "/kalvimo.db")) << c.setting;
    EXPECT_TRUE(test_support::file_exists(c.station + "/logfiles")) << c.setting;
    EXPECT_EQ(list(elsewhere), "") << c.setting;
    // The first two cases expect the same station. Without the removal the second would find the
    // database of the first and pass whatever the command did.
    sh("rm -rf '" + home + "/.local' '" + xdg + "'");
  }
}

TEST_F(station_dir_test, AWorkingDirectoryHoldingAStationIsUsedAsItIs) {
  const struct {
    const char* name;
    const char* prepare;
  } markers[] = {{"kalvimo.db", "touch kalvimo.db"},
                 {"wzk_gui.conf", "echo 'database=\"kalvimo.db\"' > wzk_gui.conf"},
                 {"logfiles/", "mkdir logfiles"}};
  for (const auto& marker : markers) {
    // The loop variable is a reference into the array, so the pointer difference is the index:
    // station_0 to station_2. Each marker gets a fresh directory and must be enough by itself.
    const std::string station = dir + "/station_" + std::to_string(&marker - markers);
    ASSERT_EQ(sh("mkdir '" + station + "' && cd '" + station + "' && " + marker.prepare).status, 0);
    const program_result r = cli_in(station, "add-operator --name E --supervisor M --uncertainty 0.002");
    EXPECT_EQ(r.status, 0) << marker.name << r.err;
    EXPECT_EQ(sql("SELECT name FROM test_person;", station + "/kalvimo.db"), "E\n") << marker.name;
    EXPECT_FALSE(test_support::file_exists(per_user)) << marker.name;
  }
}

TEST_F(station_dir_test, StationOptionNamesTheStationBeforeOrAmongTheOptions) {
  const std::string named = dir + "/named";
  // The directory does not exist yet, so this call also shows that a named station is created.
  make_records(elsewhere, named + "/kalvimo.db", "--station '" + named + "'");
  EXPECT_TRUE(test_support::file_exists(named + "/logfiles"));
  const program_result r = cli_in(elsewhere, "tools --station=" + named);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("E1"), std::string::npos) << r.out;
  // A file argument is still read where the user is.
  const program_result with_db = cli_in(elsewhere, "tools --db mine.db --station '" + named + "'");
  EXPECT_EQ(with_db.status, 2);
  // mine.db exists nowhere; the full path in the message shows which directory the name was
  // resolved against.
  EXPECT_NE(with_db.err.find(elsewhere + "/mine.db"), std::string::npos) << with_db.err;
  EXPECT_FALSE(test_support::file_exists(per_user));
  EXPECT_EQ(cli_in(elsewhere, "tools --station").status, 2);
}

TEST_F(station_dir_test, AStationThatCannotBeUsedIsRefusedBeforeAnythingIsMeasured) {
  make_records(dir, "kalvimo.db");  // the fixture's working directory is a station
  ASSERT_EQ(wzk_cli(std::string("simulate ") + tool + " --out iso.sim").status, 0);
  ASSERT_EQ(sh("echo x > a-file && mkdir -p ro").status, 0);
  // Mounting needs privileges the test may not have. If it fails, the two read-only cases are
  // skipped and the others still run.
  const bool read_only = sh("mount -t tmpfs -o ro,size=64k tmpfs ro 2>/dev/null").status == 0;
  // The reasons are the system's own error texts. dir/missing/parent fails because only the last
  // level of a named station is created, whereas the per-user station gets its .local/share as
  // well.
  struct {
    std::string station;
    const char* reason;
    bool runs;
  } cases[] = {{dir + "/a-file", "Not a directory", true},
               {dir + "/missing/parent", "No such file or directory", true},
               {dir + "/ro/station", "Read-only file system", read_only},
               {dir + "/ro", "Read-only file system", read_only}};
  for (const auto& c : cases) {
    if (!c.runs) continue;
    // The database, the records and the input are all usable, which leaves the station as the
    // reason for the refusal.
    const program_result r =
        wzk_cli("calibrate --station '" + c.station + "' --db '" + dir +
                "/kalvimo.db' --tool 1 --operator 1 --temperature 21 --humidity 45 --no-open --procedure iso6789 "
                "--sim iso.sim");
    EXPECT_EQ(r.status, 2) << c.station;
    EXPECT_EQ(r.err, "wzk_cli: Das Stationsverzeichnis " + c.station + " kann nicht verwendet werden: " + c.reason +
                         "\n");
    EXPECT_EQ(r.out, "") << "the run started: " << c.station;
  }
  // The checks in the loop are EXPECT and not ASSERT, so a failed case still reaches this line and
  // the mount does not outlive the test.
  if (read_only) sh("umount ro");
  EXPECT_EQ(sql("SELECT count(*) FROM measurement;"), "0\n");
  EXPECT_FALSE(test_support::file_exists(dir + "/missing"));
  // A home that is a file cannot hold the per-user station.
  sh("rm -rf '" + home + "' && echo x > '" + home + "'");
  // XDG_DATA_HOME is empty here, so the station would have to be made below a home that is now a
  // plain file.
  const program_result r = cli_in(elsewhere, "tools");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("Das Stationsverzeichnis " + per_user + " kann nicht verwendet werden: Not a directory"),
            std::string::npos)
      << r.err;
}

TEST_F(station_dir_test, TheCataloguesComeFromTheStationsPo) {
  make_records(elsewhere, per_user + "/kalvimo.db");
  ASSERT_EQ(cli_in(elsewhere, std::string("simulate ") + tool + " --procedure quick --nominal 30 --out q.sim").status, 0);
  const std::string quick = "calibrate --tool 1 --operator 1 --temperature 21 --humidity 45 --no-open "
                            "--procedure quick --nominal 30 --sim q.sim";
  // A po/ in the directory the user is in is not the station's.
  ASSERT_EQ(sh("ln -s '" + std::string(WZK_BINARY_DIR) + "/po' '" + elsewhere + "/po'").status, 0);
  // English is asked for while the station has no po/, so the German texts must appear even though
  // catalogues lie in the working directory.
  const program_result german = cli_in(elsewhere, quick, {"XDG_DATA_HOME=", "LANG=en_US.UTF-8"});
  EXPECT_NE(german.out.find("verdict: Schnellkalibrierung innerhalb Toleranz"), std::string::npos) << german.out;
  // mv renames the link itself; the catalogues in the build directory stay where they are.
  ASSERT_EQ(sh("mv '" + elsewhere + "/po' '" + per_user + "/po'").status, 0);
  const struct {
    const char* language;
    const char* verdict;
  } cases[] = {{"LANGUAGE=en", "Quick check within tolerance"},
               {"LANGUAGE=fr", "Contrôle rapide dans la tolérance"},
               {"LANGUAGE=es", "Control rápido dentro de tolerancia"},
               {"LANGUAGE=it", "Controllo rapido entro la tolleranza"}};
  for (const auto& c : cases) {
    // LANGUAGE picks the catalogue, but gettext ignores it in the C locale, so LANG has to name a
    // real one beside it.
    const program_result r = cli_in(elsewhere, quick, {"XDG_DATA_HOME=", "LANG=en_US.UTF-8", c.language});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(std::string("verdict: ") + c.verdict), std::string::npos) << c.language << r.out;
  }
}
