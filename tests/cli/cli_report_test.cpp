// wzk_cli report: the certificate of a stored run written again from the
// command line, with its verdict and exit status.
#include <sys/stat.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>

#include "quiet_stdout.h"
#include "database_file.h"
#include "pdf_text.h"
#include "program.h"
#include "sample_runs.h"
#include "scratch_dir.h"

using namespace test_support;

namespace {

// Runs wzk_cli report with the arguments in directory dir.
program_result run_report(const std::filesystem::path& dir, const std::vector<std::string>& report_args) {
  std::vector<std::string> argv = {WZK_CLI, "report"};
  argv.insert(argv.end(), report_args.begin(), report_args.end());
  // The command's own leak check would end it with the sanitizer's status at
  // exit (cairo's font caches); leaks are the unit tests' business.
  return run_program(argv, {dir.string(), {"ASAN_OPTIONS=detect_leaks=0"}});
}

using test_support::quiet_stdout;

class report_command : public ::testing::Test {
protected:
  void SetUp() override {
    quiet_stdout quiet;  // the records' save diagnostics
    station_database db(open_station_database(dir.file("kalvimo.db")));
    measurement outside;
    fill_type_one_both_directions(outside);
    store(db.get(), outside);
    type_one_run = outside.id;
    measurement repeats;
    fill_type_two_clockwise(repeats);
    store(db.get(), repeats);
    repeats_run = repeats.id;
    measurement quick;
    fill_type_two_clockwise(quick);
    quick.norm = "quick-check";
    store(db.get(), quick);
    quick_run = quick.id;
  }
  void store(db_connection* db, measurement& m) {
    m.tp.save(db);
    m.to.save(db);
    m.tt.serial_number += "-" + std::to_string(++devices);  // one device row per run
    m.tt.save(db);
    m.save(db);
  }
  int devices = 0;
  scratch_dir dir{"wzk_cli_report"};
  int type_one_run = 0, repeats_run = 0, quick_run = 0;
};

}  // namespace

TEST_F(report_command, WritesTheCertificateUnderTheDefaultNameAndPrintsTheVerdict) {
  const program_result o = run_report(dir.path(), {"--db", "kalvimo.db", "--run", std::to_string(type_one_run)});
  EXPECT_EQ(o.status, 1) << o.err;  // out of tolerance
  const std::string pdf = dir.file("run" + std::to_string(type_one_run) + ".pdf");
  EXPECT_EQ(o.out, "certificate: run" + std::to_string(type_one_run) + ".pdf\nKalibrierung außerhalb Toleranz\n");
  ASSERT_TRUE(file_exists(pdf));
  EXPECT_NE(output_of({"pdfinfo", pdf}).find("Pages:           5\n"), std::string::npos);
  EXPECT_NE(page_text(pdf, 1).find("Kalibrierschein nach DIN EN ISO 6789:2003-10"), std::string::npos);
}

TEST_F(report_command, RunWithRepeatsGetsItsOwnTitleAndTheWarningVerdict) {
  const program_result o =
      run_report(dir.path(), {"--db", "kalvimo.db", "--run", std::to_string(repeats_run), "--out", "again.pdf"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "certificate: again.pdf\nKalibrierung innerhalb Toleranz jedoch Mindestzeit nicht eingehalten\n");
  const std::string page1 = page_text(dir.file("again.pdf"), 1);
  EXPECT_NE(page1.find("Kalibrierschein"), std::string::npos);
  EXPECT_EQ(page1.find("nach DIN EN ISO"), std::string::npos);
}

TEST_F(report_command, RefusesWhatHasNoCertificate) {
  struct {
    std::vector<std::string> args;
    std::string message;
    std::string not_created;
  } cases[] = {
      {{"--db", "kalvimo.db", "--run", std::to_string(quick_run)}, "is a \"quick-check\" run",
       "run" + std::to_string(quick_run) + ".pdf"},
      {{"--db", "kalvimo.db", "--run", "99"}, "run 99 in kalvimo.db: No measurement with given id", "run99.pdf"},
      {{"--db", "missing.db", "--run", "1"}, "Can't open sqlite database missing.db: the file does not exist", "missing.db"},
      {{"--db", "kalvimo.db", "--run", "0"}, "--run must be a record id from 1 to 2147483647, not '0'", "run0.pdf"},
      {{"--db", "kalvimo.db"}, "missing option --run", ""},
      {{"--db", "kalvimo.db", "--run", "1", "--out", "no-dir/x.pdf"}, "cannot create no-dir/x.pdf", ""},
  };
  for (const auto& c : cases) {
    const program_result o = run_report(dir.path(), c.args);
    EXPECT_EQ(o.status, 2) << c.message;
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    EXPECT_EQ(o.out, "") << c.message;
    if (!c.not_created.empty()) {
      EXPECT_FALSE(file_exists(dir.file(c.not_created))) << c.not_created;
    }
  }
}

// A symbolic link as --out names a file that exists: refused without
// --force; with it the link is followed: the certificate replaces the file it
// leads to, and the link stays a link.
TEST_F(report_command, LinkAsTargetIsFollowedAndStays) {
  ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
  std::ofstream(dir.file("real.pdf")) << "old certificate";
  ASSERT_EQ(symlink("real.pdf", dir.file("link.pdf").c_str()), 0);
  ASSERT_EQ(symlink("../link.pdf", dir.file("sub/chain.pdf").c_str()), 0);  // a link to the link
  for (const std::string target : {"link.pdf", "sub/chain.pdf"}) {
    SCOPED_TRACE(target);
    std::ofstream(dir.file("real.pdf")) << "old certificate";
    const program_result refused =
        run_report(dir.path(), {"--db", "kalvimo.db", "--run", std::to_string(repeats_run), "--out", target});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find(target + " exists and is not replaced without --force"), std::string::npos) << refused.err;
    EXPECT_EQ(read_file(dir.file("real.pdf")), "old certificate");
    const program_result o =
        run_report(dir.path(), {"--db", "kalvimo.db", "--run", std::to_string(repeats_run), "--out", target, "--force"});
    EXPECT_EQ(o.status, 0) << o.err;
    struct stat st;
    ASSERT_EQ(lstat(dir.file(target).c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(read_file(dir.file("real.pdf")).rfind("%PDF-", 0), 0u);
    EXPECT_NE(page_text(dir.file(target), 1).find("Kalibrierschein"), std::string::npos);
    EXPECT_FALSE(file_exists(dir.file("real.pdf.part")));
  }
}

// A target that exists and is neither a regular file nor a link to one is
// refused by name and left as it was, with --force too (which replaces only
// regular files); nothing else is created.
TEST_F(report_command, TargetThatIsNoRegularFileIsRefused) {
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
    const program_result refused =
        run_report(dir.path(), {"--db", "kalvimo.db", "--run", std::to_string(repeats_run), "--out", c.target});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find(std::string(c.target) + " exists and is not replaced without --force"), std::string::npos)
        << refused.err;
    EXPECT_EQ(refused.out, "");
    const program_result o = run_report(
        dir.path(), {"--db", "kalvimo.db", "--run", std::to_string(repeats_run), "--out", c.target, "--force"});
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    EXPECT_EQ(o.out, "");
    EXPECT_FALSE(file_exists(dir.file(std::string(c.target) + ".part")));
  }
  struct stat st;
  ASSERT_EQ(lstat(dir.file("fifo.pdf").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  ASSERT_EQ(lstat(dir.file("folder.pdf").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  ASSERT_EQ(lstat(dir.file("to-fifo.pdf").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_FALSE(file_exists(dir.file("nowhere.pdf")));
  EXPECT_FALSE(file_exists(dir.file("fifo.pdf.part")));
}

namespace {

// A tool record that another program stored with bytes that are no UTF-8,
// or that was retired since its run: the reprint is written all the same,
// its bad bytes shown as "?", and names the number the tool carried.
TEST_F(report_command, RecordsStoredByOthersOrRetiredStillGetTheirCertificateAndDcc) {
  std::ofstream(dir.file("wzk_gui.conf")) << "laboratory_name = \"Lab\"\nlaboratory_email = \"a@example.com\"\n"
                                             "laboratory_city = \"Berlin\"\nlaboratory_country = \"DE\"\n";
  const struct {
    const char* change;
    const char* title;
  } cases[] = {
      {"UPDATE test_object SET serial_number = CAST(X'53FF31' AS TEXT), model = CAST(X'C0AF' AS TEXT)",
       "Seriennummer S?1"},
      {"UPDATE test_object SET equipment_number = equipment_number || '(deleted on 2026-01-03 08:00:00)', active = 0",
       "Kalibrierschein PM-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    {
      station_database db(open_station_database(dir.file("kalvimo.db")));
      ASSERT_TRUE(db->exec(c.change)) << db->error_message();
    }
    std::filesystem::remove(dir.file("again.pdf"));
    std::filesystem::remove(dir.file("again.xml"));
    const program_result r =
        run_report(dir.path(), {"--run", std::to_string(type_one_run), "--out", "again.pdf", "--dcc", "again.xml"});
    EXPECT_EQ(r.status, 1) << r.err;  // the run is outside tolerance
    EXPECT_NE(r.out.find("certificate: again.pdf"), std::string::npos) << r.out << r.err;
    const std::string info = run_program({"pdfinfo", dir.file("again.pdf")}).out;
    EXPECT_NE(info.find(c.title), std::string::npos) << info;
    EXPECT_EQ(info.find("deleted on"), std::string::npos) << info;
    EXPECT_TRUE(std::filesystem::exists(dir.file("again.xml"))) << r.err;
  }
}

}  // namespace
