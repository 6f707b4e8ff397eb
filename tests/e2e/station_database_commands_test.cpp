// The commands that change rows of a station that exists (retire-tool,
// import-recovery) on either backend: they find the station's own database
// when none is named, and never create tables in another program's database.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include "lab_on_setting.h"
#include "database_file.h"
#include "pg_test_server.h"
#include "records.h"
#include "run_completion.h"
#include "run_recovery.h"

namespace {

class station_database_commands : public lab_on_setting {
protected:
  // Whether the database holds a table of that name, asked as another
  // program would (the station's own opening would refuse a foreign one).
  bool has_table(const std::string& table) {
    if (GetParam() == db_backend::sqlite)
      return sql("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = '" + table + "';", "lab.db") ==
             "1\n";
    PGconn* c = PQconnectdb(setting.c_str());
    PGresult* r = PQexec(c, ("SELECT count(*) FROM information_schema.tables WHERE table_schema = current_schema() "
                             "AND table_name = '" + table + "'").c_str());
    const bool found = PQresultStatus(r) == PGRES_TUPLES_OK && std::string(PQgetvalue(r, 0, 0)) == "1";
    EXPECT_EQ(PQresultStatus(r), PGRES_TUPLES_OK) << PQerrorMessage(c);
    PQclear(r);
    PQfinish(c);
    return found;
  }
};

// Another program's database: one table of its own, none of the station's.
TEST_P(station_database_commands, commands_that_change_rows_leave_a_foreign_database_as_it_is) {
  if (GetParam() == db_backend::postgresql) {
    ASSERT_TRUE(server_db->admin("CREATE TABLE lab_items (id integer PRIMARY KEY, name text)"));
  } else {
    ASSERT_EQ(sh("sqlite3 lab.db 'CREATE TABLE lab_items (id INTEGER PRIMARY KEY, name TEXT);'").status, 0);
  }
  std::ofstream(dir + "/run.unsaved-run") << "# wzk run recovery 1\n";
  std::ofstream(dir + "/run.sim") << "0 0\n";
  for (const std::string& command :
       {"retire-tool --db '" + setting + "' 1", "import-recovery --db '" + setting + "' run.unsaved-run",
        "calibrate --db '" + setting + "' --tool 1 --operator 1 --procedure quick --nominal 30 --temperature 21 "
        "--humidity 45 --sim run.sim --no-open"}) {
    SCOPED_TRACE(command);
    const program_result r = wzk_cli(command);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("test_person is missing"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(test_support::pg_test_password()), std::string::npos);
    for (const char* table : {"test_person", "test_object", "torque_tester", "measurement", "measurement_item"})
      EXPECT_FALSE(has_table(table)) << table;
    EXPECT_TRUE(has_table("lab_items"));
  }
}

// A station moved to a server keeps its runs there: a recovery file is
// imported into the database its wzk_gui.conf names, not into a file that
// happens to be beside it.
TEST_P(station_database_commands, import_recovery_stores_into_the_stations_configured_database) {
  ASSERT_EQ(wzk_cli("add-operator --db '" + setting + "' --name Erika --supervisor Max --uncertainty 0.002").status, 0);
  ASSERT_EQ(wzk_cli("add-tool --db '" + setting + "' --type IIA --direction cw --min 10 --max 50 --resolution 0.1 "
                    "--equipment PM-1 --serial S-1 --manufacturer Demo --model X")
                .status,
            0);
  measurement run;
  calibrate_first_run(5, run);
  {
    station_database db(open_station_database(setting));
    ASSERT_TRUE(db->exec("DELETE FROM measurement_item")) << db->error_message();
    ASSERT_TRUE(db->exec("DELETE FROM measurement")) << db->error_message();
  }
  ASSERT_EQ(sh("mkdir -p station/logfiles").status, 0);
  write_run_recovery(run, dir + "/station/logfiles/run.unsaved-run");
  // The old file of the station stays beside it, as copy-database leaves it.
  ASSERT_EQ(sh("cp lab.db station/kalvimo.db 2>/dev/null; true").status, 0);
  std::ofstream(dir + "/station/wzk_gui.conf") << "database = \"" << setting << "\"\n";

  const program_result r = wzk_cli("--station station import-recovery station/logfiles/run.unsaved-run");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out, "");
  station_database db(open_station_database_read_only(setting));
  std::unique_ptr<db_statement> st = db->prepare("SELECT count(*) FROM measurement_item");
  ASSERT_TRUE(st && st->step() == db_row);
  EXPECT_EQ(st->column_int(0), static_cast<long long>(run.measurement_items.size()));
  EXPECT_FALSE(std::filesystem::exists(dir + "/station/kalvimo.db") &&
               sql("SELECT count(*) FROM measurement;", "station/kalvimo.db") != "0\n");
}

INSTANTIATE_TEST_SUITE_P(backends, station_database_commands,
                         ::testing::Values(db_backend::sqlite, db_backend::postgresql), backend_name);

// The instruction a run's recovery file comes with stores it where the
// station stores its runs, and can be pasted into a shell as it is.
TEST(recovery_instruction, names_the_database_unless_it_is_the_default) {
  const struct {
    const char* file;
    const char* database;
    const char* arguments;
  } cases[] = {
      {"./logfiles/a.unsaved-run", "kalvimo.db", "./logfiles/a.unsaved-run"},
      {"./logfiles/a.unsaved-run", "", "./logfiles/a.unsaved-run"},
      {"./logfiles/a.unsaved-run", "lab.db", "--db lab.db ./logfiles/a.unsaved-run"},
      {"/data/my runs/a.unsaved-run", "/data/it's.db", "--db '/data/it'\\''s.db' '/data/my runs/a.unsaved-run'"},
      {"a.unsaved-run", "postgresql://station:Top50%25Secret@db.example.com/lab",
       "--db 'postgresql://station:****@db.example.com/lab' a.unsaved-run"},
      {"a.unsaved-run", "service=lab", "--db service=lab a.unsaved-run"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(import_recovery_arguments(c.file, c.database), c.arguments) << c.database;
}

}  // namespace
