// Runs wzk_cli as a separate program in a scratch working directory, with a
// stub xdg-open first on PATH that records what it was asked to open.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Each test gets a fresh directory from SetUp, and TearDown deletes it. Everything runs through
// sh, on which wzk_cli and sql build: stdout comes back through a pipe, stderr through a file that
// read loads afterwards. Since make_station uses relative names, its records land in that same
// directory.
struct program_result {
  int status;
  std::string out;
  std::string err;
};

class cli_fixture : public ::testing::Test {
protected:
  std::string dir;
  const std::string cli = std::string(WZK_BINARY_DIR) + "/src/cli/wzk_cli";

  void SetUp() override {
    // mkdtemp overwrites the X characters in place, so this has to be a writable array.
    char tmpl[] = "/tmp/wzk_e2e_XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    dir = tmpl;
    mkdir((dir + "/logfiles").c_str(), 0755);
    mkdir((dir + "/bin").c_str(), 0755);
    // The temporary stream closes at the end of the statement, so the script is complete before
    // anything runs it. $PWD and $1 expand when the stub is called: "a.pdf" opened from st1 is
    // logged as dir/st1/a.pdf.
    std::ofstream(dir + "/bin/xdg-open") << "#!/bin/sh\necho \"$PWD/$1\" >> " << dir << "/opened.txt\n";
    chmod((dir + "/bin/xdg-open").c_str(), 0755);
  }
  void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

  // Runs a shell command line in the working directory.
  program_result sh(const std::string& command) {
    const std::string err_file = dir + "/stderr.txt";
    const std::string full = "cd '" + dir + "' && PATH='" + dir + "/bin':\"$PATH\" " + command + " 2>'" + err_file + "'";
    program_result r;
    FILE* p = popen(full.c_str(), "r");
    std::array<char, 4096> buf;
    std::size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
    // The pipe is drained before this wait; otherwise a child with much output could block on a
    // full pipe.
    const int status = pclose(p);
    // Exit code 2 gives 2; a shell ended by a signal gives -1.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.err = read(err_file);
    return r;
  }
  program_result wzk_cli(const std::string& arguments) { return sh("'" + cli + "' " + arguments); }

  std::string read(const std::string& path) {
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::string sql(const std::string& query, const std::string& db = "kalvimo.db") {
    // The query stands inside shell double quotes, so SQL literals take single quotes.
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
