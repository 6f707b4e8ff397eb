// The PostgreSQL backend against a server of its own (started from the
// installed packages in a scratch directory, as the tests start theirs):
//  1. eight stations (processes) saving 50 runs of 30 values each at once,
//     runs per second, against the same on one SQLite file;
//  2. wzk_cli runs and due over a history of N runs (default 100 000) on the
//     server, against one psql query returning the same rows (target: at
//     most twice its time).
// Usage: bench_server [RUNS]
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "copy_database.h"
#include "database_file.h"
#include "lab_history.h"
#include "program_log.h"
#include "records.h"

namespace fs = std::filesystem;

namespace {

const std::string server_script = WZK_SOURCE_DIR "/tests/common/pg_test_server.sh";

void run_shell(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

std::string read_password(const std::string& server) {
  std::string p;
  if (FILE* f = std::fopen((server + "/password").c_str(), "r")) {
    char buf[128];
    if (std::fgets(buf, sizeof buf, f)) p = buf;
    std::fclose(f);
  }
  while (!p.empty() && p.back() == '\n') p.pop_back();
  return p;
}

// One station: its own connection, `runs` runs of 30 values saved one after another.
int save_runs(const std::string& setting, int station, int runs) {
  station_database db(open_station_database(setting, 60000));
  test_person tp;
  tp.name = "Operator " + std::to_string(station);
  tp.uncertainty = 0.002;
  tp.save(db.get());
  int failed = 0;
  for (int r = 0; r < runs; ++r) {
    measurement m;
    m.tp = tp;
    m.to.id = 1;
    m.tt.id = 1;
    m.norm = "ISO6789";
    m.start_time = "2026-01-01 10:00:00";
    m.end_time = "2026-01-01 10:10:00";
    for (int i = 0; i < 30; ++i) m.add_measurement_item("2026-01-01 10:01:00", 20 + i, 20 + i * 1.001, 1.0);
    try {
      m.save(db.get());
    } catch (const std::exception&) {
      ++failed;
    }
  }
  return failed;
}

struct save_figures {
  double seconds;
  int failed;
};

// Eight processes at once; the database holds tool 1 and torque tester 1.
save_figures eight_stations_saving(const std::string& setting, int runs_each) {
  {
    station_database db(open_station_database(setting));
    test_object to;
    to.active = true;
    to.DIN_type = "II";
    to.DIN_class = "A";
    to.max_torque = 100;
    to.save(db.get());
    torque_tester tt;
    tt.serial_number = "SIM";
    tt.save(db.get());
  }
  const auto start = std::chrono::steady_clock::now();
  pid_t children[8];
  for (int s = 0; s < 8; ++s) {
    children[s] = fork();
    if (children[s] == 0) {
      std::freopen("/dev/null", "w", stdout);
      std::freopen("/dev/null", "w", stderr);
      int failed = 0;
      try {
        failed = save_runs(setting, s, runs_each);
      } catch (const std::exception&) {
        failed = runs_each;
      }
      _exit(failed > 250 ? 250 : failed);
    }
  }
  int failed = 0;
  for (pid_t child : children) {
    int status = 0;
    waitpid(child, &status, 0);
    failed += WIFEXITED(status) ? WEXITSTATUS(status) : runs_each;
  }
  return {seconds_since(start), failed};
}

// Seconds a psql query takes as a whole process, its rows written to a file.
double time_psql(const std::string& setting, const std::string& query, const std::string& out) {
  const auto start = std::chrono::steady_clock::now();
  run_shell("psql -X -A -t -q '" + setting + "' -c \"" + query + "\" > '" + out + "'");
  return seconds_since(start);
}

// The rows `runs` reads: every run with its values.
const char* const runs_query =
    "SELECT m.*, i.ts, i.nominal_value, i.indicated_value, i.rise_time FROM measurement m LEFT JOIN "
    "measurement_item i ON i.measurement = m.id ORDER BY m.id, i.ts, i.id";
// The rows `due` reads: the active tools with the values of their ISO 6789 runs.
const char* const due_query =
    "SELECT t.*, m.*, i.ts, i.nominal_value, i.indicated_value, i.rise_time FROM test_object t JOIN measurement m "
    "ON m.test_object_id = t.id AND m.norm IN ('ISO6789', 'ISO6789 with repeats') JOIN measurement_item i ON "
    "i.measurement = m.id WHERE t.active = 1 ORDER BY t.id, m.end_time DESC, m.id, i.ts, i.id";

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 100000;
  program_log::send_to(std::fopen("/dev/null", "w"));  // the records' trace lines
  std::string templ = (fs::temp_directory_path() / "wzk_bench_server_XXXXXX").string();
  if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  const std::string dir = templ, server = dir + "_pg";
  fs::create_directory(dir + "/logfiles");
  run_shell("sh '" + server_script + "' start '" + server + "'");
  const std::string base = "postgresql://wzk_test:" + read_password(server) + "@/";
  const std::string host = "?host=" + server + "/socket";
  run_shell("psql -X -q '" + base + "postgres" + host + "' -c 'CREATE DATABASE saves' -c 'CREATE DATABASE lab'");
  try {
    const save_figures pg = eight_stations_saving(base + "saves" + host, 50);
    const save_figures file = eight_stations_saving(dir + "/saves.db", 50);
    std::printf("eight stations, 50 runs of 30 values each, at once\n");
    std::printf("  PostgreSQL                    %.2f s  %.1f runs/s  %d saves failed\n", pg.seconds,
                400 / pg.seconds, pg.failed);
    std::printf("  one SQLite file               %.2f s  %.1f runs/s  %d saves failed\n", file.seconds,
                400 / file.seconds, file.failed);

    const std::string lab_file = dir + "/kalvimo.db", lab = base + "lab" + host;
    generate_lab_history(lab_file, runs, 500);
    const auto copy_start = std::chrono::steady_clock::now();
    {
      station_database from(open_station_database_read_only(lab_file));
      station_database to(open_station_database(lab));
      copy_database(from.get(), to.get());
    }
    std::printf("copy-database of %d runs       %.2f s\n", runs, seconds_since(copy_start));
    run_shell("psql -X -q '" + lab + "' -c 'ANALYZE'");
    const std::string cli = WZK_CLI;
    for (const auto& [command, query] : {std::pair<std::string, const char*>{"runs", runs_query}, {"due", due_query}}) {
      double best_cli = 1e9, best_psql = 1e9;
      for (int i = 0; i < 3; ++i) {
        best_psql = std::min(best_psql, time_psql(lab, query, dir + "/psql.txt"));
        best_cli = std::min(best_cli, time_cli_command(cli, command, dir, lab));
      }
      std::printf("%-5s over %d runs: wzk_cli %.3f s, psql %.3f s, ratio %.2f (target: 2 or less)\n",
                  command.c_str(), runs, best_cli, best_psql, best_cli / best_psql);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_server: %s\n", e.what());
  }
  run_shell("sh '" + server_script + "' stop '" + server + "'");
  fs::remove_all(dir);
  return 0;
}
