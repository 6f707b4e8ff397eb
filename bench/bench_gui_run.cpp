// wzk_gui during a live run on a simulation input under Xvfb: the dial and
// the table redrawn at the 10 ms cycle. Measured from the click on Start to
// the result banner: the CPU the program takes, as a share of one core, and
// the pacing of the input, the seconds of input it read (900 records a
// second) over the wall-clock seconds from Start to the end of the intake.
// Targets: at most 10 % of one core; pacing within 2 % of 1.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../tests/common/shell_output.h"
#include "../tests/ui/ui_station.h"
// Last: Xlib defines macros (None, Status) that other headers use as names.
#include "x11_window.h"

extern char** environ;

namespace {

using bench_x11::server;

// The top-level window whose title starts with this text, or 0.
Window find_window(Display* d, Window w, const std::string& title) {
  return bench_x11::find_window(d, w, title, true);
}

using bench_x11::pixel;

// User plus system CPU time of the process in clock ticks; -1 once it is gone.
long cpu_ticks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = all.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(all.substr(close + 2));
  std::string field;
  // After the name: state is field 3; utime and stime are fields 14 and 15.
  for (int i = 3; i < 14; ++i) fields >> field;
  long utime = 0, stime = 0;
  fields >> utime >> stime;
  return fields ? utime + stime : -1;
}

// Records the run read: the data lines of its raw torque logs.
long records_read(const std::filesystem::path& logfiles) {
  static const std::regex record(R"(^-?[0-9.eE+-]+\t[01]$)");
  long n = 0;
  for (const auto& entry : std::filesystem::directory_iterator(logfiles)) {
    if (entry.path().filename() == "wzk_gui.log") continue;
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);) n += std::regex_match(line, record);
  }
  return n;
}

long lines_of(const std::string& file) {
  std::ifstream in(file);
  long n = 0;
  for (std::string line; std::getline(in, line);) ++n;
  return n;
}

// Colours of the result banner and a pixel of it beside its label.
constexpr long green = 0x00ff00, yellow = 0xffff00, red = 0xff0000;
constexpr int banner_x = 800, banner_y = 740;

struct run_figures {
  double wall_seconds;    // Start to the banner
  double intake_seconds;  // Start to the end of the input's intake
  double cpu_seconds;
  long records, input_records;
  long banner;
};

run_figures run_once() {
  ui_station station;
  station.sql("UPDATE test_object SET dir_of_rotation = 1 WHERE id = 1;");
  const std::string sim = station.path("iso.sim");
  const std::string simulate = std::string(WZK_CLI) +
                               " simulate --type IA --direction cw --min 10 --max 100 --procedure iso6789 --out '" +
                               sim + "' 2>&1";
  const std::string complaint = shell(simulate);
  if (!complaint.empty()) throw std::runtime_error("wzk_cli simulate: " + complaint);

  Display* d = bench_x11::open_display();

  const pid_t pid = bench_x11::spawn_in(station.dir, {WZK_GUI, "1", sim});
  auto end_program = [&] {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    XCloseDisplay(d);
  };

  Window w = 0;
  for (int i = 0; i < 200 && !w; ++i) {
    w = find_window(d, DefaultRootWindow(d), "Kalvimo");
    if (!w) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!w) {
    end_program();
    throw std::runtime_error("no window: " + station.read("stderr"));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the first paint

  // The ambient values, the ISO 6789 procedure, Start: at the window's coordinates.
  const std::string win = std::to_string(w);
  auto click = [&](int x, int y) {
    shell("xdotool mousemove --window " + win + " " + std::to_string(x) + " " + std::to_string(y) + " click 1");
  };
  auto type_into = [&](int x, int y, const std::string& text) {
    click(x, y);
    shell("xdotool windowfocus --sync " + win + " key --clearmodifiers ctrl+a");
    shell("xdotool type --delay 30 '" + text + "'");
  };
  type_into(715, 56, "20");
  type_into(715, 91, "50");
  click(793, 167);

  const long ticks_before = cpu_ticks(pid);
  const auto t0 = std::chrono::steady_clock::now();
  click(840, 210);
  // Until the banner shows a verdict, or the program ends; a sample every 50 ms.
  // The intake ends where the program reports the sequencer stopped: what
  // follows (storing the run, the certificate) is not paced by the input.
  std::ifstream out(station.path("stdout"));
  std::string said;
  long banner = -1, ticks = ticks_before;
  auto t1 = t0, intake_end = t0;
  bool intake_ended = false;
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const long now = cpu_ticks(pid);
    t1 = std::chrono::steady_clock::now();
    if (!intake_ended) {
      out.clear();
      said.append(std::istreambuf_iterator<char>(out), std::istreambuf_iterator<char>());
      if (said.find("wzk::stop_sequencer") != std::string::npos) {
        intake_ended = true;
        intake_end = t1;
      }
    }
    if (now < 0) break;
    ticks = now;
    banner = pixel(d, w, banner_x, banner_y);
    if (banner == green || banner == yellow || banner == red) break;
    if (std::chrono::duration<double>(t1 - t0).count() > 600) break;
  }
  end_program();
  const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  if (!intake_ended) intake_end = t1;
  return {std::chrono::duration<double>(t1 - t0).count(), std::chrono::duration<double>(intake_end - t0).count(),
          (ticks - ticks_before) / tick,
          records_read(station.dir / "logfiles"), lines_of(sim), banner};
}

void BM_wzk_gui_run(benchmark::State& state) {
  run_figures f{};
  for (auto _ : state) {
    try {
      f = run_once();
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      return;
    }
    state.SetIterationTime(f.wall_seconds);
  }
  if (f.banner != green && f.banner != yellow && f.banner != red) {
    state.SkipWithError("the run ended without a result banner");
    return;
  }
  const double input_seconds = f.records / 900.0;
  state.counters["cpu_percent"] = 100.0 * f.cpu_seconds / f.wall_seconds;
  state.counters["pacing"] = input_seconds / f.intake_seconds;
  state.counters["intake_s"] = f.intake_seconds;
  state.counters["input_s"] = input_seconds;
  state.counters["wall_s"] = f.wall_seconds;
  state.counters["records"] = static_cast<double>(f.records);
  state.counters["records_in_file"] = static_cast<double>(f.input_records);
  std::printf(
      "wzk_gui run: %.2f s of input (%ld of %ld records) read in %.2f s: pacing %.4f; banner after %.2f s; "
      "CPU %.2f %% of one core\n",
      input_seconds, f.records, f.input_records, f.intake_seconds, input_seconds / f.intake_seconds, f.wall_seconds,
      100.0 * f.cpu_seconds / f.wall_seconds);
}

}  // namespace

BENCHMARK(BM_wzk_gui_run)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_MAIN();
