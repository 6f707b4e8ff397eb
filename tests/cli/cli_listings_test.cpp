// The record listings of wzk_cli (operators, tools, torque-testers) run as
// the program on a real database file.
#include <gtest/gtest.h>

#include "db_test_support.h"
#include "program.h"

using namespace dbtest;

namespace {

using test_support::program_result;

// Runs wzk_cli with args in dir (so its log stays there).
program_result run_cli(const fs::path& dir, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {WZK_CLI};
  argv.insert(argv.end(), args.begin(), args.end());
  test_support::program_options options;
  options.dir = dir.string();
  return test_support::run_program(argv, options);
}

// Every test gets a database file with the same three operators, three tools and one torque
// tester, and compares the listings with them as whole texts.
class listing_test : public station_file_test {
protected:
  void SetUp() override {
    station_file_test::SetUp();
    // The rows carry the edge cases: a real tab inside an operator's name, a retired tool with a
    // stamped equipment number, and a tool without attachments. The inserts name no columns, so
    // their values must follow the column order of the tables.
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
  // Takes args by value because it appends the database option to its own copy.
  program_result run(std::vector<std::string> args) {
    args.push_back("--db");
    args.push_back(file.string());
    return run_cli(dir, args);
  }
};

// Filters ignore case, accept * as a wildcard and combine: *mustermann finds operators 1 and 2,
// Hans* finds 1 and 3, both together only 1. The tab in the second name is printed as \t, so a row
// keeps its four fields. No match still prints the header.
TEST_F(listing_test, operators_by_name_and_supervisor) {
  const std::string header = "id\tname\tsupervisor\tuncertainty\n";
  struct listing_case {
    std::vector<std::string> args;
    std::string rows;
  };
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
    program_result r = run(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, header + c.rows) << c.args.back();
  }
}

// Tool 2 is retired and must stay hidden even when a filter fits it: SN-?00 matches all three
// serial numbers but lists two, and EQ-2* matches only the retired one and leaves the bare header.
TEST_F(listing_test, tools_lists_active_tools_by_one_field) {
  const std::string header =
      "id\tequipment_number\tserial_number\tmanufacturer\tmodel\ttype\tdir_of_rotation\tlever_length\tmin_torque\t"
      "max_torque\tresolution\tattachments\taccuracy\tpeak_trigger2_factor\n";
  const std::string tool1 = "1\tEQ-1\tSN-100\tGedore\tDremometer\tIIA\t0\t0.3\t20\t100\t1\tKnarre\t0\t0.7\n";
  const std::string tool3 = "3\tEQ-3\tSN-300\tHazet\tTorque\tIC\t2\t0.25\t4\t20\t0.05\t\t0.04\t-1\n";
  EXPECT_EQ(run({"tools"}).out, header + tool1 + tool3);
  EXPECT_EQ(run({"tools", "--serial", "SN-?00"}).out, header + tool1 + tool3);
  EXPECT_EQ(run({"tools", "--manufacturer", "gedore"}).out, header + tool1);
  EXPECT_EQ(run({"tools", "--equipment", "EQ-2*"}).out, header);
  EXPECT_EQ(run({"tools", "--model", "T*"}).out, header + tool3);
  // Unlike operators, tools takes one filter at a time; two are refused even though each would
  // match everything.
  program_result both = run({"tools", "--serial", "*", "--model", "*"});
  EXPECT_EQ(both.status, 2);
  EXPECT_EQ(both.out, "");
}

TEST_F(listing_test, torque_testers) {
  program_result r = run({"torque-testers"});
  EXPECT_EQ(r.status, 0);
  // The listing prints the calibration date before the next one, while the table stores them the
  // other way round.
  EXPECT_EQ(r.out,
            "id\tserial_number\tmanufacturer\tmodel\tcalibration_date\tnext_calibration_date\tcalibration_number\t"
            "max_torque\tresolution\tuncertainty_of_measurement\n"
            "1\tWZK-1\tVantrel GmbH & Co. KG\tWZK 200\t2021-01-15\t2022-01-15\tK-1\t200\t0.01\t0.002\n");
}

TEST_F(listing_test, missing_database_is_an_error_and_is_not_created) {
  // Calls run_cli directly, because run would add the existing database. SQLite creates a missing
  // file when opened in its default mode, so a mistyped path could otherwise leave an empty
  // database behind.
  program_result r = run_cli(dir, {"tools", "--db", (dir / "typo.db").string()});
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(fs::exists(dir / "typo.db"));
}

}  // namespace
