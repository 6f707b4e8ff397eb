// wzk_cli and the station's files: raw logs of calibrate (their folder
// created, a start refused without one, a stopped run's last line), none
// from replay and curves, a certificate line only for a certificate that
// was written, report's default database, and curves' PNG folder checked
// before anything is written.
#include <regex>

#include "cli_fixture.h"

namespace {

const char* const tool = "--type IA --direction cw --min 10 --max 50";

class station_files : public cli_fixture {
protected:
  std::vector<std::string> mounts;  // absolute, unmounted last first
  void SetUp() override {
    cli_fixture::SetUp();
    make_station({std::string(tool) + " --resolution 0.1 --equipment E1 --serial S1 --manufacturer M --model X"});
    ASSERT_EQ(wzk_cli(std::string("simulate ") + tool + " --procedure quick --nominal 30 --out q.sim").status, 0);
    ASSERT_EQ(wzk_cli(std::string("simulate ") + tool + " --procedure iso6789 --out iso.sim").status, 0);
  }
  void TearDown() override {
    for (auto m = mounts.rbegin(); m != mounts.rend(); ++m) sh("umount '" + *m + "'");
    cli_fixture::TearDown();
  }
  // Mounts a tmpfs at path (relative to the working directory); false where
  // the machine does not allow mounting.
  bool mount_tmpfs(const std::string& path, const std::string& options) {
    if (sh("mount -t tmpfs -o " + options + " tmpfs '" + path + "' 2>/dev/null").status != 0) return false;
    mounts.push_back(dir + "/" + path);
    return true;
  }
  std::string calibrate(const std::string& procedure_and_input, const std::string& extra = "") {
    return "calibrate --tool 1 --operator 1 --temperature 21 --humidity 45 --no-open " + procedure_and_input + " " +
           extra;
  }
  std::string quick() { return calibrate("--procedure quick --nominal 30 --sim q.sim"); }
  // The raw logs in logfiles/ (not the program log), one per line.
  std::string raw_logs() { return sh("ls logfiles | grep -v '^wzk_cli[.]log$'").out; }
};

}  // namespace

TEST_F(station_files, CalibrateCreatesAMissingLogFolder) {
  ASSERT_EQ(sh("rm -r logfiles").status, 0);
  const program_result r = wzk_cli(quick());
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(sh("stat -c %F logfiles").out, "directory\n");
  const std::string stored = sql("SELECT raw_data_filename FROM measurement WHERE id = 1;");
  EXPECT_TRUE(std::regex_match(stored, std::regex("\\./logfiles/[0-9_-]+_S1_M_X\\.log\n"))) << stored;
  EXPECT_GT(std::stoi(sh("wc -l < '" + stored.substr(0, stored.size() - 1) + "'").out), 500);
}

namespace {

struct unusable_logfiles {
  const char* name;
  const char* prepare;  // shell commands that make logfiles unusable
  const char* reason;
  bool mounts;          // prepare mounts a filesystem, which a machine may not allow
  bool needs_non_root;  // permission bits do not bind root
  bool log_told;        // a folder that is there but cannot take the program log says so first
};

const unusable_logfiles unusable[] = {
    {"a regular file", "rm -r logfiles && echo 'not a folder' > logfiles", "Not a directory", false, false, false},
    {"a read-only filesystem", "mount -t tmpfs -o ro,size=64k tmpfs logfiles 2>/dev/null", "Read-only file system",
     true, false, true},
    {"a folder without write permission", "chmod 555 logfiles", "Permission denied", false, true, true},
};

}  // namespace

TEST_F(station_files, CalibrateRefusesToStartWithoutARawLog) {
  for (const unusable_logfiles& c : unusable) {
    SCOPED_TRACE(c.name);
    if (c.needs_non_root && geteuid() == 0) continue;
    const bool prepared = sh(c.prepare).status == 0;
    if (c.mounts && !prepared) continue;  // mounting not allowed here
    ASSERT_TRUE(prepared);
    if (c.mounts) mounts.push_back(dir + "/logfiles");
    const program_result r = wzk_cli(quick());
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    const std::string log_told = std::string("wzk_cli: the program log logfiles/wzk_cli\\.log cannot be written: ") +
                                 c.reason + "; the program goes on without it\n";
    EXPECT_TRUE(std::regex_search(
        r.err, std::regex("^" + (c.log_told ? log_told : std::string()) +
                          "wzk_cli calibrate: start refused: Die Rohdatendatei \\./logfiles/[0-9_-]+_S1_M_X\\.log "
                          "kann nicht angelegt werden: " + std::string(c.reason) + "\n$")))
        << r.err;
    EXPECT_EQ(r.out, "") << "no step was shown";
    EXPECT_EQ(sql("SELECT count(*) FROM measurement;"), "0\n");
    // Undo for the next case.
    if (c.mounts) {
      sh("umount logfiles");
      mounts.clear();
    }
    sh("chmod 755 logfiles 2>/dev/null; rm -f logfiles; mkdir -p logfiles");
  }
}

TEST_F(station_files, RefusalWithoutARawLogIsTranslated) {
  if (sh("locale -a | grep -qi '^en_US.utf-\\?8$'").status != 0) GTEST_SKIP() << "no en_US.UTF-8 locale";
  sh(std::string("ln -s '") + WZK_BINARY_DIR + "/po' po");
  ASSERT_EQ(sh("rm -r logfiles && touch logfiles").status, 0);
  const program_result r = sh("LC_ALL=en_US.UTF-8 LANGUAGE=en '" + cli + "' " + quick());
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(std::regex_search(r.err, std::regex("start refused: The raw data file \\./logfiles/[0-9_-]+_S1_M_X\\.log "
                                                  "cannot be created: Not a directory\n")))
      << r.err;
}

TEST_F(station_files, CertificateThatCouldNotBeWrittenIsNotAnnounced) {
  // A working directory on a filesystem that turns read-only once its log
  // folder (a writable filesystem of its own) is in place: the run and its
  // log can be kept, the certificate cannot.
  ASSERT_EQ(sh("mkdir station").status, 0);
  if (!mount_tmpfs("station", "size=1m")) GTEST_SKIP() << "no permission to mount a filesystem";
  ASSERT_EQ(sh("mkdir station/logfiles").status, 0);
  ASSERT_TRUE(mount_tmpfs("station/logfiles", "size=8m"));
  ASSERT_EQ(sh("mount -o remount,ro station").status, 0);
  const program_result r =
      sh("cd station && '" + cli + "' " + calibrate("--procedure iso6789 --sim ../iso.sim", "--db ../kalvimo.db"));
  EXPECT_EQ(r.status, 2) << r.out << r.err;
  EXPECT_NE(r.out.find("run 1 stored in ../kalvimo.db\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("certificate:"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("verdict: Kalibrierung innerhalb Toleranz\n"), std::string::npos) << r.out;
  EXPECT_TRUE(std::regex_search(r.err, std::regex("its certificate [0-9_]+_S1_M_X_ISO6789\\.pdf could not be written: "
                                                  "cannot create .*Read-only file system")))
      << r.err;
  EXPECT_EQ(sql("SELECT count(*) FROM measurement_item WHERE measurement = 1;"), "15\n");
  EXPECT_EQ(sh("ls station | grep -c pdf").out, "0\n");
}

TEST_F(station_files, CertificateThatWasWrittenIsAnnounced) {
  const program_result r = wzk_cli(calibrate("--procedure iso6789 --sim iso.sim"));
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.out, m, std::regex("certificate: (/[^\n]+_S1_M_X_ISO6789\\.pdf)\n"))) << r.out;
  EXPECT_EQ(read(m[1]).rfind("%PDF", 0), 0u);
}

TEST_F(station_files, ReplayLeavesNoRawLog) {
  const struct {
    const char* arguments;
    bool with_folder;
  } cases[] = {
      {"replay --db kalvimo.db --tool 1 --procedure quick --nominal 30 --sim q.sim", true},
      {"replay --type IA --direction cw --min 10 --max 50 --procedure quick --nominal 30 --sim q.sim", true},
      {"replay --type IA --direction cw --min 10 --max 50 --procedure quick --nominal 30 --sim q.sim", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.arguments) + (c.with_folder ? "" : " without logfiles/"));
    sh(c.with_folder ? "mkdir -p logfiles" : "rm -rf logfiles");
    const program_result r = wzk_cli(c.arguments);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("steps=6/6\n"), std::string::npos) << r.out;
    if (c.with_folder)
      EXPECT_EQ(raw_logs(), "");
    else
      EXPECT_NE(sh("test -e logfiles").status, 0) << "replay created logfiles/";
  }
  EXPECT_EQ(sql("SELECT count(*) FROM measurement;"), "0\n");
}

TEST_F(station_files, StoppedCalibrationLogEndsWithTheStopLineAndReplays) {
  // In real time the run takes a minute; SIGTERM comes after two seconds.
  const program_result stopped = sh("true && ('" + cli + "' " + calibrate("--procedure iso6789 --sim iso.sim --realtime") +
                                    " & pid=$!; sleep 2; kill -TERM $pid; wait $pid; echo status=$?)");
  ASSERT_NE(stopped.out.find("status=3\n"), std::string::npos) << stopped.out << stopped.err;
  const std::string log = "logfiles/" + raw_logs();
  ASSERT_TRUE(std::regex_match(log, std::regex("logfiles/[0-9_-]+_S1_M_X\\.log\n"))) << log;
  const std::string path = log.substr(0, log.size() - 1);
  EXPECT_TRUE(std::regex_match(sh("tail -n 1 '" + path + "'").out,
                               std::regex("# run stopped before it was complete at \\d{4}-\\d\\d-\\d\\d "
                                          "\\d\\d:\\d\\d:\\d\\d\n")))
      << sh("tail -n 3 '" + path + "'").out;
  // The peak factors at the head, the stop at the end.
  EXPECT_EQ(sh("head -n 1 '" + path + "'").out, "# peak factors: start 0.6 stop 0.1\n");
  EXPECT_EQ(sh("grep -c '^#' '" + path + "'").out, "2\n");
  EXPECT_GT(std::stoi(sh("grep -c . '" + path + "'").out), 900);

  // Replayed, the stop line is a comment: the input just ends early (exit
  // status 3), where a malformed record would be named with exit status 2.
  const program_result replay = wzk_cli("replay --db kalvimo.db --tool 1 --procedure iso6789 --sim '" + path + "'");
  EXPECT_EQ(replay.status, 3) << replay.out << replay.err;
  EXPECT_EQ(replay.err.find("wzk_cli replay:"), std::string::npos) << replay.err;
  EXPECT_TRUE(std::regex_search(replay.out, std::regex("steps=[0-9]+/18\n$"))) << replay.out;
}

TEST_F(station_files, CompletedCalibrationLogHasNoStopLine) {
  ASSERT_EQ(wzk_cli(quick()).status, 0);
  const std::string log = raw_logs();
  ASSERT_FALSE(log.empty());
  // Only the head line naming the peak factors is a comment.
  EXPECT_EQ(sh("grep '^#' 'logfiles/" + log.substr(0, log.size() - 1) + "'").out, "# peak factors: start 0.6 stop 0.1\n");
}

TEST_F(station_files, ReportTakesTheStationsDatabaseByDefault) {
  ASSERT_EQ(wzk_cli(calibrate("--procedure iso6789 --sim iso.sim")).status, 0);
  const program_result r = wzk_cli("report --run 1");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "certificate: run1.pdf\nKalibrierung innerhalb Toleranz\n");
  EXPECT_NE(sh("pdfinfo run1.pdf").out.find("Pages:           5\n"), std::string::npos);

  // Where no kalvimo.db is, none is made.
  ASSERT_EQ(sh("mkdir elsewhere").status, 0);
  const program_result none = sh("cd elsewhere && '" + cli + "' report --run 1");
  EXPECT_EQ(none.status, 2);
  EXPECT_NE(none.err.find("Can't open sqlite database kalvimo.db: the file does not exist"), std::string::npos) << none.err;
  EXPECT_EQ(sh("ls -A elsewhere").out, "");
}

TEST_F(station_files, CurvesChecksThePngFolderBeforeWritingAnything) {
  ASSERT_EQ(wzk_cli(calibrate("--procedure iso6789 --sim iso.sim")).status, 0);
  const std::string logs_before = sh("ls logfiles").out;
  const struct {
    const char* name;
    const char* prepare;  // shell commands that make the folder unusable
    const char* folder;
    const char* message;
    bool mounts;  // prepare mounts a filesystem, which a machine may not allow
  } refused[] = {
      {"a regular file", "echo x > afile", "afile", "cannot write PNG files to afile: not a directory", false},
      {"no parent", "true", "no/such",
       "cannot write PNG files to no/such: cannot create the directory: No such file or directory", false},
      {"read-only", "mkdir ro && mount -t tmpfs -o ro,size=16k tmpfs ro 2>/dev/null", "ro",
       "cannot write PNG files to ro: Read-only file system", true},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    const bool prepared = sh(c.prepare).status == 0;
    if (c.mounts && !prepared) continue;  // mounting not allowed here
    ASSERT_TRUE(prepared);
    if (c.mounts) mounts.push_back(dir + "/ro");
    const program_result r = wzk_cli(std::string("curves --run 1 --out c.pdf --png ") + c.folder);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, std::string("wzk_cli curves: ") + c.message + "\n");
    EXPECT_EQ(r.out, "");
    EXPECT_NE(sh("test -e c.pdf").status, 0) << "the PDF was written";
  }
  // A missing folder whose parent exists is made and filled.
  const program_result made = wzk_cli("curves --run 1 --out c.pdf --png fresh");
  EXPECT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(made.out, "curves: c.pdf\npng: fresh (16 files)\n");
  EXPECT_EQ(sh("ls fresh | wc -l").out, "16\n");
  EXPECT_EQ(sh("ls -A fresh | grep -c '^[.]'").out, "0\n") << "the trial file stayed";
  // The replay behind the curves left no raw log.
  EXPECT_EQ(sh("ls logfiles").out, logs_before);
}
