// The window keeps handling events while it waits: a run whose end meets a
// database another program holds locked is stored (or kept in its recovery
// file) while the window redraws, shows what it is doing and refuses a
// second start; alerts stay readable on the screen.
#include "window_at_work.h"
#include "x_environment.h"

namespace {

::testing::Environment* const x = ::testing::AddGlobalTestEnvironment(new x_environment);

// The banner's colour while a finished run is stored.
const unsigned working = 0xcddef5;
// The tool panel's background, which a redrawn window shows at this point.
const point panel_background{200, 280};

struct busy_window : window_at_work {
  // Unmaps and maps the main window: only a program that handles its events
  // paints it again, else it stays black. Whether it was painted within a
  // second and a half (a window that waits for a database for five seconds is
  // not; a loaded test machine may need more than a few cycles).
  bool redraws(const std::string& name) {
    shell("xdotool windowunmap --sync " + window + " windowmap --sync " + window);
    return wait_until(
        [&] {
          png_pixels p(screenshot(name, window));
          return p.ok() && p.at(panel_background.x, panel_background.y) != 0;
        },
        1.5);
  }
  // The window on the simulation input, a quick check of tool 1 at 50 Nm started.
  void start_quick_check(const std::string& sim) {
    start_window({"1", sim});
    click(quick);
    type_into(quick_nominal, "50");
    start_run(quick);
  }
  std::string quick_check_input() {
    station.sql("UPDATE test_object SET dir_of_rotation = 1 WHERE id = 1;");
    return simulate("--type IA --direction cw --min 10 --max 100 --procedure quick --nominal 50", "quick.sim");
  }
  unsigned banner_colour(const std::string& name) {
    png_pixels p(screenshot(name, window));
    return p.ok() ? p.at(banner.x, banner.y) : 0;
  }
};

TEST_F(busy_window, ARunWhoseSaveWaitsForALockedDatabaseLeavesTheWindowResponsive) {
  const std::string sim = quick_check_input();
  const double seconds = std::stod(shell("wc -l < '" + sim + "'")) / 900;
  start_quick_check(sim);
  ASSERT_TRUE(redraws("busy_while_measuring"));
  // Another program holds the database from before the end of the run until
  // the window has shown for a while that it is saving.
  const std::string holder = shell("sqlite3 '" + station.path("kalvimo.db") +
                                   "' 'BEGIN IMMEDIATE;' '.shell sleep 120' 'COMMIT;' >/dev/null 2>&1 & echo $!");
  const auto started = std::chrono::steady_clock::now();
  int probes = 0, black = 0, probes_while_saving = 0;
  unsigned colour = 0;
  std::string alert;
  while (std::chrono::steady_clock::now() - started < std::chrono::duration<double>(seconds + 30)) {
    ++probes;
    if (!redraws("busy_probe")) ++black;
    colour = banner_colour("busy_banner");
    if (colour == working && ++probes_while_saving == 1) {
      screenshot("busy_saving", window);
      // A second start is refused while the run is stored: the button is inactive.
      click(start_button);
    }
    if (probes_while_saving == 2) shell("kill " + holder + " 2>/dev/null");
    if (colour == green || !(alert = dialog()).empty()) break;
  }
  shell("kill " + holder + " 2>/dev/null");
  EXPECT_EQ(black, 0) << "of " << probes << " probes the window was not painted again";
  EXPECT_GE(probes_while_saving, 2) << "the banner said nothing while the run was stored";
  EXPECT_EQ(count_in("stderr", "start refused"), 0);
  // The save's busy waits are random: the run is stored once the lock is
  // gone, or, when they ran out first, kept in its recovery file, which the
  // alert names and the command line stores.
  if (!alert.empty()) {
    const std::string log = station.read("logfiles/wzk_gui.log");
    const std::string named = "ALERT: Die Kalibrierung wurde nicht gespeichert. Die Messwerte stehen in ";
    const size_t at = log.find(named);
    ASSERT_NE(at, std::string::npos) << log;
    const std::string kept = log.substr(at + named.size(), log.find(';', at) - at - named.size());
    ASSERT_TRUE(close_dialog());
    EXPECT_NE(shell(std::string(WZK_CLI) + " import-recovery --db '" + station.path("kalvimo.db") + "' '" +
                    station.path(kept) + "' 2>&1"),
              "");
  } else {
    EXPECT_EQ(colour, green) << station.read("stderr");
  }
  EXPECT_EQ(sql("SELECT norm, count(*) FROM measurement JOIN measurement_item ON measurement = measurement.id"),
            "quick-check|5");
  key(window, "Escape");
  EXPECT_EQ(wait_for_exit(), 0);
}

TEST_F(busy_window, ARunThatCannotBeStoredSaysWhereItsValuesAreInAnAlertThatFitsTheScreen) {
  // A database that refuses every run.
  const std::string sim = quick_check_input();
  station.sql("CREATE TRIGGER no_runs BEFORE INSERT ON measurement BEGIN SELECT RAISE(FAIL, 'no runs today'); END;");
  start_quick_check(sim);
  std::string alert;
  ASSERT_TRUE(wait_until([&] { return !(alert = dialog()).empty(); }, 60)) << station.read("stderr");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  screenshot("alert_run_not_stored", alert);
  const std::string geometry = shell("xdotool getwindowgeometry " + alert);
  int w = 0, h = 0;
  ASSERT_EQ(std::sscanf(geometry.substr(geometry.find("Geometry: ") + 10).c_str(), "%dx%d", &w, &h), 2) << geometry;
  // The text wraps at 600 pixels: with the icon and the margins the alert stays narrower than 700.
  EXPECT_LE(w, 700);
  EXPECT_GT(h, 103) << "a long text wraps onto several lines";
  // It starts with what happened and what to do, names the file, and is in the log too.
  const std::string log = station.read("logfiles/wzk_gui.log");
  const size_t said = log.find("ALERT: Die Kalibrierung wurde nicht gespeichert. Die Messwerte stehen in ./logfiles/");
  ASSERT_NE(said, std::string::npos) << log;
  EXPECT_NE(log.find("; speichern mit: wzk_cli import-recovery ./logfiles/", said), std::string::npos);
  EXPECT_NE(log.find("no runs today", said), std::string::npos) << "the technical detail follows";
  ASSERT_TRUE(close_dialog());
  EXPECT_EQ(sql("SELECT count(*) FROM measurement"), "0");
  key(window, "Escape");
  EXPECT_EQ(wait_for_exit(), 0);
}

TEST_F(busy_window, AToolSaveWaitsForALockedDatabaseWhileTheWindowRedraws) {
  start_window({"1", "run.sim"});
  click(tool_copy);
  type_into(equipment, "PM-0777");
  type_into(serial, "S-7");
  // Another program holds the database for a little over a second.
  const std::string holder = shell("sqlite3 '" + station.path("kalvimo.db") +
                                   "' 'BEGIN IMMEDIATE;' '.shell sleep 1.2' 'COMMIT;' >/dev/null 2>&1 & echo $!");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  click(tool_save);
  EXPECT_EQ(banner_colour("tool_save_waits"), working) << "the banner says the record is being saved";
  EXPECT_TRUE(redraws("tool_save_redraws"));
  EXPECT_TRUE(wait_until([&] { return sql("SELECT count(*) FROM test_object") == "3"; }, 15)) << station.read("stderr");
  shell("kill " + holder + " 2>/dev/null");
  EXPECT_EQ(sql("SELECT active, equipment_number FROM test_object WHERE id = 3"), "1|PM-0777");
  // The panel shows the stored tool, the banner is gone.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_NE(banner_colour("tool_saved"), working);
  key(window, "Escape");
  EXPECT_EQ(wait_for_exit(), 0);
  EXPECT_NE(station.read("wzk_gui.conf").find("selected_test_object=3\n"), std::string::npos);
}

TEST_F(busy_window, AStoredRunWhoseRawLogWasCutSaysSoInAnAlert) {
  const std::string sim = quick_check_input();
  const auto database_size = std::filesystem::file_size(station.path("kalvimo.db"));
  // Files of the program may grow to 60 kB: room for the stored run, not for
  // its whole raw log (a quick check's is above 100 kB).
  ASSERT_LT(database_size, 40000u);
  wrapper = {"/usr/bin/prlimit", "--fsize=60000", "--"};
  start_quick_check(sim);
  std::string alert;
  ASSERT_TRUE(wait_until([&] { return !(alert = dialog()).empty(); }, 60)) << station.read("stderr");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  screenshot("alert_raw_log_cut", alert);
  EXPECT_EQ(sql("SELECT count(*) FROM measurement_item"), "5") << "the run is stored";
  const std::string log = station.read("logfiles/wzk_gui.log");
  EXPECT_NE(log.find("ALERT: Die Kalibrierung ist gespeichert, aber ihre Rohdatendatei ist unvollständig."),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("could not be written completely"), std::string::npos) << log;
  ASSERT_TRUE(close_dialog());
  EXPECT_EQ(banner_colour("raw_log_cut_banner"), green);
  key(window, "Escape");
  EXPECT_EQ(wait_for_exit(), 0);
}

TEST_F(busy_window, EachStartOnASimulationInputReplaysItFromTheBeginning) {
  const std::string sim = quick_check_input();
  start_quick_check(sim);
  EXPECT_EQ(wait_for_banner("replay_first_run", 40), green);
  // Again after a finished run: the banner of the first run goes at the start.
  click(start_button);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_NE(banner_colour("replay_second_start"), green);
  EXPECT_EQ(wait_for_banner("replay_second_run", 40), green);
  // Stopped early, then again: the third run still measures all five values.
  click(start_button);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  click(stop_button);
  EXPECT_EQ(wait_for_banner("replay_stopped", 5), red);
  click(start_button);
  EXPECT_EQ(wait_for_banner("replay_after_stop", 40), green);
  EXPECT_EQ(sql("SELECT group_concat(n) FROM (SELECT count(*) AS n FROM measurement_item GROUP BY measurement "
                "ORDER BY measurement)"),
            "5,5,5");
  key(window, "Escape");
  EXPECT_EQ(wait_for_exit(), 0);
}

TEST_F(busy_window, AnInputThatEndsBeforeTheRunIsCompleteSaysSoInTheBanner) {
  const std::string sim = quick_check_input();
  // The first half of the operator's run.
  shell("head -n $(( $(wc -l < '" + sim + "') / 2 )) '" + sim + "' > '" + station.path("half.sim") + "'");
  start_quick_check(station.path("half.sim"));
  EXPECT_EQ(wait_for_banner("input_ended_early", 40), red);
  EXPECT_EQ(sql("SELECT count(*) FROM measurement"), "0");
  EXPECT_EQ(dialog(), "");
  key(window, "Escape");
  EXPECT_EQ(wait_for_exit(), 0);
}

// ---- ending while a run is being stored

struct ending_case {
  const char* name;
  const char* how;     // "Escape" (the window's close), or a signal for kill
  bool lock_released;  // the other program lets go a second after the end was asked for
};

void PrintTo(const ending_case& c, std::ostream* os) { *os << c.name; }

class ending_while_saving : public busy_window, public ::testing::WithParamInterface<ending_case> {};

// The end of the window waits for the run's save, while the window answers
// and says why it stays; it shows how the save ended, then ends: 0 when the
// run is stored, 1 when it is only in its recovery file (which the command
// line stores), with the reason in the program log.
TEST_P(ending_while_saving, WaitsVisiblyForTheSaveShowsItsOutcomeAndEndsWithItsStatus) {
  const ending_case& c = GetParam();
  const std::string sim = quick_check_input();
  start_quick_check(sim);
  const std::string holder = shell("sqlite3 '" + station.path("kalvimo.db") +
                                   "' 'BEGIN IMMEDIATE;' '.shell sleep 60' 'COMMIT;' >/dev/null 2>&1 & echo $!");
  ASSERT_TRUE(wait_until([&] { return banner_colour("ending_saving") == working; }, 60)) << station.read("stderr");
  if (std::string(c.how) == "Escape")
    key(window, "Escape");
  else
    shell(std::string("kill -") + c.how + " " + std::to_string(pid));
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  EXPECT_TRUE(redraws(std::string("ending_waits_") + c.name)) << "the window stays and answers while it waits";
  EXPECT_EQ(banner_colour("ending_banner"), working);
  EXPECT_GT(instruction_ink(png_pixels(screenshot(std::string("ending_says_why_") + c.name, window))), 50)
      << "the instruction box says that the window ends once the work is done";
  if (c.lock_released) shell("kill " + holder + " 2>/dev/null");
  // The outcome is on the screen before the window goes.
  unsigned outcome = working;
  ASSERT_TRUE(wait_until(
      [&] {
        outcome = banner_colour("ending_outcome");
        return outcome == green || outcome == red;
      },
      30));
  screenshot(std::string("ending_outcome_") + c.name, window);
  int status = wait_for_exit();
  shell("kill " + holder + " 2>/dev/null");
  const std::string log = station.read("logfiles/wzk_gui.log");
  if (c.lock_released) {
    EXPECT_EQ(outcome, green);
    EXPECT_EQ(status, 0) << log;
    EXPECT_EQ(sql("SELECT count(*) FROM measurement_item"), "5");
    return;
  }
  EXPECT_EQ(outcome, red) << "the banner says the run was not stored";
  EXPECT_EQ(status, 1) << log;
  EXPECT_NE(log.find("ERROR: the run being stored when the window was closed was not stored"), std::string::npos)
      << log;
  const std::string named = "ALERT: Die Kalibrierung wurde nicht gespeichert. Die Messwerte stehen in ";
  const size_t at = log.find(named);
  ASSERT_NE(at, std::string::npos) << log;
  const std::string kept = log.substr(at + named.size(), log.find(';', at) - at - named.size());
  EXPECT_EQ(sql("SELECT count(*) FROM measurement"), "0");
  EXPECT_NE(shell(std::string(WZK_CLI) + " import-recovery --db '" + station.path("kalvimo.db") + "' '" +
                  station.path(kept) + "' 2>&1"),
            "");
  EXPECT_EQ(sql("SELECT count(*) FROM measurement_item"), "5") << "the recovery file holds the whole run";
}

INSTANTIATE_TEST_SUITE_P(endings, ending_while_saving,
                         ::testing::Values(ending_case{"close_held", "Escape", false},
                                           ending_case{"term_held", "TERM", false},
                                           ending_case{"hup_released", "HUP", true},
                                           ending_case{"close_released", "Escape", true}),
                         [](const ::testing::TestParamInfo<ending_case>& info) { return std::string(info.param.name); });

// The wait for a record save at the end is said in the window's language,
// in its title and its instruction box; the stored tool ends it with 0.
TEST_F(busy_window, TheEndWaitingForASaveIsSaidInEveryLanguage) {
  const struct {
    const char* locale;
    const char* waiting;
  } languages[] = {{"de_DE", "Wird beendet, sobald die Arbeit abgeschlossen ist"},
                   {"en_US", "Closing once the work in progress has ended"},
                   {"fr_FR", "Fermeture dès que le travail en cours est terminé"},
                   {"es_ES", "Se cerrará cuando termine el trabajo en curso"},
                   {"it_IT", "Chiusura al termine del lavoro in corso"}};
  int number = 0;
  for (const auto& l : languages) {
    SCOPED_TRACE(l.locale);
    locale = std::string(l.locale) + ".UTF-8";
    start_window({"1", "run.sim"});
    const std::string holder = shell("sqlite3 '" + station.path("kalvimo.db") +
                                     "' 'BEGIN IMMEDIATE;' '.shell sleep 2' 'COMMIT;' >/dev/null 2>&1 & echo $!");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    click(tool_copy);
    type_into(equipment, "PM-07" + std::to_string(++number));
    type_into(serial, "S-7" + std::to_string(number));
    click(tool_save);
    key(window, "Escape");
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_NE(shell("xdotool getwindowname " + window + " 2>/dev/null").find(l.waiting), std::string::npos);
    const png_pixels shown(screenshot(std::string("ending_waits_for_save_") + l.locale, window));
    ASSERT_TRUE(shown.ok());
    EXPECT_GT(instruction_ink(shown), 50);
    int status = wait_for_exit();
    if (status == -1) status = wait_for_exit();
    shell("kill " + holder + " 2>/dev/null");
    EXPECT_EQ(status, 0) << station.read("stderr");
    EXPECT_EQ(sql("SELECT count(*) FROM test_object WHERE equipment_number = 'PM-07" + std::to_string(number) + "'"),
              "1");
  }
}

}  // namespace
