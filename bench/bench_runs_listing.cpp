// wzk_cli runs over a lab's ten years (100 000 stored runs, 1.3 million
// measured values) beside a single SELECT of the same rows, the runs joined
// with their values, through the SQLite library in this process. Prints
// the best of three of each and their ratio; the target is 2 or less.
//   bench_runs_listing [RUNS]
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>

#include "database_file.h"
#include "lab_history.h"
#include "sqlite_connection.h"

namespace fs = std::filesystem;

namespace {

// The same rows as the listing reads, every column taken, in one statement.
double time_select(const std::string& file, long long& rows) {
  db_connection* db = open_station_database_read_only(file);
  const auto start = std::chrono::steady_clock::now();
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(static_cast<sqlite_connection*>(db)->handle(),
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

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 100000;
  const std::string cli = WZK_CLI;
  std::string templ = (fs::temp_directory_path() / "wzk_bench_runs_XXXXXX").string();
  if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  const std::string dir = templ, file = dir + "/kalvimo.db";
  fs::create_directory(dir + "/logfiles");  // the program log, as a station has it
  generate_lab_history(file, runs, 500);

  double best_select = 1e9, best_runs = 1e9;
  long long rows = 0;
  for (int i = 0; i < 3; ++i) {
    best_select = std::min(best_select, time_select(file, rows));
    best_runs = std::min(best_runs, time_cli_command(cli, "runs", dir, file));
  }
  std::printf("stored runs                     %d (%lld values)\n", runs, rows);
  std::printf("SELECT runs JOIN values         %.3f s\n", best_select);
  std::printf("wzk_cli runs                    %.3f s\n", best_runs);
  std::printf("ratio                           %.2f (target: 2 or less)\n", best_runs / best_select);
  fs::remove_all(dir);
  return 0;
}
