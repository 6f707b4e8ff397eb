// wzk_gui while it waits for a database, under Xvfb. The window owns the X
// selection (a word of a field selected before the wait); every 10 ms the
// benchmark asks it for the selection and times the answer, which only
// comes while the window handles events (tests/ui/selection_probe.h).
//   BM_wzk_gui_freeze: a whole ISO 6789 run on a simulation input whose end
//     meets a database another program holds locked for 8 s (BEGIN
//     IMMEDIATE), from Start until the verdict (the run stored after its
//     waits) or the alert that says where an unstored run's values are.
//   BM_wzk_gui_silent_server: the station on a PostgreSQL server (one of the
//     benchmark's own) reached through a proxy that falls silent; the window
//     loads a tool by its id, searches the tools and presses Start, each
//     until the alert that the server did not answer within the answer
//     limit (database_timeout, the default 10 s).
// Printed: the longest wait for an answer and the 99th percentile, how many
// probes were answered, and for the silent server the time until each alert.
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
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../tests/common/shell_output.h"
#include "../tests/common/silent_proxy.h"
#include "../tests/ui/ui_station.h"
#include "copy_database.h"
#include "program_log.h"
#include "scratch_pg_server.h"
// Last: Xlib defines macros (None, Status) that other headers use as names.
#include "x11_window.h"
#include "../tests/ui/selection_probe.h"

extern char** environ;

namespace {

using bench_x11::server;
using clock_type = std::chrono::steady_clock;

// Asks the selection's owner for its text and waits for its answer; the
// seconds waited, or a negative number when none came within `limit` or
// the window did not own the selection.
double selection_round_trip(Display* d, Window requestor, Atom property, double limit) {
  const selection_probe::answer a = selection_probe::selection_round_trip(d, requestor, property, limit);
  return a.owned ? a.seconds : -1;
}

// A shown top-level window of the program other than its main window and
// the search windows (whose titles may go on with what they do): the
// alert; 0 when none shows.
Window alert_shown(Display* d, Window main_window) {
  Window root, parent, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < n && !found; ++i) {
    if (children[i] == main_window) continue;
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable) continue;
    char* name = nullptr;
    if (XFetchName(d, children[i], &name) && name) {
      const std::string title = name;
      XFree(name);
      if (title.rfind("Werkzeugsuche", 0) == 0 || title.rfind("Bearbeitersuche", 0) == 0) continue;
    }
    if (a.width < 1000) found = children[i];  // the dialog, not a screen-sized helper window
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

// ---- the silent server

struct silent_call_figures {
  std::string call;
  double alert_after_s = -1;  // from the call to the alert; -1: none within the wait
  selection_probe::figures probes;
};

struct silent_server_figures {
  std::vector<silent_call_figures> calls;
  selection_probe::figures all;  // every probe of every call
  double answer_limit_s = 10;
  double run_s = 0;
};

// The station's records (the test station's) on a database of a
// PostgreSQL server of the benchmark's own, reached through a proxy.
struct station_on_a_server {
  ui_station station;
  std::string pg_dir = station.dir.string() + "_pg";  // the server runs as a user of its own when started as root
  bench::scratch_pg_server server{pg_dir};
  std::optional<test_support::silent_proxy> proxy;

  station_on_a_server() {
    server.create_database("station");
    {
      station_database from(open_station_database(station.path("kalvimo.db")));
      station_database to(open_station_database(server.setting("station")));
      copy_database(from.get(), to.get());
    }
    proxy.emplace(pg_dir + "/socket/.s.PGSQL.5432");
    // The password in a password file of the user's own, not in the station's configuration.
    const std::string passwords = station.path("pgpass");
    const std::string password = bench::file_text(pg_dir + "/password");
    std::ofstream(passwords) << proxy->directory() << ":5432:station:wzk_test:"
                             << password.substr(0, password.find('\n')) << "\n";
    std::filesystem::permissions(passwords, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    setenv("PGPASSFILE", passwords.c_str(), 1);
    std::ofstream(station.path("wzk_gui.conf"))
        << "database = \"postgresql://wzk_test@/station?host=" << proxy->directory() << "\"\n";
  }
  ~station_on_a_server() {
    proxy.reset();
    unsetenv("PGPASSFILE");
  }
};

silent_server_figures run_silent_server() {
  station_on_a_server at;
  silent_server_figures f;
  Display* d = bench_x11::open_display();
  const pid_t pid = bench_x11::spawn_in(at.station.dir, {WZK_GUI, "1", "run.sim"});
  auto end_program = [&] {
    at.proxy->speak_again();
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    XCloseDisplay(d);
  };
  Window w = 0;
  for (int i = 0; i < 200 && !w; ++i) {
    w = bench_x11::find_window(d, DefaultRootWindow(d), "Kalvimo", true);
    if (!w) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!w) {
    end_program();
    throw std::runtime_error("no window: " + at.station.read("stderr"));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  auto id = [](Window x) { return std::to_string(x); };
  auto click = [&](Window in, int x, int y, int repeat = 1) {
    shell("xdotool mousemove --window " + id(in) + " " + std::to_string(x) + " " + std::to_string(y) +
          " click --repeat " + std::to_string(repeat) + " --delay 80 1");
  };
  auto key = [&](Window in, const std::string& keys) {
    shell("xdotool windowfocus --sync " + id(in) + " key --clearmodifiers " + keys);
  };
  auto type_into = [&](Window in, int x, int y, const std::string& text) {
    click(in, x, y);
    key(in, "ctrl+a BackSpace");
    shell("xdotool type --delay 30 -- '" + text + "'");
  };
  type_into(w, 715, 56, "20");
  type_into(w, 715, 91, "50");
  click(w, 715, 91, 2);  // a double click selects the word: the window owns the selection
  {
    selection_probe::probe p(bench_x11::server().display());
    if (!p.ask(5).owned) {
      end_program();
      throw std::runtime_error("the window does not answer for the selection");
    }
  }

  at.proxy->fall_silent();
  std::vector<double> waits;
  long unanswered = 0, unowned = 0;
  const auto t0 = clock_type::now();
  // A call of the window, timed from `act` until the alert, which is closed.
  auto silent_call = [&](const std::string& name, const std::function<void()>& prepare,
                         const std::function<void()>& act) {
    prepare();
    selection_probe::prober prober(bench_x11::server().display());
    silent_call_figures c;
    c.call = name;
    const auto asked = clock_type::now();
    act();
    Window alert = 0;
    while (!(alert = alert_shown(d, w)) && clock_type::now() - asked < std::chrono::seconds(40))
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (alert) c.alert_after_s = std::chrono::duration<double>(clock_type::now() - asked).count();
    c.probes = prober.stop();
    waits.insert(waits.end(), prober.waits().begin(), prober.waits().end());
    unanswered += c.probes.unanswered;
    unowned += c.probes.unowned;
    if (alert) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      key(alert, "Return");
    }
    f.calls.push_back(c);
    return alert != 0;
  };
  Window tools = 0;
  const bool all_alerted =
      silent_call("load by id", [&] { type_into(w, 197, 55, "2"); }, [&] { key(w, "Return"); }) &&
      silent_call(
          "search",
          [&] {
            click(w, 369, 55);
            for (int i = 0; i < 100 && !tools; ++i) {
              tools = bench_x11::find_window(d, DefaultRootWindow(d), "Werkzeugsuche", false);
              if (!tools) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            type_into(tools, 275, 40, "*");
          },
          [&] { key(tools, "Return"); }) &&
      silent_call(
          "Start", [&] { click(tools, 770, 620); }, [&] { click(w, 840, 210); });
  f.run_s = std::chrono::duration<double>(clock_type::now() - t0).count();
  end_program();
  if (!all_alerted) throw std::runtime_error("no alert after a call: " + at.station.read("stderr"));
  f.all = selection_probe::figures_of(std::move(waits), unanswered, unowned);
  return f;
}

void BM_wzk_gui_silent_server(benchmark::State& state) {
  program_log::send_to(std::fopen("/dev/null", "w"));  // the records' trace lines of the copy
  silent_server_figures f;
  for (auto _ : state) {
    try {
      f = run_silent_server();
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      return;
    }
    state.SetIterationTime(f.run_s);
  }
  for (const silent_call_figures& c : f.calls)
    std::printf("  %-11s alert after %5.2f s (limit %.0f s); %4ld probes, longest %.1f ms, 99th percentile %.1f ms\n",
                c.call.c_str(), c.alert_after_s, f.answer_limit_s, c.probes.probes, c.probes.longest_s * 1000,
                c.probes.p99_s * 1000);
  const selection_probe::figures& all = f.all;
  state.counters["longest_ms"] = all.longest_s * 1000;
  state.counters["p99_ms"] = all.p99_s * 1000;
  state.counters["probes"] = static_cast<double>(all.probes);
  state.counters["unanswered"] = static_cast<double>(all.unanswered + all.unowned);
  std::printf(
      "wzk_gui on a PostgreSQL server that falls silent (load, search, Start): %ld probes in %.1f s, %ld unanswered; "
      "longest time without handling events %.1f ms (target 100 ms), 99th percentile %.1f ms\n",
      all.probes, f.run_s, all.unanswered + all.unowned, all.longest_s * 1000, all.p99_s * 1000);
}

}  // namespace

BENCHMARK(BM_wzk_gui_freeze)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_wzk_gui_silent_server)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_MAIN();
