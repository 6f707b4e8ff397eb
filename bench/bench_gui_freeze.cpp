// wzk_gui during a whole ISO 6789 run on a simulation input whose end meets
// a database another program holds locked for 8 s (BEGIN IMMEDIATE), under
// Xvfb. The window owns the X selection (a word of a field selected before
// Start); every 10 ms the benchmark asks it for the selection and times the
// answer, which only comes while the window handles events. Printed: the
// longest wait for an answer from Start until the verdict (the run stored
// after its waits) or the alert that says where an unstored run's values
// are, and how many probes were answered.
// Target: the window never leaves events unhandled for more than 100 ms.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "../tests/common/shell_output.h"
#include "../tests/ui/ui_station.h"
// Last: Xlib defines macros (None, Status) that other headers use as names.
#include "x11_window.h"
#include <X11/Xatom.h>

extern char** environ;

namespace {

using bench_x11::server;
using clock_type = std::chrono::steady_clock;

// Asks the selection's owner for its text and waits for its answer; the
// seconds waited, or a negative number when none came within `limit`.
double selection_round_trip(Display* d, Window requestor, Atom property, double limit) {
  const auto t0 = clock_type::now();
  XConvertSelection(d, XA_PRIMARY, XA_STRING, property, requestor, CurrentTime);
  XFlush(d);
  for (;;) {
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == SelectionNotify) return std::chrono::duration<double>(clock_type::now() - t0).count();
    }
    const double waited = std::chrono::duration<double>(clock_type::now() - t0).count();
    if (waited > limit) return -1;
    pollfd p{ConnectionNumber(d), POLLIN, 0};
    poll(&p, 1, 5);
  }
}

// A top-level window of the program other than its main window: the alert.
bool alert_shown(Display* d, Window main_window) {
  Window root, parent, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) return false;
  bool found = false;
  for (unsigned i = 0; i < n && !found; ++i) {
    if (children[i] == main_window) continue;
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable) continue;
    char* name = nullptr;
    if (XFetchName(d, children[i], &name) && name) {
      const std::string title = name;
      XFree(name);
      if (title == "Werkzeugsuche" || title == "Bearbeitersuche") continue;
    }
    found = a.width < 1000;  // the dialog, not a screen-sized helper window
  }
  if (children) XFree(children);
  return found;
}

struct freeze_figures {
  double longest_s = 0;  // the longest wait for an answer
  double p99_s = 0;
  long probes = 0;
  long unanswered = 0;  // probes without an answer within 10 s
  double run_s = 0;     // Start to the verdict or the alert
  bool alert = false;   // the run could not be stored: the alert says where its values are
  bool verdict = false;  // the run was stored after its waits
};

freeze_figures run_once() {
  ui_station station;
  station.sql("UPDATE test_object SET dir_of_rotation = 1 WHERE id = 1;");
  const std::string sim = station.path("iso.sim");
  const std::string complaint =
      shell(std::string(WZK_CLI) + " simulate --type IA --direction cw --min 10 --max 100 --procedure iso6789 --out '" +
            sim + "' 2>&1");
  if (!complaint.empty()) throw std::runtime_error("wzk_cli simulate: " + complaint);
  const double input_seconds = std::stod(shell("wc -l < '" + sim + "'")) / 900;

  Display* d = bench_x11::open_display();
  const Window requestor = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  const Atom property = XInternAtom(d, "WZK_BENCH_SELECTION", False);

  const pid_t pid = bench_x11::spawn_in(station.dir, {WZK_GUI, "1", sim});
  std::thread holder;
  auto end_program = [&] {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    if (holder.joinable()) holder.join();
    XCloseDisplay(d);
  };

  Window w = 0;
  for (int i = 0; i < 200 && !w; ++i) {
    w = bench_x11::find_window(d, DefaultRootWindow(d), "Kalvimo", true);
    if (!w) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!w) {
    end_program();
    throw std::runtime_error("no window: " + station.read("stderr"));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const std::string win = std::to_string(w);
  auto click = [&](int x, int y, int repeat = 1) {
    shell("xdotool mousemove --window " + win + " " + std::to_string(x) + " " + std::to_string(y) +
          " click --repeat " + std::to_string(repeat) + " --delay 80 1");
  };
  auto type_into = [&](int x, int y, const std::string& text) {
    click(x, y);
    shell("xdotool windowfocus --sync " + win + " key --clearmodifiers ctrl+a");
    shell("xdotool type --delay 30 -- '" + text + "'");
  };
  type_into(715, 56, "20");
  type_into(715, 91, "50");
  click(715, 91, 2);  // a double click selects the word: the window owns the selection
  click(793, 167);
  if (selection_round_trip(d, requestor, property, 5) < 0) {
    end_program();
    throw std::runtime_error("the window does not answer for the selection");
  }

  // From a second before the end of the input, another program holds the database for 8 s.
  const auto t0 = clock_type::now();
  std::atomic<bool> stop_holding{false};
  holder = std::thread([&] {
    std::this_thread::sleep_until(t0 + std::chrono::duration<double>(input_seconds - 1));
    sqlite3* db = nullptr;
    sqlite3_open(station.path("kalvimo.db").c_str(), &db);
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    const auto until = clock_type::now() + std::chrono::seconds(8);
    while (clock_type::now() < until && !stop_holding) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  });
  click(840, 210);

  freeze_figures f;
  std::vector<double> waits;
  while (std::chrono::duration<double>(clock_type::now() - t0).count() < input_seconds + 120) {
    const double waited = selection_round_trip(d, requestor, property, 10);
    ++f.probes;
    if (waited < 0) {
      ++f.unanswered;
      waits.push_back(10);
    } else {
      waits.push_back(waited);
    }
    if (alert_shown(d, w)) {
      f.alert = true;
      break;
    }
    const long banner = bench_x11::pixel(d, w, 800, 740);
    if (banner == 0x00ff00 || banner == 0xffff00 || banner == 0xff0000) {
      f.verdict = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  f.run_s = std::chrono::duration<double>(clock_type::now() - t0).count();
  stop_holding = true;
  end_program();
  std::sort(waits.begin(), waits.end());
  if (!waits.empty()) {
    f.longest_s = waits.back();
    f.p99_s = waits[std::min(waits.size() - 1, waits.size() * 99 / 100)];
  }
  return f;
}

void BM_wzk_gui_freeze(benchmark::State& state) {
  freeze_figures f;
  for (auto _ : state) {
    try {
      f = run_once();
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      return;
    }
    state.SetIterationTime(f.run_s);
  }
  if (!f.alert && !f.verdict) {
    state.SkipWithError("the run ended without a verdict or an alert");
    return;
  }
  state.counters["longest_ms"] = f.longest_s * 1000;
  state.counters["p99_ms"] = f.p99_s * 1000;
  state.counters["probes"] = static_cast<double>(f.probes);
  state.counters["unanswered"] = static_cast<double>(f.unanswered);
  std::printf(
      "wzk_gui with the database locked for 8 s at the end of a run (%s): %ld probes in %.1f s, %ld unanswered; "
      "longest time without handling events %.1f ms (target 100 ms), 99th percentile %.1f ms\n",
      f.alert ? "not stored, kept in its recovery file" : "stored after waiting", f.probes, f.run_s, f.unanswered,
      f.longest_s * 1000, f.p99_s * 1000);
}

}  // namespace

BENCHMARK(BM_wzk_gui_freeze)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_MAIN();
