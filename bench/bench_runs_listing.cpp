// wzk_cli runs over a lab's ten years (100 000 stored runs, 1.3 million
// measured values) beside a single SELECT of the same rows, the runs joined
// with their values, through the SQLite library in this process. Prints
// the best of three of each and their ratio; the target is 2 or less.
//   bench_runs_listing [RUNS]
#include <spawn.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>

#include "database_file.h"

extern char** environ;
namespace fs = std::filesystem;

namespace {

void exec(sqlite3* db, const std::string& sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    const std::string what = err ? err : "?";
    sqlite3_free(err);
    throw std::runtime_error(what);
  }
}

// 500 tools of five families (type I beam wrench, type II click wrench in
// both directions, "IIC" judged on the series mean, "IIB" fixed trigger,
// a screwdriver for quick checks), 20 operators, two torque testers; every
// run complete with deviations up to 5 % and a few clicks too fast.
void generate(const std::string& file, int runs) {
  sqlite3* db = open_station_database(file);
  const std::string n = std::to_string(runs);
  exec(db,
       "BEGIN;"
       "INSERT INTO torque_tester VALUES (1,'SIM-0001','Vantrel','WZK-300','2027-06-30','2026-06-30','DKD',300,0.01,"
       "0.002), (2,'SIM-0002','Vantrel','WZK-50','2027-06-30','2026-06-30','DKD',50,0.001,0.002);"
       "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM c WHERE i<20) "
       "INSERT INTO test_person SELECT i, 'Operator '||i, 'Supervisor', 0.002 FROM c;"
       "WITH RECURSIVE c(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM c WHERE i<499) "
       "INSERT INTO test_object SELECT i+1, 1, 'PM-'||i, 'S-'||i, 'Maker', 'Model '||i,"
       " CASE i%5 WHEN 0 THEN 'I' WHEN 4 THEN 'I' ELSE 'II' END,"
       " CASE i%5 WHEN 0 THEN 'A' WHEN 1 THEN 'A' WHEN 2 THEN 'C' WHEN 3 THEN 'B' ELSE 'D' END,"
       " CASE i%5 WHEN 1 THEN 0 ELSE 1 END, 0.3,"
       " CASE i%5 WHEN 0 THEN 10 WHEN 1 THEN 12 WHEN 2 THEN 20 WHEN 3 THEN 25 ELSE 10 END,"
       " CASE i%5 WHEN 0 THEN 100 WHEN 1 THEN 60 WHEN 2 THEN 100 WHEN 3 THEN 25 ELSE 60 END, 0.5, '', 0, 0 FROM c;"
       "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM c WHERE i<" + n + ") "
       "INSERT INTO measurement SELECT i,"
       " CASE (i-1)%5 WHEN 4 THEN 'quick-check' WHEN 2 THEN 'ISO6789 with repeats' ELSE 'ISO6789' END,"
       " 1 + i%20, 1 + (i-1)%500, 1 + i%2,"
       " printf('2016-%02d-%02d %02d:%02d:00', 1 + i%12, 1 + i%28, i%24, i%60),"
       " printf('2016-%02d-%02d %02d:%02d:30', 1 + i%12, 1 + i%28, i%24, i%60),"
       " printf('./logfiles/run_%06d.log', i), 21.5, 45 FROM c;"
       "CREATE TEMP TABLE plan(family INTEGER, k INTEGER, nominal REAL, rise REAL);"
       "WITH RECURSIVE c(k) AS (SELECT 0 UNION ALL SELECT k+1 FROM c WHERE k<29) INSERT INTO plan"
       " SELECT 0, k, CASE k/5 WHEN 0 THEN 0.2*100 WHEN 1 THEN 0.6*100 ELSE 100 END, -1 FROM c WHERE k<15"
       " UNION ALL SELECT 1, k, CASE k/5 WHEN 0 THEN 0.2*60 WHEN 1 THEN 0.6*60 WHEN 2 THEN 60 WHEN 3 THEN 0.2*-60"
       "  WHEN 4 THEN 0.6*-60 ELSE -60 END, 1.0 FROM c"
       " UNION ALL SELECT 2, k, 20, 1.2 FROM c WHERE k<10"
       " UNION ALL SELECT 3, k, 25, 0.9 FROM c WHERE k<5"
       " UNION ALL SELECT 4, k, 40, -1 FROM c WHERE k<5;"
       "INSERT INTO measurement_item (ts, measurement, nominal_value, indicated_value, rise_time)"
       " SELECT m.start_time, m.id, p.nominal, p.nominal * (1 + ((m.id * 7 + p.k * 13) % 101 - 50) / 1000.0),"
       "  CASE WHEN p.rise < 0 THEN -1 WHEN (m.id + p.k) % 97 = 0 THEN 0.3 ELSE p.rise END"
       " FROM measurement m JOIN plan p ON p.family = (m.test_object_id - 1) % 5 ORDER BY m.id, p.k;"
       "COMMIT;");
  close_station_database(db);
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The same rows as the listing reads, every column taken, in one statement.
double time_select(const std::string& file, long long& rows) {
  sqlite3* db = open_station_database_read_only(file);
  const auto start = std::chrono::steady_clock::now();
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db,
                     "SELECT m.id, m.norm, m.test_person_id, m.test_object_id, m.torque_tester_id, m.start_time, "
                     "m.end_time, i.ts, i.nominal_value, i.indicated_value, i.rise_time FROM measurement m "
                     "JOIN measurement_item i ON i.measurement = m.id ORDER BY m.id, i.ts, i.id",
                     -1, &st, nullptr);
  rows = 0;
  double sink = 0;
  while (sqlite3_step(st) == SQLITE_ROW) {
    ++rows;
    sink += sqlite3_column_int(st, 0) + sqlite3_column_bytes(st, 1) + sqlite3_column_int(st, 2) +
            sqlite3_column_int(st, 3) + sqlite3_column_int(st, 4) + sqlite3_column_bytes(st, 5) +
            sqlite3_column_bytes(st, 6) + sqlite3_column_bytes(st, 7) + sqlite3_column_double(st, 8) +
            sqlite3_column_double(st, 9) + sqlite3_column_double(st, 10);
  }
  sqlite3_finalize(st);
  const double t = seconds_since(start);
  close_station_database(db);
  if (sink == 0) std::cerr << "nothing read\n";
  return t;
}

// wzk_cli runs, its listing written to a file (the terminal is not timed).
double time_runs_command(const std::string& cli, const std::string& dir, const std::string& file) {
  const std::string out = dir + "/runs.txt";
  const std::string script = "cd '" + dir + "' && exec '" + cli + "' runs --db '" + file + "' > '" + out + "'";
  const char* argv[] = {"/bin/sh", "-c", script.c_str(), nullptr};
  const auto start = std::chrono::steady_clock::now();
  pid_t pid;
  if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
    throw std::runtime_error("cannot start " + cli);
  int status = 0;
  waitpid(pid, &status, 0);
  const double t = seconds_since(start);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("wzk_cli runs failed");
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 100000;
  const std::string cli = WZK_CLI;
  std::string templ = (fs::temp_directory_path() / "wzk_bench_runs_XXXXXX").string();
  if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  const std::string dir = templ, file = dir + "/kalvimo.db";
  fs::create_directory(dir + "/logfiles");  // the program log, as a station has it
  generate(file, runs);

  double best_select = 1e9, best_runs = 1e9;
  long long rows = 0;
  for (int i = 0; i < 3; ++i) {
    best_select = std::min(best_select, time_select(file, rows));
    best_runs = std::min(best_runs, time_runs_command(cli, dir, file));
  }
  std::printf("stored runs                     %d (%lld values)\n", runs, rows);
  std::printf("SELECT runs JOIN values         %.3f s\n", best_select);
  std::printf("wzk_cli runs                    %.3f s\n", best_runs);
  std::printf("ratio                           %.2f (target: 2 or less)\n", best_runs / best_select);
  fs::remove_all(dir);
  return 0;
}
