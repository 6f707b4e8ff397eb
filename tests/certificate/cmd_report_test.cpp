// wzk_cli report: the certificate of a stored run written again from the
// command line, with its verdict and exit status.
#include <fcntl.h>
#include <sys/stat.h>
#include <gtest/gtest.h>

#include <cstring>
#include <iostream>
#include <sstream>

#include "database_file.h"
#include "fixtures.h"

#ifndef WZK_CLI
// Used when the build does not define WZK_CLI itself. The two parts are joined as adjacent string
// literals, so WZK_BINARY_DIR has to be a quoted string.
#define WZK_CLI WZK_BINARY_DIR "/src/cli/wzk_cli"
#endif

namespace {

// status stays -1 when the command could not be started or was ended by a signal, so it cannot be
// mistaken for the exit statuses 0, 1 and 2 the tests expect.
struct outcome {
  int status = -1;
  std::string out, err;
};

// Runs wzk_cli report with the arguments in directory dir.
outcome run_report(const std::string& dir, const std::vector<std::string>& report_args) {
  // argv owns the characters and args holds pointers into them, so argv must not change once args
  // is filled. The closing null pointer marks the end of the list for posix_spawn.
  std::vector<std::string> argv = {WZK_CLI, "report"};
  argv.insert(argv.end(), report_args.begin(), report_args.end());
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(&a[0]);
  args.push_back(nullptr);

  // Both files are truncated at each call, so a test that runs the command several times in one
  // directory reads the output of the latest run alone.
  const std::string out_file = dir + "/.stdout", err_file = dir + "/.stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // File actions run in the order they were added, and before the program is executed. The command
  // therefore resolves names such as kalvimo.db within dir and can print them in that short form;
  // a relative WZK_CLI would be looked up there too.
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  outcome o;
  pid_t pid;
  // The command's own leak check would end it with the sanitizer's status at
  // exit (cairo's font caches); leaks are the unit tests' business.
  std::vector<std::string> env_strings;
  // The 13 characters compared are the name with its equals sign. Dropping the inherited entry
  // before adding the new one leaves a single ASAN_OPTIONS in the child; the rest of the
  // environment is passed on.
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "ASAN_OPTIONS=", 13) != 0) env_strings.push_back(*e);
  env_strings.push_back("ASAN_OPTIONS=detect_leaks=0");
  std::vector<char*> env;
  for (auto& e : env_strings) env.push_back(&e[0]);
  env.push_back(nullptr);
  // posix_spawn returns the error number itself instead of setting errno, hence the comparison
  // with 0.
  const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    ADD_FAILURE() << "cannot start " << WZK_CLI;
    return o;
  }
  int status = 0;
  // The output files are complete only once the child has ended, so the wait has to come before
  // they are read.
  waitpid(pid, &status, 0);
  o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  o.out = fixtures::read_file(out_file);
  o.err = fixtures::read_file(err_file);
  return o;
}

// A stream without a buffer is in the bad state and drops what is inserted. The destructor puts
// the buffer back and clears that state, so std::cout works again after the scope. The spawned
// command has its own stdout and is not affected.
class quiet_stdout {
public:
  quiet_stdout() : old_(std::cout.rdbuf(nullptr)) {}
  ~quiet_stdout() {
    std::cout.rdbuf(old_);
    std::cout.clear();
  }

private:
  std::streambuf* old_;
};

class report_command : public ::testing::Test {
protected:
  // Stores three runs in a fresh database file and keeps their ids, read after the save. db is
  // local, so it is closed before a test starts the command on the same file; quiet is declared
  // first and so outlives it.
  void SetUp() override {
    quiet_stdout quiet;  // the records' save diagnostics
    station_database db(open_station_database(dir.file("kalvimo.db")));
    measurement outside;
    fixtures::fill_type_one_both_directions(outside);
    store(db.get(), outside);
    type_one_run = outside.id;
    measurement repeats;
    fixtures::fill_type_two_clockwise(repeats);
    store(db.get(), repeats);
    repeats_run = repeats.id;
    measurement quick;
    fixtures::fill_type_two_clockwise(quick);
    // The values are those of the run with repeats; the norm is what makes this run one without a
    // certificate.
    quick.norm = "quick-check";
    store(db.get(), quick);
    quick_run = quick.id;
  }
  void store(sqlite3* db, measurement& m) {
    m.tp.save(db);
    m.to.save(db);
    // The counter is raised before use, so the three runs of SetUp get the suffixes -1, -2 and -3.
    m.tt.serial_number += "-" + std::to_string(++devices);  // one device row per run
    m.tt.save(db);
    m.save(db);
  }
  int devices = 0;
  fixtures::temp_dir dir;
  int type_one_run = 0, repeats_run = 0, quick_run = 0;
};

}  // namespace

// A run out of tolerance still gets its certificate; the verdict shows in the exit status 1,
// whereas a refusal gives 2.
TEST_F(report_command, WritesTheCertificateUnderTheDefaultNameAndPrintsTheVerdict) {
  const outcome o = run_report(dir.path(), {"--db", "kalvimo.db", "--run", std::to_string(type_one_run)});
  EXPECT_EQ(o.status, 1) << o.err;  // out of tolerance
  const std::string pdf = dir.file("run" + std::to_string(type_one_run) + ".pdf");
  EXPECT_EQ(o.out, "certificate: run" + std::to_string(type_one_run) + ".pdf\nKalibrierung außerhalb Toleranz\n");
  ASSERT_TRUE(fixtures::file_exists(pdf));
  EXPECT_NE(fixtures::run_program({"pdfinfo", pdf}).find("Pages:           5\n"), std::string::npos);
  EXPECT_NE(fixtures::page_text(pdf, 1).find("Kalibrierschein nach DIN EN ISO 6789:2003-10"), std::string::npos);
}

// The warning about the minimum time does not count as a failure: the status is 0, as for a run
// within tolerance.
TEST_F(report_command, RunWithRepeatsGetsItsOwnTitleAndTheWarningVerdict) {
  const outcome o =
      run_report(dir.path(), {"--db", "kalvimo.db", "--run", std::to_string(repeats_run), "--out", "again.pdf"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "certificate: again.pdf\nKalibrierung innerhalb Toleranz jedoch Mindestzeit nicht eingehalten\n");
  const std::string page1 = fixtures::page_text(dir.file("again.pdf"), 1);
  EXPECT_NE(page1.find("Kalibrierschein"), std::string::npos);
  EXPECT_EQ(page1.find("nach DIN EN ISO"), std::string::npos);
}

// Each refusal gives status 2, its message on stderr and an empty stdout. For missing.db the file
// that must not appear is the database itself, which SQLite by default creates on opening.
TEST_F(report_command, RefusesWhatHasNoCertificate) {
  struct {
    std::vector<std::string> args;
    std::string message;
    std::string not_created;
  } cases[] = {
      {{"--db", "kalvimo.db", "--run", std::to_string(quick_run)}, "is a \"quick-check\" run",
       "run" + std::to_string(quick_run) + ".pdf"},
      {{"--db", "kalvimo.db", "--run", "99"}, "run 99 in kalvimo.db: No measurement with given id", "run99.pdf"},
      {{"--db", "missing.db", "--run", "1"}, "no database file missing.db", "missing.db"},
      {{"--db", "kalvimo.db", "--run", "0"}, "--run must be a record id from 1 to 2147483647, not '0'", "run0.pdf"},
      {{"--db", "kalvimo.db"}, "missing option --run", ""},
      {{"--db", "kalvimo.db", "--run", "1", "--out", "no-dir/x.pdf"}, "cannot create no-dir/x.pdf", ""},
  };
  for (const auto& c : cases) {
    const outcome o = run_report(dir.path(), c.args);
    EXPECT_EQ(o.status, 2) << c.message;
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    EXPECT_EQ(o.out, "") << c.message;
    if (!c.not_created.empty()) {
      EXPECT_FALSE(fixtures::file_exists(dir.file(c.not_created))) << c.not_created;
    }
  }
}

// A symbolic link as --out is followed: the certificate replaces the file it
// leads to, and the link stays a link.
TEST_F(report_command, LinkAsTargetIsFollowedAndStays) {
  // sub/chain.pdf leads to ../link.pdf, seen from sub, and that leads to real.pdf, so the second
  // target passes through two links.
  ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
  std::ofstream(dir.file("real.pdf")) << "old certificate";
  ASSERT_EQ(symlink("real.pdf", dir.file("link.pdf").c_str()), 0);
  ASSERT_EQ(symlink("../link.pdf", dir.file("sub/chain.pdf").c_str()), 0);  // a link to the link
  for (const std::string target : {"link.pdf", "sub/chain.pdf"}) {
    SCOPED_TRACE(target);
    // Written anew for each target, so the PDF header found below comes from this round and not
    // from the one before.
    std::ofstream(dir.file("real.pdf")) << "old certificate";
    const outcome o = run_report(dir.path(), {"--db", "kalvimo.db", "--run", std::to_string(repeats_run), "--out", target});
    EXPECT_EQ(o.status, 0) << o.err;
    struct stat st;
    // lstat looks at the link itself; stat would follow it and report the regular file behind it.
    ASSERT_EQ(lstat(dir.file(target).c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(fixtures::read_file(dir.file("real.pdf")).rfind("%PDF-", 0), 0u);
    EXPECT_NE(fixtures::page_text(dir.file(target), 1).find("Kalibrierschein"), std::string::npos);
    EXPECT_FALSE(fixtures::file_exists(dir.file("real.pdf.part")));
  }
}

// A target that exists and is neither a regular file nor a link to one is
// refused by name and left as it was; nothing else is created.
TEST_F(report_command, TargetThatIsNoRegularFileIsRefused) {
  // Opening a FIFO for writing normally blocks until a reader appears, and run_report() waits
  // without a time limit. The command has to find out the file type before such an open, or this
  // test hangs.
  ASSERT_EQ(mkfifo(dir.file("fifo.pdf").c_str(), 0600), 0);
  ASSERT_EQ(mkdir(dir.file("folder.pdf").c_str(), 0755), 0);
  ASSERT_EQ(symlink("fifo.pdf", dir.file("to-fifo.pdf").c_str()), 0);
  ASSERT_EQ(symlink("nowhere.pdf", dir.file("dangling.pdf").c_str()), 0);
  const struct {
    const char* target;
    const char* message;
  } cases[] = {
      {"fifo.pdf", "cannot write fifo.pdf: it is a FIFO, not a regular file"},
      {"folder.pdf", "cannot write folder.pdf: it is a directory, not a regular file"},
      {"to-fifo.pdf", "cannot write to-fifo.pdf: it is a symbolic link to a FIFO, not to a regular file"},
      {"dangling.pdf", "cannot write dangling.pdf: it is a symbolic link that leads to no file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const outcome o =
        run_report(dir.path(), {"--db", "kalvimo.db", "--run", std::to_string(repeats_run), "--out", c.target});
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    EXPECT_EQ(o.out, "");
    EXPECT_FALSE(fixtures::file_exists(dir.file(std::string(c.target) + ".part")));
  }
  struct stat st;
  ASSERT_EQ(lstat(dir.file("fifo.pdf").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  ASSERT_EQ(lstat(dir.file("folder.pdf").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  ASSERT_EQ(lstat(dir.file("to-fifo.pdf").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  // Creating a file through a dangling link would make its target appear, so the missing
  // nowhere.pdf shows that the link was not written through.
  EXPECT_FALSE(fixtures::file_exists(dir.file("nowhere.pdf")));
  EXPECT_FALSE(fixtures::file_exists(dir.file("fifo.pdf.part")));
}
