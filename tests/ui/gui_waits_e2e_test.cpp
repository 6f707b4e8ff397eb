// The window never waits for a database: while a PostgreSQL server stays
// silent, another program holds the SQLite file locked or a history of a
// hundred thousand runs is read, the window answers every probe within
// 100 ms (it owns the X selection, and a probe asks it for the selection
// every 10 ms, see selection_probe.h), says in its title what it does, and
// shows the outcome once there is one: the silence named in an alert after
// the configured answer limit, the tool retired or left active as the
// database says, the whole history.
#include <optional>

#include "../common/pg_test_server.h"
#include "../common/silent_proxy.h"
#include "copy_database.h"
#include "database_file.h"
#include "window_at_work.h"
#include "x_environment.h"
// Last: Xlib defines macros (None, Status) that other headers use as names.
#include "selection_probe.h"

namespace {

::testing::Environment* const x = ::testing::AddGlobalTestEnvironment(new x_environment);

using probe_clock = std::chrono::steady_clock;

// The longest the window may leave its events unhandled.
const double longest_wait_allowed = 0.1;
// The answer limit the station's configuration sets for these tests, in whole seconds.
const double answer_limit = 3;

double seconds_since(probe_clock::time_point t0) {
  return std::chrono::duration<double>(probe_clock::now() - t0).count();
}

// In the tool search window (window coordinates).
const point search_equipment_number{275, 40}, search_magnifier{407, 40}, search_first_row{300, 149},
    search_history{64, 620}, search_cancel{770, 620};

struct waiting_window : window_at_work {
  std::string main_title;  // the main window's title while it does nothing

  std::string title_of(const std::string& win) { return shell("xdotool getwindowname " + win + " 2>/dev/null"); }

  // Selects the text of an input of the main window: from now on the
  // window owns the X selection, and the probes are answered by it.
  void own_selection(point field) {
    click(field, 2);
    selection_probe::probe p;
    const selection_probe::answer a = p.ask(5);
    ASSERT_GE(a.seconds, 0) << "the window does not answer for the selection";
    ASSERT_TRUE(a.owned) << "the window does not own the selection";
  }

  void start_station_window() {
    start_window({"1", "run.sim"});
    if (HasFatalFailure()) return;
    main_title = title_of(window);
    ASSERT_EQ(main_title.rfind("Kalvimo", 0), 0u) << main_title;
  }

  // Every probe answered by the window, none later than allowed.
  static void expect_answered_in_time(const selection_probe::figures& f, const std::string& what) {
    EXPECT_GT(f.probes, 10) << what << ": too few probes to tell";
    EXPECT_EQ(f.unowned, 0) << what << ": the window did not own the selection";
    EXPECT_EQ(f.unanswered, 0) << what << ": probes without an answer";
    EXPECT_LE(f.longest_s, longest_wait_allowed)
        << what << ": the window left its events unhandled for " << f.longest_s * 1000 << " ms";
    std::printf("%s: %ld probes, longest answer %.1f ms, 99th percentile %.1f ms\n", what.c_str(), f.probes,
                f.longest_s * 1000, f.p99_s * 1000);
  }

  // An alert of the program: a window other than the main window, the
  // search windows and the history, whatever their titles say meanwhile.
  std::string wait_for_alert(double seconds) {
    std::string alert;
    wait_until([&] { return !(alert = dialog()).empty(); }, seconds);
    return alert;
  }

  // What the program logged after its log had `from` bytes; every alert
  // is logged ("ALERT: " and its text).
  std::string logged_after(size_t from) { return station.read("logfiles/wzk_gui.log").substr(from); }
  size_t log_size() { return station.read("logfiles/wzk_gui.log").size(); }
  static bool shown(const std::string& title) {
    return !shell("xdotool search --onlyvisible --name '" + title + "' 2>/dev/null").empty();
  }
};

// ---- a PostgreSQL server that falls silent

struct window_on_a_silent_server : waiting_window {
  std::optional<test_support::pg_test_database> server_db;
  std::optional<test_support::silent_proxy> proxy;

  void SetUp() override {
    server_db.emplace();
    // The station's records, with their ids, on the server.
    {
      db_connection* from = open_station_database(station.path("kalvimo.db"));
      db_connection* to = open_station_database(server_db->setting());
      copy_database(from, to);
      close_station_database(to);
      close_station_database(from);
    }
    proxy.emplace(test_support::pg_test_server_dir() + "/socket/.s.PGSQL.5432");
    // The password in a password file only the test's user reads, not in
    // the station's configuration.
    const std::string passwords = station.path("pgpass");
    std::ofstream(passwords) << proxy->directory() << ":5432:" << server_db->name() << ":wzk_test:"
                             << server_db->password() << "\n";
    std::filesystem::permissions(passwords, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    extra_env.push_back("PGPASSFILE=" + passwords);
    std::ofstream(station.path("wzk_gui.conf"))
        << "database = \"postgresql://wzk_test@/" << server_db->name() << "?host=" << proxy->directory() << "\"\n"
        << "database_timeout = " << answer_limit << "\n";
  }
  void TearDown() override {
    if (proxy) proxy->speak_again();
    waiting_window::TearDown();
  }

  // While the server is silent: `act` starts a database call in window
  // `win`, whose title then ends in `busy`. The probes are answered in
  // time throughout; once the server stayed silent past the answer limit
  // an alert names the silence. `name` names the screenshots.
  void expect_silence_named_in_time(const std::string& name, const std::string& win, const std::string& busy,
                                    const std::function<void()>& act) {
    SCOPED_TRACE(name);
    const std::string idle_title = title_of(win);
    const size_t log_before = log_size();
    selection_probe::prober prober;
    const auto acted = probe_clock::now();
    act();
    EXPECT_TRUE(wait_until([&] { return title_of(win) == idle_title + " – " + busy; }, 2))
        << "the title says " << title_of(win);
    screenshot("silent_server_" + name + "_busy", win);
    const std::string alert = wait_for_alert(answer_limit + 12);
    const double alert_after = seconds_since(acted);
    const selection_probe::figures f = prober.stop();
    ASSERT_NE(alert, "") << "no alert " << alert_after << " s after the call; " << station.read("stderr");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    screenshot("silent_server_" + name + "_alert", alert);
    std::printf("%s: the alert came %.1f s after the call\n", name.c_str(), alert_after);
    RecordProperty(name + "_alert_after_ms", static_cast<int>(alert_after * 1000));
    expect_answered_in_time(f, name);
    // Not before the server stayed silent past the limit, and not long after.
    EXPECT_GE(alert_after, answer_limit - 0.2);
    EXPECT_LE(alert_after, answer_limit + 4);
    const std::string logged = logged_after(log_before);
    const size_t alert_logged = logged.find("ALERT: ");
    ASSERT_NE(alert_logged, std::string::npos) << logged;
    const std::string named = "did not answer within " + std::to_string(static_cast<int>(answer_limit)) + " s";
    EXPECT_NE(logged.find(named, alert_logged), std::string::npos) << logged;
    ASSERT_TRUE(close_dialog());
    EXPECT_TRUE(wait_until([&] { return title_of(win) == idle_title; }, 2)) << title_of(win);
  }

  // The pixels of the tool panel's equipment number field.
  std::vector<unsigned> equipment_field(const std::string& name) {
    png_pixels p(screenshot(name, window));
    std::vector<unsigned> pixels;
    for (int y = equipment.y - 10; y < equipment.y + 10; ++y)
      for (int x = equipment.x - 100; x < equipment.x + 100; ++x) pixels.push_back(p.ok() ? p.at(x, y) : 0);
    return pixels;
  }
};

TEST_F(window_on_a_silent_server, LoadSearchAndStartWaitForTheServerWhileTheWindowAnswers) {
  start_station_window();
  ASSERT_FALSE(HasFatalFailure());
  type_into(temperature, "20");
  type_into(humidity, "50");
  own_selection(humidity);
  ASSERT_FALSE(HasFatalFailure());
  const std::vector<unsigned> tool_1_shown = equipment_field("silent_server_tool_1");

  proxy->fall_silent();
  type_into(tool_id, "2");
  expect_silence_named_in_time("load", window, "Laden …", [&] { key(window, "Return"); });
  EXPECT_EQ(equipment_field("silent_server_tool_1_kept"), tool_1_shown) << "the panel still shows tool 1";

  click(tool_search);
  const std::string tools = wait_for_window("^Werkzeugsuche$");
  ASSERT_NE(tools, "");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  gui_run::click(tools, search_equipment_number.x, search_equipment_number.y);
  key(tools, "ctrl+a BackSpace");
  type_text("*");
  expect_silence_named_in_time("search", tools, "Suche …", [&] { key(tools, "Return"); });
  gui_run::click(tools, search_cancel.x, search_cancel.y);
  ASSERT_TRUE(wait_until([&] { return !shown("^Werkzeugsuche"); }, 5));

  expect_silence_named_in_time("start", window, "Start wird geprüft …", [&] { click(start_button); });

  // The server speaks again: the same load shows the tool.
  proxy->speak_again();
  type_into(tool_id, "2");
  key(window, "Return");
  EXPECT_TRUE(wait_until([&] { return equipment_field("silent_server_tool_2") != tool_1_shown; }, 10))
      << station.read("stderr");
  EXPECT_EQ(title_of(window), main_title);
  EXPECT_EQ(dialog(), "") << station.read("stderr");
  key(window, "Escape");
  EXPECT_EQ(wait_for_exit(), 0);
  EXPECT_NE(station.read("wzk_gui.conf").find("selected_test_object=2\n"), std::string::npos)
      << station.read("wzk_gui.conf");
}

// ---- an SQLite file another program holds locked

// A pixel of the question's "Ja" button (its rightmost), in the question's coordinates.
point yes_button_of(const std::string& question) {
  const std::string geometry = shell("xdotool getwindowgeometry " + question);
  int w = 0, h = 0;
  const size_t at = geometry.find("Geometry: ");
  if (at == std::string::npos || std::sscanf(geometry.c_str() + at + 10, "%dx%d", &w, &h) != 2) return {-1, -1};
  return {w - 65, h - 21};
}

// How long another program holds the file, and whether the retire's waits
// (up to 10 s in all) outlast it.
struct lock_case {
  const char* name;
  int seconds;
  bool retired;
};

void PrintTo(const lock_case& c, std::ostream* os) { *os << c.name; }

struct window_on_a_locked_file : waiting_window, ::testing::WithParamInterface<lock_case> {};

TEST_P(window_on_a_locked_file, ARetireWaitsOffTheWindowAndEndsAsTheDatabaseSays) {
  start_station_window();
  ASSERT_FALSE(HasFatalFailure());
  type_into(temperature, "20");
  own_selection(temperature);
  ASSERT_FALSE(HasFatalFailure());
  const std::string db = station.path("kalvimo.db");
  const std::string holder = shell("sqlite3 '" + db + "' '.timeout 2000' 'BEGIN EXCLUSIVE;' '.shell sleep " +
                                   std::to_string(GetParam().seconds) + "' 'COMMIT;' >/dev/null 2>&1 & echo $!");
  auto locked = [&] {
    return shell("sqlite3 '" + db + "' 'BEGIN IMMEDIATE;' 'ROLLBACK;' 2>&1").find("locked") != std::string::npos;
  };
  ASSERT_TRUE(wait_until(locked, 5));
  const size_t log_before = log_size();
  selection_probe::prober prober;
  click(tool_delete);
  const std::string question = wait_for_alert(5);
  ASSERT_NE(question, "");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const point yes = yes_button_of(question);
  gui_run::click(question, yes.x, yes.y);
  EXPECT_TRUE(wait_until([&] { return title_of(window) == main_title + " – Löschen …"; }, 2)) << title_of(window);
  screenshot(std::string("locked_file_retire_busy_") + GetParam().name, window);
  // The retire ends: the title says nothing more, or an alert says it failed.
  std::string alert;
  ASSERT_TRUE(wait_until([&] { return !(alert = dialog()).empty() || title_of(window) == main_title; }, 20))
      << title_of(window);
  // The title is restored just before an alert is shown.
  if (alert.empty()) alert = wait_for_alert(1.5);
  const selection_probe::figures f = prober.stop();
  shell("kill " + holder + " 2>/dev/null");
  ASSERT_TRUE(wait_until([&] { return !locked(); }, 5));
  expect_answered_in_time(f, std::string("retire on a file locked for ") + std::to_string(GetParam().seconds) + " s");
  const std::string logged = logged_after(log_before);
  if (GetParam().retired) {
    // Retired once the lock was gone, without an alert; the panel shows the next tool.
    EXPECT_EQ(sql("SELECT active FROM test_object WHERE id = 1"), "0");
    EXPECT_EQ(alert, "") << logged;
    EXPECT_EQ(logged.find("ALERT: "), std::string::npos) << logged;
  } else {
    // The waits ran out first: the tool is still active, and an alert says it was not deleted.
    EXPECT_EQ(sql("SELECT active FROM test_object WHERE id = 1"), "1");
    ASSERT_NE(alert, "") << logged;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    screenshot(std::string("locked_file_retire_alert_") + GetParam().name, alert);
    EXPECT_NE(logged.find("ALERT: Das Drehmoment-Schraubwerkzeug wurde nicht gelöscht"), std::string::npos) << logged;
    EXPECT_NE(logged.find("held by another program"), std::string::npos) << logged;
    ASSERT_TRUE(close_dialog());
  }
  screenshot(std::string("locked_file_retire_done_") + GetParam().name, window);
  key(window, "Escape");
  EXPECT_EQ(wait_for_exit(), 0);
  const std::string shown = std::string("selected_test_object=") + (GetParam().retired ? "2" : "1") + "\n";
  EXPECT_NE(station.read("wzk_gui.conf").find(shown), std::string::npos) << station.read("wzk_gui.conf");
}

INSTANTIATE_TEST_SUITE_P(locks, window_on_a_locked_file,
                         ::testing::Values(lock_case{"shorter_than_the_waits", 3, true},
                                           lock_case{"past_the_waits", 13, false}),
                         [](const ::testing::TestParamInfo<lock_case>& p) { return std::string(p.param.name); });

// ---- a long history

// In the history window: a point of the verdict cell of row r (from 0) of
// the rows shown above its text, and the slider of the table's scroll bar
// (at the top, the smallest there is for a long list).
const int history_verdict_x = 45 + 150 + 125 + 140 + 45 + 45 + 100;
int history_cell_y(int r) { return 10 + 2 + 25 + 25 * r + 4; }
const point history_slider{781, 31};

TEST_F(waiting_window, AHistoryOfAHundredThousandRunsIsReadWhileTheWindowAnswers) {
  // 100 000 quick checks of tool 1, ten minutes apart: the oldest out of
  // tolerance, the newest within, none between with values.
  const int runs = 100000;
  station.sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(runs) +
              ") INSERT INTO measurement (id, norm, test_person_id, test_object_id, torque_tester_id, start_time, "
              "end_time, raw_data_filename, temperature, humidity) SELECT i, 'quick-check', 1, 1, 1, "
              "datetime(1500000000 + 600 * i, 'unixepoch'), datetime(1500000060 + 600 * i, 'unixepoch'), '', 20, 50 "
              "FROM n;"
              "WITH RECURSIVE v(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM v WHERE k < 5) "
              "INSERT INTO measurement_item (ts, measurement, nominal_value, indicated_value, rise_time) "
              "SELECT datetime(1500000000 + 600 * r.id + v.k, 'unixepoch'), r.id, 50, "
              "CASE r.id WHEN 1 THEN 60 ELSE 50 END, -1 FROM (SELECT 1 AS id UNION ALL SELECT " +
              std::to_string(runs) + ") r, v ORDER BY r.id, v.k;");
  ASSERT_EQ(sql("SELECT count(*) FROM measurement WHERE test_object_id = 1"), std::to_string(runs));
  start_station_window();
  ASSERT_FALSE(HasFatalFailure());
  type_into(temperature, "20");
  own_selection(temperature);
  ASSERT_FALSE(HasFatalFailure());

  click(tool_search);
  const std::string tools = wait_for_window("^Werkzeugsuche$");
  ASSERT_NE(tools, "");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  gui_run::click(tools, search_magnifier.x, search_magnifier.y);
  auto first_row_is = [&](unsigned colour) {
    png_pixels p(screenshot("long_history_tools", tools));
    return p.ok() && p.at(search_first_row.x, search_first_row.y - 8) == colour;
  };
  ASSERT_TRUE(wait_until([&] { return first_row_is(white); }, 10)) << "the search lists no tool";
  gui_run::click(tools, search_first_row.x, search_first_row.y);
  ASSERT_TRUE(wait_until([&] { return first_row_is(yellow); }, 5)) << "the first tool is not selected";

  selection_probe::prober prober;
  const auto asked = probe_clock::now();
  gui_run::click(tools, search_history.x, search_history.y);
  EXPECT_TRUE(wait_until([&] { return title_of(tools) == "Werkzeugsuche – Laden …"; }, 2)) << title_of(tools);
  screenshot("long_history_busy", tools);
  std::string history;
  for (const auto until = asked + std::chrono::seconds(60); history.empty() && probe_clock::now() < until;) {
    history = shell("xdotool search --onlyvisible --name '^Kalibrierverlauf PM-0101$' 2>/dev/null | head -1");
    if (history.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const double took = seconds_since(asked);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const selection_probe::figures f = prober.stop();
  ASSERT_NE(history, "") << station.read("stderr");
  std::printf("the history of %d runs was shown %.2f s after \"Verlauf\"\n", runs, took);
  RecordProperty("history_shown_after_ms", static_cast<int>(took * 1000));
  expect_answered_in_time(f, "history of 100 000 runs");
  EXPECT_EQ(title_of(tools), "Werkzeugsuche");

  // The newest run first, within tolerance; the last row is the oldest run,
  // out of tolerance, after 99 998 rows without values.
  {
    png_pixels p(screenshot("long_history_top", history));
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(p.at(history_verdict_x, history_cell_y(0)), green);
    EXPECT_EQ(p.at(history_verdict_x, history_cell_y(1)), white);
  }
  // The slider dragged to the end of the bar.
  const std::string at_slider = std::to_string(history_slider.x) + " " + std::to_string(history_slider.y);
  shell("xdotool mousemove --window " + history + " " + at_slider + " sleep 0.2 mousedown 1 sleep 0.2 "
        "mousemove_relative 0 100 sleep 0.2 mousemove_relative 0 400 sleep 0.2 mouseup 1");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  {
    png_pixels p(screenshot("long_history_end", history));
    ASSERT_TRUE(p.ok());
    // The verdict column from below the header to the bottom of the rows.
    const int top = history_cell_y(0), bottom = 422;
    int red_top = -1, red_bottom = -1;
    for (int y = top; y < bottom; ++y)
      if (p.at(history_verdict_x, y) == red) {
        if (red_top < 0) red_top = y;
        red_bottom = y;
      }
    ASSERT_GT(red_top, top) << "the oldest run is not the last row";
    EXPECT_GE(red_bottom, bottom - 8) << "the oldest run is not the last row";
    EXPECT_EQ(p.at(history_verdict_x, red_top - 8), white) << "the run before it has no verdict";
    EXPECT_EQ(p.count(history_verdict_x, top, 1, bottom - top, green), 0);
  }
  key(history, "Escape");
  key(tools, "Escape");
  key(window, "Escape");
  EXPECT_EQ(wait_for_exit(), 0);
}

}  // namespace
