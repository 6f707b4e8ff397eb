// The torque curves of a stored two-direction ISO 6789 run of a type I tool
// (about 107 s of samples) beside a replay of the same raw torque log, both
// as whole wzk_cli runs, measured alternately. Reports both times and their
// ratio (curves / replay).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Sets up a scratch station once, then spawns the two commands in turn in every benchmark
// iteration and adds up their wall times separately. All commands share the station's directory,
// so the database, the simulated input and the raw log written during setup are found by relative
// names. Setup results are not checked one by one; an empty raw log name stands for a failed
// setup.
extern char** environ;

namespace {

const std::string cli = WZK_CLI;

// Runs wzk_cli with the arguments in dir, output discarded; returns its exit status.
int run_cli(const std::string& dir, std::vector<std::string> arguments) {
  // The program name goes in before any pointers are taken, because argv points into these strings
  // and an insertion would move them.
  arguments.insert(arguments.begin(), cli);
  std::vector<char*> argv;
  for (auto& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The directory change takes effect in the child before the program is loaded, so a relative
  // WZK_CLI would be looked up from dir.
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  const int rc = posix_spawn(&pid, cli.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal gives -1, as does a failed spawn, so callers need just one test
  // against 0.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A station with one calibrated run; returns its working directory and the run's raw log.
struct station {
  std::string dir, raw_log;
  station() {
    char tmpl[] = "/tmp/wzk_bench_curves_XXXXXX";
    dir = mkdtemp(tmpl);
    std::system(("mkdir -p " + dir + "/logfiles").c_str());
    run_cli(dir, {"add-operator", "--name", "E", "--supervisor", "M", "--uncertainty", "0.002"});
    // Fills a table this statement does not create, so it has to follow a command that has set up
    // the database.
    std::system(("sqlite3 " + dir + "/kalvimo.db \"INSERT INTO torque_tester (id, serial_number, model, "
                 "next_calibration_date, calibration_date, max_torque, resolution, uncertainty_of_measurement) "
                 "VALUES (1, 'SIM-1', 'WZK-300', '2099-01', '2024-01-01', 300, 0.01, 0.002);\"").c_str());
    run_cli(dir, {"add-tool", "--type", "IA", "--direction", "both", "--min", "10", "--max", "100", "--resolution",
                  "0.5", "--equipment", "E", "--serial", "S", "--manufacturer", "M", "--model", "X"});
    run_cli(dir, {"simulate", "--type", "IA", "--direction", "both", "--min", "10", "--max", "100", "--deviation",
                  "0.01,-0.02,0.005", "--noise", "0.05", "--out", "run.sim"});
    run_cli(dir, {"calibrate", "--tool", "1", "--operator", "1", "--procedure", "iso6789", "--temperature", "21",
                  "--humidity", "45", "--no-open", "--sim", "run.sim"});
    std::system(("cd " + dir + " && sqlite3 kalvimo.db 'SELECT raw_data_filename FROM measurement WHERE id = 1' > log.txt").c_str());
    // Reads up to the first white space; without a stored run 1 the name stays empty.
    std::ifstream(dir + "/log.txt") >> raw_log;
  }
  ~station() { std::system(("rm -rf " + dir).c_str()); }
};

double seconds_of(const std::string& dir, const std::vector<std::string>& arguments, bool& failed) {
  const auto t0 = std::chrono::steady_clock::now();
  // Accumulates with |=, so a later success cannot hide an earlier failure.
  failed |= run_cli(dir, arguments) != 0;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_CurvesBesideReplay(benchmark::State& state) {
  static station s;
  if (s.raw_log.empty()) {
    state.SkipWithError("the run could not be calibrated");
    return;
  }
  double curves_s = 0, replay_s = 0;
  bool failed = false;
  for (auto _ : state) {
    curves_s += seconds_of(s.dir, {"curves", "--run", "1", "--out", "curves.pdf"}, failed);
    replay_s += seconds_of(s.dir, {"replay", "--db", "kalvimo.db", "--tool", "1", "--sim", s.raw_log}, failed);
  }
  if (failed) state.SkipWithError("a command failed");
  const double n = double(state.iterations());
  state.counters["curves_ms"] = 1000 * curves_s / n;
  state.counters["replay_ms"] = 1000 * replay_s / n;
  // Both sums cover the same number of iterations, so they divide directly: 3 s of curves over 2 s
  // of replay gives 1.5.
  state.counters["ratio"] = curves_s / replay_s;
}
BENCHMARK(BM_CurvesBesideReplay)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
