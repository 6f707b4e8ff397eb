// Runs wzk_cli as a separate program in a scratch working directory, with a
// stub xdg-open first on PATH that records what it was asked to open.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "program.h"
#include "scratch_dir.h"

using test_support::program_result;

class cli_fixture : public ::testing::Test {
protected:
  std::unique_ptr<test_support::scratch_dir> scratch;
  std::string dir;
  const std::string cli = WZK_CLI;

  void SetUp() override {
    scratch = std::make_unique<test_support::scratch_dir>("wzk_e2e");
    dir = scratch->path().string();
    mkdir((dir + "/logfiles").c_str(), 0755);
    mkdir((dir + "/bin").c_str(), 0755);
    scratch->write("bin/xdg-open", "#!/bin/sh\necho \"$PWD/$1\" >> " + dir + "/opened.txt\n");
    chmod((dir + "/bin/xdg-open").c_str(), 0755);
  }
  void TearDown() override { scratch.reset(); }

  // Runs a shell command line in the working directory.
  program_result sh(const std::string& command) {
    const char* path = std::getenv("PATH");
    return test_support::run_program(
        {"/bin/sh", "-c", command}, {dir, {"PATH=" + dir + "/bin:" + (path ? path : "/usr/bin:/bin")}});
  }
  program_result wzk_cli(const std::string& arguments) { return sh("'" + cli + "' " + arguments); }

  std::string read(const std::string& path) { return test_support::read_file(path); }
  std::string sql(const std::string& query, const std::string& db = "kalvimo.db") {
    return sh("sqlite3 -separator '|' " + db + " \"" + query + "\"").out;
  }

  // A database with an operator (id 1), torque tester row 1 and the given tools.
  void make_station(const std::vector<std::string>& add_tool_arguments) {
    ASSERT_EQ(wzk_cli("add-operator --name 'Erika Mustermann' --supervisor Max --uncertainty 0.002").status, 0);
    sql("INSERT INTO torque_tester (id, serial_number, manufacturer, model, next_calibration_date, calibration_date, "
        "calibration_number, max_torque, resolution, uncertainty_of_measurement) VALUES (1, 'SIM-1', 'Vantrel GmbH & "
        "Co. KG', 'WZK-300', '2027-06-30', '2026-06-30', 'K-7', 300, 0.01, 0.002);");
    for (const auto& a : add_tool_arguments) ASSERT_EQ(wzk_cli("add-tool " + a).status, 0) << a;
  }
};
