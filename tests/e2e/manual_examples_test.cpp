// The EXAMPLES of the manual page wzk_cli(1) run as written, in order, on a
// new station: they are taken from the page's source, run as one shell
// script in an empty directory with a per-user station that does not exist
// yet, and must end with a stored run. On the test's PostgreSQL server the
// same script runs with --db naming the server's database.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "lab_on_setting.h"

namespace {

// The text a line of roff source shows, for the escapes a manual page's
// example uses; an escape it does not know is reported.
std::string shown_text(const std::string& roff) {
  std::string shown;
  for (std::size_t i = 0; i < roff.size(); ++i) {
    if (roff[i] != '\\' || i + 1 == roff.size()) {
      shown += roff[i];
      continue;
    }
    const char escape = roff[++i];
    if (escape == '-') shown += '-';
    else if (escape == 'e') shown += '\\';
    else if (escape == '&') continue;
    else if (roff.compare(i, 3, "(dq") == 0) shown += '"', i += 2;
    else ADD_FAILURE() << "unknown escape \\" << escape << " in: " << roff;
  }
  return shown;
}

// The lines of the no-fill blocks (.nf to .fi) of the EXAMPLES section.
std::vector<std::string> manual_examples(const std::string& page) {
  std::vector<std::string> examples;
  bool in_section = false, in_block = false;
  std::size_t start = 0;
  for (std::size_t end; (end = page.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = page.substr(start, end - start);
    if (line.rfind(".SH", 0) == 0) in_section = line == ".SH EXAMPLES";
    else if (in_section && line == ".nf") in_block = true;
    else if (in_section && line == ".fi") in_block = false;
    else if (in_block) examples.push_back(shown_text(line));
  }
  return examples;
}

TEST(manual_example_extraction, TakesTheNoFillLinesOfTheExamplesSectionWithTheirEscapes) {
  const std::string page =
      ".SH EXIT STATUS\n.nf\nnot an example\n.fi\n.SH EXAMPLES\nSome words.\n.nf\n"
      "wzk_cli add\\-tool \\-\\-name \\(dqA B\\(dq \\e\n        \\&\\-\\-max 10\n.fi\nMore words.\n"
      ".SH SEE ALSO\n.nf\nnot one either\n.fi\n";
  EXPECT_EQ(manual_examples(page),
            (std::vector<std::string>{"wzk_cli add-tool --name \"A B\" \\", "        --max 10"}));
}

class manual_examples_on_a_new_station : public lab_on_setting {};

TEST_P(manual_examples_on_a_new_station, RunInOrderAndStoreARun) {
  const std::vector<std::string> examples =
      manual_examples(test_support::read_file(WZK_SOURCE_DIR "/packaging/man/wzk_cli.1"));
  ASSERT_FALSE(examples.empty());
  // wzk_cli in the script is the program built; on the server every command
  // that works on the records is given the server's database.
  std::string script =
      "set -e\n"
      "wzk_cli() {\n"
      "  case \"$1\" in\n"
      "    simulate|plan|replay|pictures|devices) \"$WZK_CLI_PROGRAM\" \"$@\" ;;\n"
      "    *) \"$WZK_CLI_PROGRAM\" \"$@\" ${WZK_EXAMPLE_DB:+--db \"$WZK_EXAMPLE_DB\"} ;;\n"
      "  esac\n"
      "}\n";
  for (const std::string& line : examples) script += line + "\n";
  scratch->write("examples.sh", script);
  const std::string work = dir + "/work", data_home = dir + "/data";
  std::filesystem::create_directory(work);
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  std::vector<std::string> env = {"PATH=" + dir + "/bin:" + path, "XDG_DATA_HOME=" + data_home,
                                  "WZK_CLI_PROGRAM=" + cli, "LANG=C.UTF-8", "LC_ALL=", "LANGUAGE="};
  if (GetParam() == db_backend::postgresql) env.push_back("WZK_EXAMPLE_DB=" + setting);
  const program_result r = test_support::run_program({"/bin/sh", dir + "/examples.sh"}, {work, env});
  ASSERT_EQ(r.status, 0) << "script:\n" << script << "\nout:\n" << r.out << "\nerr:\n" << r.err;

  // The run is stored with its values, in the new per-user station's
  // database or on the server, and listed by the last example.
  const std::string station = data_home + "/wzk-station";
  const std::string database = GetParam() == db_backend::postgresql ? setting : station + "/kalvimo.db";
  station_database db(open_station_database_read_only(database));
  std::unique_ptr<db_statement> st =
      db->prepare("SELECT count(*), (SELECT count(*) FROM measurement_item) FROM measurement");
  ASSERT_TRUE(st && st->step() == db_row) << db->error_message();
  EXPECT_EQ(st->column_int(0), 1);
  EXPECT_EQ(st->column_int(1), 30);  // ISO 6789 on a tool of both directions: 15 values each way
  EXPECT_NE(r.out.find("verdict: "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\tpass\n"), std::string::npos) << r.out;
  // The certificate was written in the station and handed to the desktop's viewer.
  EXPECT_NE(read(dir + "/opened.txt").find(".pdf"), std::string::npos);
  EXPECT_EQ(GetParam() == db_backend::postgresql, !std::filesystem::exists(station + "/kalvimo.db"));
}

INSTANTIATE_TEST_SUITE_P(backends, manual_examples_on_a_new_station,
                         ::testing::Values(db_backend::sqlite, db_backend::postgresql), backend_name);

}  // namespace
