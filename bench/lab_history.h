// A lab's history for the benchmarks: a station database with many tools,
// operators, two torque testers and many complete runs with their values.
#pragma once

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <stdexcept>
#include <string>

#include "database_file.h"

inline void exec(db_connection* db, const std::string& sql) {
  if (!db->exec(sql)) throw std::runtime_error(db->error_message());
}

// `tools` tools of five families (type I beam wrench, type II click wrench in
// both directions, "IIC" judged on the series mean, "IIB" fixed trigger,
// a screwdriver for quick checks), 20 operators, two torque testers; every
// run complete with deviations up to 5 % and a few clicks too fast. With
// `click_wrenches_only` every run is an ISO 6789 run of one of the click
// wrenches in both directions, 30 values each.
inline void generate_lab_history(const std::string& file, int runs, int tools, bool click_wrenches_only = false) {
  db_connection* db = open_station_database(file);
  const std::string n = std::to_string(runs);
  const std::string norm =
      click_wrenches_only ? "'ISO6789'"
                          : "CASE (i-1)%5 WHEN 4 THEN 'quick-check' WHEN 2 THEN 'ISO6789 with repeats' ELSE 'ISO6789' END";
  const std::string tool = click_wrenches_only ? "2 + 5 * ((i-1)%" + std::to_string(tools / 5) + ")"
                                               : "1 + (i-1)%" + std::to_string(tools);
  exec(db,
       "BEGIN;"
       "INSERT INTO torque_tester VALUES (1,'SIM-0001','Vantrel','WZK-300','2027-06-30','2026-06-30','DKD',300,0.01,"
       "0.002), (2,'SIM-0002','Vantrel','WZK-50','2027-06-30','2026-06-30','DKD',50,0.001,0.002);"
       "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM c WHERE i<20) "
       "INSERT INTO test_person SELECT i, 'Operator '||i, 'Supervisor', 0.002 FROM c;"
       "WITH RECURSIVE c(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM c WHERE i<" + std::to_string(tools - 1) + ") "
       "INSERT INTO test_object SELECT i+1, 1, 'PM-'||i, 'S-'||i, 'Maker', 'Model '||i,"
       " CASE i%5 WHEN 0 THEN 'I' WHEN 4 THEN 'I' ELSE 'II' END,"
       " CASE i%5 WHEN 0 THEN 'A' WHEN 1 THEN 'A' WHEN 2 THEN 'C' WHEN 3 THEN 'B' ELSE 'D' END,"
       " CASE i%5 WHEN 1 THEN 0 ELSE 1 END, 0.3,"
       " CASE i%5 WHEN 0 THEN 10 WHEN 1 THEN 12 WHEN 2 THEN 20 WHEN 3 THEN 25 ELSE 10 END,"
       " CASE i%5 WHEN 0 THEN 100 WHEN 1 THEN 60 WHEN 2 THEN 100 WHEN 3 THEN 25 ELSE 60 END, 0.5, '', 0, 0 FROM c;"
       "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM c WHERE i<" + n + ") "
       "INSERT INTO measurement SELECT i, " + norm + ", 1 + i%20, " + tool + ", 1 + i%2,"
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

inline double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

extern char** environ;

// Seconds `wzk_cli COMMAND --db FILE` takes as a whole process, started in
// dir with its listing written to dir/COMMAND.txt (the terminal is not timed).
inline double time_cli_command(const std::string& cli, const std::string& command, const std::string& dir,
                               const std::string& file, double* cpu_seconds = nullptr) {
  const std::string out = dir + "/" + command + ".txt";
  const std::string script =
      "cd '" + dir + "' && exec '" + cli + "' " + command + " --db '" + file + "' > '" + out + "'";
  const char* argv[] = {"/bin/sh", "-c", script.c_str(), nullptr};
  const auto start = std::chrono::steady_clock::now();
  pid_t pid;
  if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
    throw std::runtime_error("cannot start " + cli);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  const double t = seconds_since(start);
  // The processor time tells apart what the command costs from what a busy
  // machine makes it wait.
  if (cpu_seconds)
    *cpu_seconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("wzk_cli " + command + " failed");
  return t;
}
