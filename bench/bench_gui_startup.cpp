// Start-up of wzk_gui under Xvfb, side by side with a minimal FLTK program
// that opens one empty window of the same size: the time from starting the
// program to its first complete paint, and its resident memory once it is
// idle after start-up. Target: at most twice the minimal program's figures.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "../tests/ui/ui_station.h"
// Last: Xlib defines macros (None, Status) that other headers use as names.
#include "x11_window.h"

extern char** environ;

namespace {

using bench_x11::server;

// The top-level window whose title is this text, or 0.
Window find_window(Display* d, Window w, const std::string& title) {
  return bench_x11::find_window(d, w, title, false);
}

using bench_x11::pixel;

long resident_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

struct program {
  std::vector<std::string> argv;
  std::string dir;
  std::string title;
  int x, y;       // a pixel that the first complete paint sets ...
  long painted;   // ... to this colour
};

// One start: seconds to the first complete paint; the memory goes to rss.
double start_once(const program& p, long& rss) {
  Display* d = XOpenDisplay(server().display().c_str());
  for (int i = 0; i < 50 && !d; ++i) {  // a server just started may still be settling
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    d = XOpenDisplay(server().display().c_str());
  }
  if (!d) throw std::runtime_error("no display " + server().display());
  std::vector<char*> argv;
  std::vector<std::string> args = p.argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const std::string here = std::filesystem::current_path();
  std::filesystem::current_path(p.dir);
  const auto t0 = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  std::filesystem::current_path(here);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " + p.argv[0]);
  double seconds = -1;
  Window w = 0;
  for (int i = 0; i < 20000 && seconds < 0; ++i) {
    if (!w) w = find_window(d, DefaultRootWindow(d), p.title);
    if (w && pixel(d, w, p.x, p.y) == p.painted)
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    else
      std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // idle after start-up
  rss = resident_kib(pid);
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  XCloseDisplay(d);
  if (seconds < 0) throw std::runtime_error("no paint of " + p.argv[0]);
  return seconds;
}

void run(benchmark::State& state, const program& p) {
  long rss = 0, rss_max = 0;
  for (auto _ : state) {
    try {
      state.SetIterationTime(start_once(p, rss));
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      break;
    }
    rss_max = std::max(rss_max, rss);
  }
  state.counters["rss_KiB"] = static_cast<double>(rss_max);
}

void BM_wzk_gui_start(benchmark::State& state) {
  ui_station station;
  // The white inside of the picture box of the tool panel.
  run(state, {{WZK_GUI, "1", station.path("run.sim")}, station.dir.string(),
              "Kalvimo V1.04.002 Vantrel GmbH & Co. KG, Werkstraße 12, 12345 Musterstadt, kalibrierung@example.com",
              30, 410, 0xffffff});
}

void BM_minimal_fltk_start(benchmark::State& state) {
  // FL_BACKGROUND_COLOR fills the empty window.
  run(state, {{MINIMAL_FLTK_WINDOW}, "/tmp", "minimal", 600, 380, 0xc0c0c0});
}

}  // namespace

BENCHMARK(BM_minimal_fltk_start)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_wzk_gui_start)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_MAIN();
