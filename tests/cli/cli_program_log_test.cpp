// wzk_cli's program log logfiles/wzk_cli.log: every run appends its lines,
// each with time, process id and level, and a log that cannot be written
// never stops a command.
#include <set>

#include "cli_fixture.h"
#include "log_lines.h"

namespace {

// Runs in a station working directory (a folder with kalvimo.db or
// logfiles/); HOME points into the scratch folder, so that a slip into the
// per-user station stays there.
class program_log_file : public cli_fixture {
protected:
  program_result run(const std::string& arguments) {
    return sh("HOME='" + dir + "/home' XDG_DATA_HOME= '" + cli + "' " + arguments);
  }
};

const char* const add_operator = "add-operator --name 'Erika Mustermann' --supervisor Max --uncertainty 0.002";

TEST_F(program_log_file, EachRunAppendsItsLinesWithTimeProcessAndLevel) {
  ASSERT_EQ(run(add_operator).status, 0);
  const std::string first = read(dir + "/logfiles/wzk_cli.log");
  ASSERT_NE(first, "");
  ASSERT_EQ(run(add_operator).status, 0);
  const std::string both = read(dir + "/logfiles/wzk_cli.log");
  EXPECT_EQ(both.substr(0, first.size()), first) << "the first run's lines are kept";
  std::set<long> processes;
  std::vector<std::string> saves;
  for (const std::string& line : test_support::file_lines(dir + "/logfiles/wzk_cli.log")) {
    const auto entry = test_support::parse_log_line(line);
    ASSERT_TRUE(entry) << line;
    EXPECT_EQ(entry->level, "INFO") << line;
    processes.insert(entry->process);
    if (entry->text.rfind("test_person", 0) == 0 || entry->text.rfind("  name ", 0) == 0) saves.push_back(entry->text);
  }
  EXPECT_EQ(processes.size(), 2u);
  // The trace texts as the records write them, one line each.
  EXPECT_EQ(saves, (std::vector<std::string>{"test_person::save", "test_person:", "  name        = Erika Mustermann",
                                             "test_person::save", "test_person:", "  name        = Erika Mustermann"}));
}

struct unusable_log {
  const char* name;
  const char* prepare;  // shell commands, after a first run made the database and the log
  const char* said;     // on standard error
};

const unusable_log unusable[] = {
    // A station without one keeps no program log and says nothing.
    {"no_logfiles_folder", "rm -r logfiles", ""},
    {"its_name_taken_by_a_folder", "rm logfiles/wzk_cli.log && mkdir logfiles/wzk_cli.log",
     "wzk_cli: the program log logfiles/wzk_cli.log cannot be written: Is a directory; the program goes on without "
     "it\n"},
    {"a_full_disk", "rm logfiles/wzk_cli.log && ln -s /dev/full logfiles/wzk_cli.log",
     "wzk_cli: the program log logfiles/wzk_cli.log cannot be written: No space left on device; the program goes on "
     "without it\n"},
};

class unusable_program_log : public program_log_file, public ::testing::WithParamInterface<unusable_log> {};

TEST_P(unusable_program_log, TheCommandIsCarriedOutAndTheLogProblemSaidOnce) {
  ASSERT_EQ(run(add_operator).status, 0);
  ASSERT_EQ(sh(GetParam().prepare).status, 0);
  const program_result r = run("add-operator --name 'Max Mustermann' --supervisor Erika --uncertainty 0.002");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "2\n");
  EXPECT_EQ(r.err, GetParam().said);
  EXPECT_EQ(sql("SELECT name FROM test_person ORDER BY id;"), "Erika Mustermann\nMax Mustermann\n");
  EXPECT_FALSE(test_support::file_exists(dir + "/home")) << "the command went to the per-user station";
}

INSTANTIATE_TEST_SUITE_P(cli, unusable_program_log, ::testing::ValuesIn(unusable),
                         [](const ::testing::TestParamInfo<unusable_log>& info) { return info.param.name; });

}  // namespace
