// wzk_cli copy-database: a station's SQLite history moved to a PostgreSQL
// server, after which the listings and certificates read the same there.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database_file.h"
#include "pdf_text.h"
#include "pg_test_server.h"
#include "program.h"
#include "quiet_stdout.h"
#include "sample_runs.h"
#include "scratch_dir.h"

using namespace test_support;

namespace {

program_result cli(const scratch_dir& dir, std::vector<std::string> args) {
  args.insert(args.begin(), WZK_CLI);
  // The command's own leak check would end it with the sanitizer's status at
  // exit (cairo's font caches); leaks are the unit tests' business.
  return run_program(args, {dir.path().string(), {"ASAN_OPTIONS=detect_leaks=0"}});
}

class copy_database_command : public ::testing::Test {
protected:
  void SetUp() override {
    quiet_stdout quiet;
    station_database db(open_station_database(file));
    // A retired tool record and runs of several tools and devices, with
    // values of the same second, as a station's history has them.
    test_object retired = tool("I", "A", 1, 10, 50);
    retired.active = false;
    retired.equipment_number = "PM-17 retired";
    retired.save(db.get());
    for (int i = 0; i < 3; ++i) {
      measurement m;
      if (i == 1) fill_type_one_both_directions(m);
      else fill_type_two_clockwise(m);
      m.tt.serial_number += "-" + std::to_string(i);
      m.tp.save(db.get());
      m.to.save(db.get());
      m.tt.save(db.get());
      m.save(db.get());
      runs.push_back(m.id);
    }
  }

  scratch_dir dir{"wzk_copy_db"};
  std::string file = dir.file("kalvimo.db");
  pg_test_database server_db;
  std::vector<int> runs;
};

TEST_F(copy_database_command, history_reads_the_same_on_the_server) {
  const std::string source_before = read_file(file);
  const program_result copied = cli(dir, {"copy-database", "--from", file, "--to", server_db.setting()});
  ASSERT_EQ(copied.status, 0) << copied.err;
  EXPECT_EQ(copied.out,
            "test_person\t3\ntest_object\t4\ntorque_tester\t3\nmeasurement\t3\nmeasurement_item\t" +
                std::to_string(15 + 30 + 15) + "\n");
  EXPECT_EQ(read_file(file), source_before) << "the source was changed";
  EXPECT_EQ(copied.err.find(server_db.password()), std::string::npos);

  for (const std::vector<std::string>& listing :
       {std::vector<std::string>{"runs"}, {"tools"}, {"operators"}, {"torque-testers"}, {"due"}}) {
    std::vector<std::string> on_file = listing, on_server = listing;
    on_file.insert(on_file.end(), {"--db", file});
    on_server.insert(on_server.end(), {"--db", server_db.setting()});
    const program_result a = cli(dir, on_file), b = cli(dir, on_server);
    EXPECT_EQ(a.status, b.status) << listing[0];
    EXPECT_EQ(a.out, b.out) << listing[0];
    EXPECT_NE(a.out, "") << listing[0];
  }
  for (int run : {runs[0], runs[1]}) {
    const std::string id = std::to_string(run);
    const program_result a = cli(dir, {"report", "--run", id, "--db", file, "--out", "file" + id + ".pdf"});
    const program_result b =
        cli(dir, {"report", "--run", id, "--db", server_db.setting(), "--out", "server" + id + ".pdf"});
    EXPECT_EQ(a.status, b.status) << b.err;
    // The verdict after the certificate's line.
    EXPECT_EQ(a.out.substr(a.out.find('\n')), b.out.substr(b.out.find('\n')));
    for (int page = 1; page <= 5; ++page)
      EXPECT_EQ(page_text(dir.file("file" + id + ".pdf"), page), page_text(dir.file("server" + id + ".pdf"), page))
          << "run " << id << " page " << page;
  }

  // New records continue after the copied ids.
  const program_result added = cli(dir, {"add-operator", "--db", server_db.setting(), "--name", "Neu", "--supervisor",
                                         "Chef", "--uncertainty", "0.01"});
  ASSERT_EQ(added.status, 0) << added.err;
  EXPECT_EQ(added.out, "4\n");
}

TEST_F(copy_database_command, a_target_with_rows_is_refused_and_kept) {
  ASSERT_EQ(cli(dir, {"copy-database", "--from", file, "--to", server_db.setting()}).status, 0);
  const std::string runs_before = cli(dir, {"runs", "--db", server_db.setting()}).out;
  const program_result again = cli(dir, {"copy-database", "--from", file, "--to", server_db.setting()});
  EXPECT_EQ(again.status, 2);
  EXPECT_NE(again.err.find("already holds rows in table test_person; nothing was copied"), std::string::npos)
      << again.err;
  EXPECT_EQ(again.err.find(server_db.password()), std::string::npos);
  EXPECT_EQ(cli(dir, {"runs", "--db", server_db.setting()}).out, runs_before);

  // Back from the server into a new file works the same way.
  const program_result back = cli(dir, {"copy-database", "--from", server_db.setting(), "--to", "copy.db"});
  ASSERT_EQ(back.status, 0) << back.err;
  EXPECT_EQ(cli(dir, {"runs", "--db", "copy.db"}).out, runs_before);
}

}  // namespace
