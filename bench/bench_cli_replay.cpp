// A whole `wzk_cli replay` of the demo input (a two-direction ISO 6789 run
// of a type I tool) under an English locale with the station's catalogues,
// side by side with the floor: a process that merely reads the input's
// lines. Reports both times and their ratio; the replay's start and its
// translated texts are part of what it measures.
#include <benchmark/benchmark.h>

#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>

#include "spawn_in.h"

namespace {

namespace fs = std::filesystem;

const std::string demo_input = WZK_SOURCE_DIR "/demo/demo_IA_10-100Nm.sim";

// A working directory with the station's catalogues in po/, as a station has.
const fs::path& station_dir() {
  static fs::path dir;
  if (dir.empty()) {
    char name[] = "/tmp/wzk_bench_cli_replay_XXXXXX";
    if (!mkdtemp(name)) throw std::runtime_error("cannot create a scratch directory");
    dir = name;
    fs::copy(fs::path(WZK_BINARY_DIR) / "po", dir / "po", fs::copy_options::recursive);
  }
  return dir;
}

// Runs the program to its end; its wall time in seconds.
double timed_run(const std::vector<std::string>& args) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = bench::spawn_in(station_dir(), args);
  int status = 0;
  waitpid(pid, &status, 0);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error(args[0] + " failed (see " + (station_dir() / "stderr").string() + ")");
  return seconds;
}

void BM_WholeProcessReplayAgainstReadingTheLines(benchmark::State& state) {
  setenv("LANG", "en_US.UTF-8", 1);
  setenv("LC_ALL", "en_US.UTF-8", 1);
  const std::vector<std::string> replay = {WZK_CLI, "replay", "--type", "IA", "--direction", "both", "--min", "10",
                                           "--max", "100", "--sim", demo_input};
  const std::vector<std::string> floor = {LINE_READER, demo_input};
  double replay_s = 0, floor_s = 0;
  long runs = 0;
  try {
    for (auto _ : state) {
      // Taken in turns, so that a busy machine weighs on both alike.
      floor_s += timed_run(floor);
      replay_s += timed_run(replay);
      ++runs;
    }
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  state.counters["replay_ms"] = replay_s / runs * 1000;
  state.counters["read_lines_ms"] = floor_s / runs * 1000;
  state.counters["ratio"] = replay_s / floor_s;
}
BENCHMARK(BM_WholeProcessReplayAgainstReadingTheLines)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
