// The due list (wzk_cli due, and the window's "fällig" in its own process)
// and a tool's history over a lab's ten years (100 000 runs of
// 5 000 tools, every tenth tool edited once, so its older runs belong to its
// retired record) beside the one SQL query that returns each active tool's
// last ISO 6789 run. Prints the best of three of each and their ratios; the
// target is 3 or less.
//   bench_due [RUNS] [TOOLS]
#include <sqlite3.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>

#include "lab_history.h"
#include "tool_history.h"
#include "sqlite_connection.h"

namespace fs = std::filesystem;

namespace {

// Every tenth tool was edited in the middle of the history: its record up
// to then is retired under its number with the retirement note, and the
// runs before the edit refer to it.
void edit_every_tenth_tool(const std::string& file, int tools) {
  db_connection* db = open_station_database(file);
  const std::string offset = std::to_string(tools);
  exec(db,
       "BEGIN;"
       "INSERT INTO test_object SELECT id + " + offset + ", 0, equipment_number || '(deleted on 2016-06-15 08:00:00)',"
       " serial_number, manufacturer, model, DIN_type, DIN_class, dir_of_rotation, lever_length, min_torque,"
       " max_torque, resolution, attachments, accuracy, peak_trigger2_factor FROM test_object WHERE id % 10 = 0;"
       "UPDATE measurement SET test_object_id = test_object_id + " + offset +
       " WHERE test_object_id % 10 = 0 AND end_time < '2016-06-15';"
       "COMMIT;");
  close_station_database(db);
}

double thread_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double time_last_run_query(const std::string& file, long long& rows, double& cpu) {
  db_connection* db = open_station_database_read_only(file);
  const auto start = std::chrono::steady_clock::now();
  const double cpu_start = thread_cpu_seconds();
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(static_cast<sqlite_connection*>(db)->handle(),
                     "SELECT m.test_object_id, m.id, max(m.end_time) FROM measurement m JOIN test_object t ON "
                     "t.id = m.test_object_id WHERE t.active = 1 AND m.norm IN ('ISO6789', 'ISO6789 with repeats') "
                     "GROUP BY m.test_object_id",
                     -1, &st, nullptr);
  rows = 0;
  while (sqlite3_step(st) == SQLITE_ROW) ++rows;
  sqlite3_finalize(st);
  const double t = seconds_since(start);
  cpu = thread_cpu_seconds() - cpu_start;
  close_station_database(db);
  return t;
}

// The window's "fällig": the list of the tools due within 30 days, in the
// window's process on its own (read-write) connection.
double time_due_in_window(const std::string& file, std::size_t& listed) {
  db_connection* db = open_station_database(file);
  due_list_request request;
  request.within_days = 30;
  request.today = local_today();
  const auto start = std::chrono::steady_clock::now();
  listed = due_tools(db, request).size();
  const double t = seconds_since(start);
  close_station_database(db);
  return t;
}

// The history of an edited tool, as the window reads it.
double time_history(const std::string& file, int tool, std::size_t& runs) {
  db_connection* db = open_station_database_read_only(file);
  const auto start = std::chrono::steady_clock::now();
  runs = tool_history(db, tool).size();
  const double t = seconds_since(start);
  close_station_database(db);
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int tools = argc > 2 ? std::atoi(argv[2]) : 5000;
  const std::string cli = WZK_CLI;
  std::string templ = (fs::temp_directory_path() / "wzk_bench_due_XXXXXX").string();
  if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  const std::string dir = templ, file = dir + "/kalvimo.db";
  fs::create_directory(dir + "/logfiles");
  generate_lab_history(file, runs, tools);
  edit_every_tenth_tool(file, tools);

  double best_query = 1e9, best_due = 1e9, best_window = 1e9, best_history = 1e9, cpu_query = 1e9, cpu_due = 1e9;
  long long rows = 0;
  std::size_t history_runs = 0, window_rows = 0;
  for (int i = 0; i < 3; ++i) {
    double cpu = 0;
    best_query = std::min(best_query, time_last_run_query(file, rows, cpu));
    cpu_query = std::min(cpu_query, cpu);
    best_due = std::min(best_due, time_cli_command(cli, "due", dir, file, &cpu));
    cpu_due = std::min(cpu_due, cpu);
    best_window = std::min(best_window, time_due_in_window(file, window_rows));
    best_history = std::min(best_history, time_history(file, 10, history_runs));
  }
  std::printf("stored runs, tools                %d, %d (every tenth edited once)\n", runs, tools);
  std::printf("SELECT last ISO run of each tool  %.3f s (%lld rows)\n", best_query, rows);
  std::printf("wzk_cli due                       %.3f s, ratio %.2f (target: 3 or less)\n", best_due,
              best_due / best_query);
  std::printf("processor time: query %.3f s, wzk_cli due %.3f s, ratio %.2f\n", cpu_query, cpu_due,
              cpu_due / cpu_query);
  std::printf("the window's \"fällig\"             %.3f s (%zu tools), ratio %.2f (target: 3 or less)\n", best_window,
              window_rows, best_window / best_query);
  std::printf("history of tool 10               %.3f s (%zu runs), ratio %.2f (target: 3 or less)\n", best_history,
              history_runs, best_history / best_query);
  if (!std::getenv("WZK_BENCH_KEEP")) fs::remove_all(dir); else std::printf("kept %s\n", dir.c_str());
  return 0;
}
