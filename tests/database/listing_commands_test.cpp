// The record listings of wzk_cli (operators, tools, torque-testers) run as
// the program on a real database file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "db_test_support.h"

using namespace dbtest;

namespace {

// The path comes from the build directory, so the tests run the binary of their own build and not
// an installed one.
const fs::path cli_program = fs::path(WZK_BINARY_DIR) / "src" / "cli" / "wzk_cli";

// status is the exit code of the program, or -1 when it could not be started or did not exit
// normally, for example when a signal ended it.
struct result {
  int status;
  std::string out;
};

// Runs wzk_cli with args in dir (so its log stays there); stdout is
// collected, stderr dropped.
result run_cli(const fs::path& dir, const std::vector<std::string>& args) {
  fs::path out_file = dir / "stdout.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // File actions run in the child in the order they are added, so both opens happen before the
  // change of directory. O_TRUNC drops the output of an earlier call, as calls with the same dir
  // share one stdout.txt.
  posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  std::vector<std::string> argv = {cli_program.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargs;
  // cargs points into the strings of argv, so argv must stay unchanged until the spawn. The null
  // pointer added below ends the list.
  for (auto& a : argv) cargs.push_back(a.data());
  cargs.push_back(nullptr);
  pid_t pid;
  int status = -1;
  if (posix_spawn(&pid, cargs[0], &actions, nullptr, cargs.data(), environ) == 0) {
    waitpid(pid, &status, 0);
    status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  std::ifstream in(out_file);
  return {status, std::string(std::istreambuf_iterator<char>(in), {})};
}

class listing_test : public station_db_test {
protected:
  void SetUp() override {
    // The skip returns from SetUp at once, so neither the database setup nor the test body runs.
    if (!fs::exists(cli_program)) GTEST_SKIP() << "wzk_cli is not built";
    station_db_test::SetUp();
    // Three rows are chosen for edge cases: operator 2 has a real tab in the name, tool 2 is
    // inactive (second value 0), and the tester row gives the next calibration date before the
    // last one.
    exec(db,
         "INSERT INTO test_person VALUES (1, 'Erika Mustermann', 'Hans Meier', 0.015),"
         "(2, 'Max\tMustermann', 'Eva Chef', 0.1), (3, 'Otto Normal', 'Hans Meier', 0.02);"
         "INSERT INTO test_object VALUES "
         "(1, 1, 'EQ-1', 'SN-100', 'Gedore', 'Dremometer', 'II', 'A', 0, 0.3, 20, 100, 1, 'Knarre', 0, 0.7),"
         "(2, 0, 'EQ-2(deleted on 2021-03-04 10:20:30)', 'SN-200', 'Gedore', 'Alt', 'I', 'B', 1, 0.2, 2, 10, 0.1, '', "
         "0, -1),"
         "(3, 1, 'EQ-3', 'SN-300', 'Hazet', 'Torque', 'I', 'C', 2, 0.25, 4, 20, 0.05, '', 0.04, -1);"
         "INSERT INTO torque_tester VALUES (1, 'WZK-1', 'Vantrel GmbH & Co. KG', 'WZK 200', '2022-01-15', "
         "'2021-01-15', 'K-1', 200, 0.01, 0.002);");
  }
  // Appends the fixture's database to the arguments; a test that needs another database calls
  // run_cli directly.
  result run(std::vector<std::string> args) {
    args.push_back("--db");
    args.push_back(file.string());
    return run_cli(dir, args);
  }
};

TEST_F(listing_test, operators_by_name_and_supervisor) {
  const std::string header = "id\tname\tsupervisor\tuncertainty\n";
  struct listing_case {
    std::vector<std::string> args;
    std::string rows;
  };
  // Patterns ignore case and two filters must both match. The tab in operator 2's name is expected
  // as a backslash and a t, since a real tab would read as a column break. No match still gives
  // the header and exit code 0.
  for (const listing_case& c : {
           listing_case{{"operators"},
                        "1\tErika Mustermann\tHans Meier\t0.015\n2\tMax\\tMustermann\tEva Chef\t0.1\n"
                        "3\tOtto Normal\tHans Meier\t0.02\n"},
           listing_case{{"operators", "--name", "*mustermann"},
                        "1\tErika Mustermann\tHans Meier\t0.015\n2\tMax\\tMustermann\tEva Chef\t0.1\n"},
           listing_case{{"operators", "--supervisor", "hans meier"},
                        "1\tErika Mustermann\tHans Meier\t0.015\n3\tOtto Normal\tHans Meier\t0.02\n"},
           listing_case{{"operators", "--name", "*mustermann", "--supervisor", "Hans*"},
                        "1\tErika Mustermann\tHans Meier\t0.015\n"},
           listing_case{{"operators", "--name", "Nobody"}, ""},
       }) {
    result r = run(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, header + c.rows) << c.args.back();
  }
}

TEST_F(listing_test, tools_lists_active_tools_by_one_field) {
  const std::string header =
      "id\tequipment_number\tserial_number\tmanufacturer\tmodel\ttype\tdir_of_rotation\tlever_length\tmin_torque\t"
      "max_torque\tresolution\tattachments\taccuracy\tpeak_trigger2_factor\n";
  // The type column joins two fields: 'II' and 'A' give IIA.
  const std::string tool1 = "1\tEQ-1\tSN-100\tGedore\tDremometer\tIIA\t0\t0.3\t20\t100\t1\tKnarre\t0\t0.7\n";
  const std::string tool3 = "3\tEQ-3\tSN-300\tHazet\tTorque\tIC\t2\t0.25\t4\t20\t0.05\t\t0.04\t-1\n";
  EXPECT_EQ(run({"tools"}).out, header + tool1 + tool3);
  EXPECT_EQ(run({"tools", "--serial", "SN-?00"}).out, header + tool1 + tool3);
  EXPECT_EQ(run({"tools", "--manufacturer", "gedore"}).out, header + tool1);
  // The pattern fits only tool 2, which is inactive, so just the header remains.
  EXPECT_EQ(run({"tools", "--equipment", "EQ-2*"}).out, header);
  EXPECT_EQ(run({"tools", "--model", "T*"}).out, header + tool3);
  // Unlike operators, tools takes one filter at a time: two end with exit code 2 and nothing on
  // stdout.
  result both = run({"tools", "--serial", "*", "--model", "*"});
  EXPECT_EQ(both.status, 2);
  EXPECT_EQ(both.out, "");
}

TEST_F(listing_test, torque_testers) {
  result r = run({"torque-testers"});
  EXPECT_EQ(r.status, 0);
  // The listing puts the calibration date first, the reverse of the order in the inserted row.
  EXPECT_EQ(r.out,
            "id\tserial_number\tmanufacturer\tmodel\tcalibration_date\tnext_calibration_date\tcalibration_number\t"
            "max_torque\tresolution\tuncertainty_of_measurement\n"
            "1\tWZK-1\tVantrel GmbH & Co. KG\tWZK 200\t2021-01-15\t2022-01-15\tK-1\t200\t0.01\t0.002\n");
}

TEST_F(listing_test, missing_database_is_an_error_and_is_not_created) {
  result r = run_cli(dir, {"tools", "--db", (dir / "typo.db").string()});
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.out, "");
  // SQLite's plain open creates a missing file, so a mistyped path could otherwise leave an empty
  // database behind.
  EXPECT_FALSE(fs::exists(dir / "typo.db"));
}

}  // namespace
