// Whole-program runs of wzk_gui under a private X server, driven with
// xdotool at the window's coordinates; screenshots go to
// <build>/tests/ui/screenshots/ for a look.
#include <set>

#include "../common/log_lines.h"
#include "gui_process.h"
#include "x_environment.h"

namespace {

::testing::Environment* const x = ::testing::AddGlobalTestEnvironment(new x_environment);

const char* const german_title =
    "Kalvimo V1.04.002 Vantrel GmbH & Co. KG, Werkstraße 12, 12345 Musterstadt, kalibrierung@example.com";

TEST_F(gui_run, ThreeArgumentsGiveTheUsage) {
  start({"1", "run.sim", "extra"});
  EXPECT_EQ(wait_for_exit(), 255);
  EXPECT_EQ(station.read("stderr").rfind("Aufruf: wzk_gui [--station VERZEICHNIS] [SPRACHE | WERKZEUG-ID "
                                         "SIMULATIONSDATEI]\n",
                                         0),
            0u)
      << station.read("stderr");
  EXPECT_FALSE(std::filesystem::exists(station.path("wzk_gui.conf")));
  EXPECT_EQ(station.read("stdout"), "wzk_gui has finished\n");
}

// --help prints the usage in the environment's language and starts nothing:
// it is no language and opens no window.
TEST_F(gui_run, HelpPrintsTheUsageInTheEnvironmentsLanguage) {
  const struct {
    const char* lang;
    const char* first_line;
  } languages[] = {
      {"C", "Aufruf: wzk_gui [--station VERZEICHNIS] [SPRACHE | WERKZEUG-ID SIMULATIONSDATEI]\n"},
      {"en_US.UTF-8", "Usage: wzk_gui [--station DIRECTORY] [LANGUAGE | TOOL-ID SIMULATION-FILE]\n"},
      {"fr_FR.UTF-8", "Usage\u00a0: wzk_gui [--station RÉPERTOIRE] [LANGUE | ID-OUTIL FICHIER-DE-SIMULATION]\n"},
  };
  for (const auto& l : languages) {
    SCOPED_TRACE(l.lang);
    const std::string out = shell("cd '" + station.path("") + "' && LANGUAGE= LC_ALL= LANG=" + l.lang + " '" +
                                  WZK_GUI + "' --help; echo \"exit $?\"");
    EXPECT_EQ(out.rfind(l.first_line, 0), 0u) << out;
    EXPECT_NE(out.find("--version"), std::string::npos) << out;
    EXPECT_EQ(out.find("DEBUG"), std::string::npos) << out;
    EXPECT_EQ(out.find("windoze"), std::string::npos) << out;
    EXPECT_NE(out.find("exit 0"), std::string::npos) << out;
  }
  EXPECT_FALSE(std::filesystem::exists(station.path("wzk_gui.conf")));
}

TEST_F(gui_run, SimulationShowsTheToolAndEscapeKeepsTheSelection) {
  start_window({"2", "run.sim"});
  EXPECT_EQ(shell("xdotool getwindowname " + window), german_title);
  EXPECT_NE(shell("xdotool getwindowgeometry " + window).find("Geometry: 1275x765"), std::string::npos);
  const std::string png = screenshot("simulation_start", window);

  // The picture of tool 2 (a IIA click wrench) is inked inside the
  // Klassifizierung box; the hidden measurement table leaves its place to
  // the panel, so none of its white cells show.
  cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
  ASSERT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS);
  const unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  auto pixel = [&](int x, int y) { return reinterpret_cast<const uint32_t*>(data + y * stride)[x] & 0xffffff; };
  int ink = 0, white_in_table = 0;
  for (int y = 290; y < 423; ++y)
    for (int x = 23; x < 386; ++x) ink += (pixel(x, y) & 0xff) < 128;
  for (int y = 465; y < 640; ++y)
    for (int x = 785; x < 1255; ++x) white_in_table += pixel(x, y) == 0xffffff;
  cairo_surface_destroy(s);
  EXPECT_GT(ink, 200);
  EXPECT_EQ(white_in_table, 0);

  key(window, "Escape");
  EXPECT_EQ(wait_for_exit(), 0);
  const std::string conf = station.read("wzk_gui.conf");
  EXPECT_EQ(conf,
            "database=\"kalvimo.db\"\nstart_peak_torque_factor=0.600000\nstop_peak_torque_factor=0.100000\n"
            "selected_test_person=1\nselected_test_object=2\n");
  const std::string out = station.read("stdout");
  EXPECT_NE(out.find("initial_test_object_id: 1\n"), std::string::npos) << out;
  EXPECT_EQ(out.substr(out.size() - 21), "wzk_gui has finished\n");
  EXPECT_NE(station.read("logfiles/wzk_gui.log"), "");  // the controller's trace lines
}

TEST_F(gui_run, ASecondSessionAppendsToTheFirstSessionsProgramLog) {
  start_window({"2", "run.sim"});
  key(window, "Escape");
  ASSERT_EQ(wait_for_exit(), 0) << station.read("stderr");
  const std::string first = station.read("logfiles/wzk_gui.log");
  ASSERT_NE(first, "");
  start_window({"1", "run.sim"});
  key(window, "Escape");
  ASSERT_EQ(wait_for_exit(), 0) << station.read("stderr");
  const std::string both = station.read("logfiles/wzk_gui.log");
  EXPECT_EQ(both.substr(0, first.size()), first) << "the first session's lines are kept";
  std::set<long> sessions;
  for (const std::string& line : test_support::file_lines(station.path("logfiles/wzk_gui.log"))) {
    const auto entry = test_support::parse_log_line(line);
    ASSERT_TRUE(entry) << "a line without time, process and level: " << line;
    sessions.insert(entry->process);
  }
  EXPECT_EQ(sessions.size(), 2u);
  EXPECT_EQ(count_in("logfiles/wzk_gui.log", " INFO wzk d'Tor\n"), 2) << both;
}

TEST_F(gui_run, AProgramLogThatCannotBeWrittenIsSaidOnceAndTheWindowWorks) {
  std::filesystem::create_symlink("/dev/full", station.path("logfiles/wzk_gui.log"));  // a full disk
  start_window({"2", "run.sim"});
  key(window, "Escape");
  EXPECT_EQ(wait_for_exit(), 0);
  const std::string err = station.read("stderr");
  EXPECT_EQ(count_in("stderr", "program log"), 1) << err;
  EXPECT_NE(err.find("wzk_gui: the program log logfiles/wzk_gui.log cannot be written: No space left on device; the "
                     "program goes on without it\n"),
            std::string::npos)
      << err;
  EXPECT_NE(station.read("wzk_gui.conf").find("selected_test_object=2\n"), std::string::npos);
}

TEST_F(gui_run, ChoosingAToolInTheSearchWindowByDoubleClick) {
  start_window({"1", "run.sim"});
  click(window, 369, 55);  // the magnifier of the tool panel
  const std::string search = wait_for_window("^Werkzeugsuche$");
  ASSERT_NE(search, "");
  click(search, 407, 40);  // search the equipment numbers for "*"
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  screenshot("tool_search", search);
  click(search, 200, 166, 2);  // the second row (rows are 25 pixels under the 25 pixel header)
  for (int i = 0; i < 50 && shell("xdotool search --onlyvisible --name '^Werkzeugsuche$'") != ""; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(shell("xdotool search --onlyvisible --name '^Werkzeugsuche$'"), "") << "the search window closes";
  key(window, "Escape");
  EXPECT_EQ(wait_for_exit(), 0);
  EXPECT_NE(station.read("wzk_gui.conf").find("selected_test_object=2\n"), std::string::npos);
  EXPECT_NE(station.read("stdout").find("test_object_table_selected id=2\n"), std::string::npos);
}

TEST_F(gui_run, LanguageArguments) {
  const std::string profile = station.path("wzk.prof");
  std::ofstream(profile) << "serial = C.1234\nmax_wait_ms = 5\n";
  struct row {
    const char* lang;
    const char* title;
    const char* diagnostic;  // expected on standard error
  } rows[] = {
      {"en",
       german_title, ""},  // names and addresses are never translated
      {"xx", german_title, "ERROR: couldn't map 'xx'\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.lang);
    start_window({r.lang}, &profile);
    EXPECT_EQ(shell("xdotool getwindowname " + window), r.title);
    screenshot(std::string("language_") + r.lang, window);
    key(window, "Escape");
    EXPECT_EQ(wait_for_exit(), 0);
    EXPECT_NE(station.read("stderr").find(r.diagnostic), std::string::npos) << station.read("stderr");
    EXPECT_NE(station.read("stdout").find(std::string("DEBUG: putenv(LANG=") + r.lang + ")"), std::string::npos);
    EXPECT_NE(station.read("wzk_gui.conf").find("selected_test_object=1\n"), std::string::npos);
  }
}

TEST_F(gui_run, GermanLocaleReadsTheFactorsOfTheConfiguration) {
  const std::string profile = station.path("wzk.prof");
  std::ofstream(profile) << "serial = C.1234\nmax_wait_ms = 5\n";
  const std::string conf =
      "database = \"kalvimo.db\"\nstart_peak_torque_factor = 0.75\nstop_peak_torque_factor = 0.2\n"
      "selected_test_person = 1\nselected_test_object = 2\n";
  std::ofstream(station.path("wzk_gui.conf")) << conf;
  start_window({"de"}, &profile);
  // On a loaded machine a key can reach the window before it takes keys: ask again.
  int status = -1;
  for (int attempt = 0; attempt < 3 && status == -1; ++attempt) {
    key(window, "Escape");
    status = wait_for_exit();
  }
  EXPECT_EQ(status, 0) << station.read("stderr");
  const std::string out = station.read("stdout");
  // The echo is printed in the German locale; the values are those of the file.
  EXPECT_NE(out.find("start_peak_torque_factor: 0,750000\n"), std::string::npos) << out;
  EXPECT_NE(out.find("initial_test_object_id: 2\n"), std::string::npos) << out;
  // Written back under the German locale, nothing changed: the user's lines
  // stay as they are, no "0,75" among them.
  EXPECT_EQ(station.read("wzk_gui.conf"), conf);
}

// A peak factor outside (0, 1] is not measured with: the window warns with the
// option and the file and uses the default, as wzk_cli calibrate does.
TEST_F(gui_run, FactorOutsideItsRangeFallsBackToTheDefaultWithAWarning) {
  std::ofstream(station.path("wzk_gui.conf")) << "start_peak_torque_factor = 1.5\nstop_peak_torque_factor = 0.2\n";
  start_window({"2", "run.sim"});
  int status = -1;
  for (int attempt = 0; attempt < 3 && status == -1; ++attempt) {
    key(window, "Escape");
    status = wait_for_exit();
  }
  EXPECT_EQ(status, 0) << station.read("stderr");
  EXPECT_NE(station.read("stderr").find(
                "WARNING: wzk_gui.conf:1: start_peak_torque_factor 1.5 lies outside (0, 1]; the default 0.6 is used\n"),
            std::string::npos)
      << station.read("stderr");
  const std::string out = station.read("stdout");
  EXPECT_NE(out.find("start_peak_torque_factor: 0.600000\n"), std::string::npos) << out;
  EXPECT_NE(out.find("stop_peak_torque_factor: 0.200000\n"), std::string::npos) << out;
}

// A configuration with a NUL byte is refused with its line: the window
// starts on the defaults at once and leaves the file as it found it.
TEST_F(gui_run, AConfigurationWithANulByteIsRefusedAndLeftAsItIs) {
  const std::string conf = "database = \"kalvimo.db\"\nstart_peak_torque_factor = 0.7\n" + std::string(100 * 1024, '\0');
  std::ofstream(station.path("wzk_gui.conf"), std::ios::binary) << conf;
  start_window({"2", "run.sim"});
  int status = -1;
  for (int attempt = 0; attempt < 3 && status == -1; ++attempt) {
    key(window, "Escape");
    status = wait_for_exit();
  }
  EXPECT_EQ(status, 0) << station.read("stderr");
  EXPECT_NE(station.read("stderr").find("WARNING: wzk_gui.conf:3: the file holds a NUL byte; it is not read and the "
                                        "defaults are used\n"),
            std::string::npos)
      << station.read("stderr");
  EXPECT_NE(station.read("stdout").find("start_peak_torque_factor: 0.600000\n"), std::string::npos);
  EXPECT_EQ(station.read("wzk_gui.conf"), conf);
}

// The database is opened off the window's thread; one that cannot be
// opened is said in an alert naming it, and the program ends as a start-up
// that fails does, leaving the configuration as it was.
TEST_F(gui_run, ADatabaseThatCannotBeOpenedEndsTheStartWithAnAlert) {
  std::ofstream(station.path("not_a_database.db")) << "these are no tables\n" << std::string(2000, 'x');
  const std::string conf = "database = \"not_a_database.db\"\nselected_test_object = 2\n";
  std::ofstream(station.path("wzk_gui.conf")) << conf;
  start_window({"1", "run.sim"});
  std::string alert;
  ASSERT_TRUE(wait_until([&] { return !(alert = dialog()).empty(); }, 20)) << station.read("stderr");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  screenshot("database_cannot_be_opened", alert);
  const std::string log = station.read("logfiles/wzk_gui.log");
  EXPECT_NE(log.find("ALERT: Die Station konnte nicht gestartet werden."), std::string::npos) << log;
  EXPECT_NE(log.find("Can't open sqlite database not_a_database.db"), std::string::npos) << log;
  ASSERT_TRUE(close_dialog());
  EXPECT_EQ(wait_for_exit(), 255);
  EXPECT_EQ(station.read("wzk_gui.conf"), conf);
  EXPECT_EQ(count_in("stderr", "Can't open sqlite database"), 1) << "said once, not by every load after it";
}

TEST_F(gui_run, NoTorqueTesterGivesAnAlertAndLeavesTheConfiguration) {
  const std::string conf = "selected_test_object = 2\n";
  std::ofstream(station.path("wzk_gui.conf")) << conf;
  const std::string none;
  start_window({}, &none);
  // The alert is the second visible window of the program.
  std::string alert;
  for (int i = 0; i < 100 && alert.empty(); ++i) {
    alert = shell("xdotool search --onlyvisible --pid " + std::to_string(pid) + " --name '' | grep -v " + window +
                  " | head -1");
    if (alert.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_NE(alert, "");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  screenshot("no_torque_tester_alert", "$(xdotool search --onlyvisible --name '' | head -1)");
  key(alert, "Return");
  EXPECT_EQ(wait_for_exit(), 255);
  EXPECT_EQ(station.read("wzk_gui.conf"), conf);
}

}  // namespace

namespace {

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A start from the desktop menu: a home directory that holds no station, the
// window started there with a simulation input named relative to it.
struct desktop_start : gui_run {
  std::filesystem::path home;
  std::filesystem::path per_user;
  void SetUp() override {
    home = station.dir / "home";
    per_user = home / ".local/share/wzk-station";
    std::filesystem::create_directories(home);
    std::filesystem::copy_file(station.dir / "run.sim", home / "run.sim");
    work_dir = home;
    extra_env = {"HOME=" + home.string(), "XDG_DATA_HOME="};
  }
};

}  // namespace

TEST_F(desktop_start, TheWindowWorksInThePerUserStation) {
  // The per-user station of an earlier start, with the station's records.
  std::filesystem::create_directories(per_user);
  std::filesystem::copy_file(station.dir / "kalvimo.db", per_user / "kalvimo.db");
  start_window({"2", "run.sim"});
  key(window, "Escape");
  EXPECT_EQ(wait_for_exit(), 0) << station.read("stderr");
  EXPECT_NE(read_text(per_user / "wzk_gui.conf").find("selected_test_object=2"), std::string::npos);
  EXPECT_NE(read_text(per_user / "logfiles/wzk_gui.log"), "");
  EXPECT_FALSE(std::filesystem::exists(home / "wzk_gui.conf"));
  EXPECT_FALSE(std::filesystem::exists(home / "kalvimo.db"));
  EXPECT_FALSE(std::filesystem::exists(home / "logfiles"));
}

TEST_F(desktop_start, AStationThatCannotBeUsedIsRefusedBeforeTheWindowOpens) {
  const std::string file = (home / "not-a-folder").string();
  std::ofstream(file) << "x\n";
  start({"--station", file});
  std::string alert;
  ASSERT_TRUE(wait_until([&] { return !(alert = dialog()).empty(); }, 10)) << station.read("stderr");
  screenshot("station_refused", alert);
  EXPECT_EQ(wait_for_window("^Kalvimo"), "");  // no main window behind the alert
  ASSERT_TRUE(close_dialog());
  EXPECT_EQ(wait_for_exit(), 255);
  EXPECT_NE(station.read("stderr").find("Das Stationsverzeichnis " + file +
                                        " kann nicht verwendet werden: Not a directory"),
            std::string::npos)
      << station.read("stderr");
  EXPECT_FALSE(std::filesystem::exists(per_user));
}

// A new station started with a simulation input (no operator, tool or
// torque tester yet) says in one alert what it lacks and how to add each,
// in the window's language; the window stays with those panels empty, and
// no load fails after it.
TEST_F(desktop_start, ANewStationSaysInOneAlertWhatItLacks) {
  const struct {
    const char* locale;
    const char* screenshot;
    const char* headline;
    const char* torque_tester;
  } languages[] = {
      {"C.UTF-8", "new_station_alert_de", "Der Station fehlt noch, was eine Kalibrierung braucht:",
       "mit „wzk_cli add-torque-tester“ anlegen"},
      {"en_US.UTF-8", "new_station_alert_en", "The station still lacks what a calibration needs:",
       "create it with “wzk_cli add-torque-tester”"},
  };
  for (const auto& l : languages) {
    SCOPED_TRACE(l.locale);
    // A station that holds nothing but its translations.
    const std::filesystem::path fresh = home / l.screenshot;
    std::filesystem::create_directories(fresh);
    std::filesystem::create_directory_symlink(std::filesystem::path(WZK_BINARY_DIR) / "po", fresh / "po");
    locale = l.locale;
    start_window({"--station", fresh.string(), "1", "run.sim"});
    std::string alert;
    ASSERT_TRUE(wait_until([&] { return !(alert = dialog()).empty(); }, 20)) << station.read("stderr");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    screenshot(l.screenshot, alert);
    const std::string log = read_text(fresh / "logfiles/wzk_gui.log");
    EXPECT_NE(log.find(std::string("ALERT: ") + l.headline), std::string::npos) << log;
    EXPECT_NE(log.find(l.torque_tester), std::string::npos) << log;
    ASSERT_TRUE(close_dialog());
    // Nothing else went wrong: no alert after it, no load that failed.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(dialog(), "");
    const std::string all = read_text(fresh / "logfiles/wzk_gui.log");
    int alerts = 0;
    for (std::size_t at = all.find("ALERT: "); at != std::string::npos; at = all.find("ALERT: ", at + 1)) ++alerts;
    EXPECT_EQ(alerts, 1) << all;
    EXPECT_EQ(station.read("stderr").find("with given id"), std::string::npos) << station.read("stderr");
    key(window, "Escape");
    EXPECT_EQ(wait_for_exit(), 0) << station.read("stderr");
  }
}
