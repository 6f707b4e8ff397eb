// The window at work, as a technician uses it: calibration runs from
// simulation inputs written by wzk_cli simulate (their stored values
// compared with wzk_cli replay on the same file, the certificate read back,
// the result banner's colour read from a screenshot), refused starts, Stop,
// and the record panels with their search windows. Everything is driven
// with xdotool at the window's coordinates.
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "dcc.h"
#include "../common/dcc_xml.h"
#include "window_at_work.h"
#include "x_environment.h"

namespace {

::testing::Environment* const x = ::testing::AddGlobalTestEnvironment(new x_environment);

// ---- refused starts

TEST_F(window_at_work, RefusedStartsNameTheirReason) {
  station.sql(
      "INSERT INTO test_person (id, name, supervisor, uncertainty) VALUES (2, 'Hans Unsicher', 'Max', 0.05);"
      "INSERT INTO test_object VALUES (3, 1, 'PM-0103', 'C-3', 'Demo', 'Set 20', 'II', 'C', 1, 0.2, 5, 20, 0.1, '', "
      "0, 0.5);"
      "INSERT INTO test_object VALUES (4, 1, 'PM-0104', 'Z-4', 'Fremd', 'Odd', 'I', 'Z', 1, 0.2, 5, 20, 0.1, '', "
      "0.05, 0);"
      "INSERT INTO test_object VALUES (5, 1, 'PM-0105', 'B-5', 'Demo', 'Big 400', 'I', 'A', 1, 0.5, 40, 400, 1, '', "
      "0, 0);");
  start_window({"1", "run.sim"});
  struct refusal {
    const char* what;
    std::function<void()> set_up;
    const char* message;  // the start of the message
    std::function<void()> tidy_up;
  } cases[] = {
      {"temperature 17.9", [&] { start_run(iso, "17.9"); }, "Kalibriertemperatur außerhalb des erlaubten Bereichs", {}},
      {"temperature 28.1", [&] { start_run(iso, "28.1"); }, "Kalibriertemperatur außerhalb des erlaubten Bereichs", {}},
      {"humidity 90.1", [&] { start_run(with_repeats, "20", "90.1"); },
       "relative Luftfeuchte außerhalb des erlaubten Bereichs", {}},
      {"impossible humidity", [&] { start_run(iso, "20", "101"); }, "Relative Luftfeuchte (=101 %) ist kein möglicher",
       {}},
      {"quick check at 0 Nm",
       [&] {
         click(quick);
         type_into(quick_nominal, "0");
         start_run(quick);
       },
       "Der Nominalwert muss ungleich 0 Nm sein.", {}},
      {"quick check beyond the tool",
       [&] {
         click(quick);
         type_into(quick_nominal, "150");
         start_run(quick);
       },
       "Der Nominalwert (=150.00 Nm) überschreitet das maximale Drehmoment", {}},
      {"quick check below the tool's range",
       [&] {
         click(quick);
         type_into(quick_nominal, "0,001");
         start_run(quick);
       },
       "Der Nominalwert (=0.001 Nm) unterschreitet den unteren Grenzwert des Schraubwerkzeugs (=10 Nm).", {}},
      {"uncertainty of the operator",
       [&] {
         type_into(person_id, "2");
         start_run(iso);
       },
       "Die erweiterte Messunsicherheit aus Messgerät und Bearbeiter (=5.00 %)", [&] { type_into(person_id, "1"); }},
      {"repeats on a IIC tool",
       [&] {
         type_into(tool_id, "3");
         start_run(with_repeats);
       },
       "Bei Drehmoment-Schraubwerkzeugen des Typs IIC und IIF ist keine automatische Wiederholung", {}},
      {"a type that is none of the twelve",
       [&] {
         type_into(tool_id, "4");
         start_run(iso);
       },
       "Das Drehmoment-Schraubwerkzeug 4 hat den Typ \"IZ\", der keiner der zwölf Typen", {}},
      {"a tool beyond the torque tester",
       [&] {
         type_into(tool_id, "5");
         start_run(iso);
       },
       "Das maximale Drehmoment des Schraubwerkzeugs überschreitet\nden Maximalwert des Messgeräts",
       [&] { type_into(tool_id, "1"); }},
      {"a tool being entered",
       [&] {
         click(tool_new);
         click(start_button);
       },
       "Bitte zuerst das Anlegen eines neuen Drehmoment-Schraubwerkzeugs beenden oder abbrechen.",
       [&] { click(tool_abort); }},
      {"an operator being entered",
       [&] {
         click(person_new);
         click(start_button);
       },
       "Bitte zuerst das Anlegen eines neuen Bearbeiters beenden oder abbrechen.", [&] { click(person_abort); }},
  };
  // The first refusal of a procedure check makes the operator id editable.
  for (const refusal& r : cases) {
    SCOPED_TRACE(r.what);
    const std::string refused = std::string("start refused: ") + r.message;
    const int before = count_in("stderr", "start refused: "), before_this = count_in("stderr", refused);
    r.set_up();
    ASSERT_TRUE(close_dialog()) << "no alert\n" << station.read("stderr");
    EXPECT_EQ(count_in("stderr", "start refused: "), before + 1);
    EXPECT_EQ(count_in("stderr", refused), before_this + 1) << station.read("stderr");
    if (r.tidy_up) r.tidy_up();
  }
  screenshot("refused_start_idle", window);
  // The limits themselves are accepted: the run starts (and ends at once
  // with the three records of run.sim).
  const int starts = count_in("logfiles/wzk_gui.log", "wzk::clear_steps");
  start_run(iso, "18", "90");
  EXPECT_TRUE(wait_until([&] { return count_in("logfiles/wzk_gui.log", "wzk::clear_steps") == starts + 1; }, 5));
  EXPECT_EQ(dialog(), "") << "no alert for a run that may start";
  EXPECT_EQ(sql("SELECT count(*) FROM measurement"), "0");
  // That run ended with its input, as the banner says in red; a start
  // refused after it shows its refusal and nothing of that run.
  EXPECT_EQ(wait_for_banner("input_ended", 5), red);
  start_run(iso, "17.9");
  ASSERT_TRUE(close_dialog()) << "no alert\n" << station.read("stderr");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // fifty ticks of the run timer
  const png_pixels after(screenshot("refused_after_an_ended_run", window));
  ASSERT_TRUE(after.ok());
  EXPECT_NE(after.at(banner.x, banner.y), red);
  // Nor an instruction of the run that did not start: the box is blank.
  EXPECT_EQ(instruction_ink(after), 0) << "the instruction box shows a text";
  key(window, "Escape");
  EXPECT_EQ(wait_for_exit(), 0);
}

// ---- calibration runs

TEST_F(window_at_work, IsoRunWithRepeatsReplacesTheRedValueAndStoresWhatReplayGives) {
  station.sql("UPDATE test_object SET dir_of_rotation = 1 WHERE id = 1;");
  const std::string tool = "--type IA --direction cw --min 10 --max 100 --procedure iso6789-repeats";
  // The third value at 20 Nm is 9 % high: shown red, then measured again.
  const std::string sim = simulate(tool + " --deviation 0.01,0.02,0.09,0.01 --noise 0.02", "repeats.sim");
  start_window({"1", sim});
  start_run(with_repeats);

  // The red cell shows until its repeat replaces it.
  bool red_seen = false;
  std::string png;
  wait_until(
      [&] {
        png = screenshot("run_red_cell", window);
        png_pixels p(png);
        red_seen = p.ok() && p.count(876, 487, 350, 20, red) > 100;
        return red_seen;
      },
      40);
  EXPECT_TRUE(red_seen) << "no red cell in the first row";
  wait_until(
      [&] {
        png_pixels p(screenshot("run_red_cell_repeated", window));
        return p.ok() && p.count(876, 487, 350, 20, red) == 0 && p.count(876, 487, 350, 20, white) > 1000;
      },
      20);
  png_pixels repeated(screenshot("run_red_cell_repeated", window));
  EXPECT_EQ(repeated.count(876, 487, 350, 20, red), 0);

  EXPECT_EQ(wait_for_banner("run_with_repeats_banner", 90), green);
  EXPECT_EQ(sql("SELECT norm FROM measurement"), "ISO6789 with repeats");
  EXPECT_EQ(sql("SELECT count(*) FROM measurement_item"), "15");
  EXPECT_EQ(stored_values(), replayed_values(tool + " --sim '" + sim + "'"));
  // The certificate was written and handed to the desktop's opener.
  const std::string opened = station.read("opened");
  ASSERT_NE(opened.find("_like_ISO6789.pdf"), std::string::npos) << opened;
  const std::string pdf = opened.substr(0, opened.find('\n'));
  EXPECT_NE(shell("pdftotext '" + station.path(pdf) + "' - | grep -c 'A-1/2'"), "0");
  // The measurement table stays after the run; the window is idle again.
  png_pixels after(screenshot("run_with_repeats_banner", window));
  EXPECT_GT(after.count(876, 487, 350, 70, white), 5000);
  key(window, "Escape");
  EXPECT_EQ(wait_for_exit(), 0);
}

TEST_F(window_at_work, IsoRunOutOfToleranceShowsARedBanner) {
  station.sql("UPDATE test_object SET dir_of_rotation = 1 WHERE id = 1;");
  const std::string tool = "--type IA --direction cw --min 10 --max 100 --procedure iso6789";
  const std::string sim = simulate(tool + " --deviation 0.01,0.01,0.09,0.01", "iso.sim");
  start_window({"1", sim});
  start_run(iso);
  EXPECT_EQ(wait_for_banner("run_iso_red_banner", 90), red);
  EXPECT_EQ(sql("SELECT norm FROM measurement"), "ISO6789");
  EXPECT_EQ(stored_values(), replayed_values(tool + " --sim '" + sim + "'"));
  EXPECT_NE(station.read("opened").find("_ISO6789.pdf"), std::string::npos);
  // No laboratory in the configuration: the run and its PDF stand, no DCC, and the station is told why.
  EXPECT_EQ(shell("ls '" + station.path("") + "' | grep -c '[.]xml$'"), "0");
  EXPECT_NE(station.read("stderr").find("note: no Digital Calibration Certificate (DCC) is written"),
            std::string::npos);
  key(window, "Escape");
  EXPECT_EQ(wait_for_exit(), 0);
}

TEST_F(window_at_work, ClickTooFastWithoutRepeatShowsAYellowBanner) {
  station.sql("INSERT INTO test_object VALUES (3, 1, 'PM-0103', 'F-3', 'Demo', 'Fixed 25', 'II', 'B', 1, 0.25, 25, "
              "25, 0.1, '', 0, 0.5);");
  const std::string tool = "--type IIB --direction cw --min 25 --max 25 --peak-trigger 0.5 --timing-repeat no";
  const std::string sim = simulate(tool + " --rise-time 0.2", "fast.sim");
  std::ofstream(station.path("wzk_gui.conf"))
      << "laboratory_name = \"Labor & Co\"\nlaboratory_email = \"l@example.com\"\nlaboratory_city = \"Bonn\"\n"
         "laboratory_country = \"DE\"\n";
  start_window({"3", sim});
  click(no_timing_repeat);
  start_run(iso);
  EXPECT_EQ(wait_for_banner("run_timing_yellow_banner", 60), yellow);
  EXPECT_EQ(stored_values(), replayed_values(tool + " --sim '" + sim + "'"));
  // Beside the certificate its DCC, with the yellow banner's verdict.
  const std::string opened = station.read("opened");
  ASSERT_NE(opened.find("_ISO6789.pdf"), std::string::npos) << opened;
  const std::string pdf = station.path(opened.substr(0, opened.find('\n')));
  const test_support::dcc_xml dcc(station.read(std::filesystem::path(dcc_file_name_beside(pdf)).filename().string()));
  EXPECT_EQ(dcc.one("//dcc:statement[@refType='basic_conformity']/dcc:conformity"), "conditionalPass");
  EXPECT_EQ(dcc.one("//dcc:calibrationLaboratory/dcc:contact/dcc:name/dcc:content"), "Labor & Co");
  key(window, "Escape");
  EXPECT_EQ(wait_for_exit(), 0);
}

TEST_F(window_at_work, QuickCheckStoresTheRunWithoutACertificate) {
  station.sql("UPDATE test_object SET dir_of_rotation = 1 WHERE id = 1;");
  const std::string sim =
      simulate("--type IA --direction cw --min 10 --max 100 --procedure quick --nominal 50", "quick.sim");
  start_window({"1", sim});
  click(quick);
  type_into(quick_nominal, "50");
  start_run(quick);
  EXPECT_EQ(wait_for_banner("quick_check_banner", 40), green);
  EXPECT_EQ(sql("SELECT norm, count(*) FROM measurement JOIN measurement_item ON measurement = measurement.id"),
            "quick-check|5");
  EXPECT_FALSE(std::filesystem::exists(station.path("opened")));
  key(window, "Escape");
  EXPECT_EQ(wait_for_exit(), 0);
}

TEST_F(window_at_work, ARunThatCannotBeStoredIsShownAndKeptWhileTheWindowStays) {
  station.sql("UPDATE test_object SET dir_of_rotation = 1 WHERE id = 1;"
              "CREATE TRIGGER no_runs BEFORE INSERT ON measurement BEGIN SELECT RAISE(FAIL, 'no runs today'); END;");
  const std::string sim =
      simulate("--type IA --direction cw --min 10 --max 100 --procedure quick --nominal 50", "quick.sim");
  start_window({"1", sim});
  click(quick);
  type_into(quick_nominal, "50");
  start_run(quick);
  std::string alert;
  ASSERT_TRUE(wait_until([&] { return !(alert = dialog()).empty(); }, 40)) << station.read("stderr");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::string err = station.read("stderr");
  EXPECT_NE(err.find("ERROR: The run could not be stored"), std::string::npos) << err;
  const size_t at = err.find("store them with: wzk_cli import-recovery ");
  ASSERT_NE(at, std::string::npos) << err;
  std::string recovery = err.substr(at + 41);
  recovery = recovery.substr(0, recovery.find('\n'));
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(station.dir) / recovery)) << recovery;
  ASSERT_TRUE(close_dialog());
  // The banner no longer says "Speichern …": red, the run is not stored and
  // its file is named (read in the screenshot; the pixel is the banner's own
  // inside its border, clear of the label).
  const png_pixels shown(screenshot("run_not_stored_banner", window));
  ASSERT_TRUE(shown.ok());
  EXPECT_EQ(shown.at(785, 704), red);
  // The program goes on: idle, and it ends normally.
  const int refusals = count_in("stderr", "start refused: ");
  start_run(iso, "5");
  ASSERT_TRUE(close_dialog());
  EXPECT_EQ(count_in("stderr", "start refused: "), refusals + 1);
  key(window, "Escape");
  EXPECT_EQ(wait_for_exit(), 0);
  EXPECT_EQ(sql("SELECT count(*) FROM measurement"), "0");
}

// The banner of a run that was not stored, in each language of the window
// (the screenshots are looked at: the text wraps inside the banner).
TEST_F(window_at_work, TheBannerOfARunNotStoredInEveryLanguage) {
  station.sql("UPDATE test_object SET dir_of_rotation = 1 WHERE id = 1;"
              "CREATE TRIGGER no_runs BEFORE INSERT ON measurement BEGIN SELECT RAISE(FAIL, 'no runs today'); END;");
  const std::string sim =
      simulate("--type IA --direction cw --min 10 --max 100 --procedure quick --nominal 50", "quick.sim");
  for (const char* lang : {"en_US", "fr_FR", "es_ES", "it_IT"}) {
    SCOPED_TRACE(lang);
    locale = std::string(lang) + ".UTF-8";
    start_window({"1", sim});
    click(quick);
    type_into(quick_nominal, "50");
    start_run(quick);
    ASSERT_TRUE(wait_until([&] { return !dialog().empty(); }, 40)) << station.read("stderr");
    ASSERT_TRUE(close_dialog());
    const png_pixels shown(screenshot(std::string("run_not_stored_banner_") + lang, window));
    EXPECT_NE(station.read("stderr").find("ERROR: "), std::string::npos);
    ASSERT_TRUE(shown.ok());
    EXPECT_EQ(shown.at(785, 704), red);
    key(window, "Escape");
    EXPECT_EQ(wait_for_exit(), 0);
  }
  EXPECT_EQ(sql("SELECT count(*) FROM measurement"), "0");
}

TEST_F(window_at_work, StopInTheMiddleStoresNothing) {
  station.sql("UPDATE test_object SET dir_of_rotation = 1 WHERE id = 1;");
  const std::string sim = simulate("--type IA --direction cw --min 10 --max 100", "stop.sim");
  start_window({"1", sim});
  start_run(iso);
  std::this_thread::sleep_for(std::chrono::seconds(8));
  screenshot("run_running", window);
  click(stop_button);
  EXPECT_EQ(wait_for_banner("run_stopped_banner", 5), red);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // The stopped run's instruction is gone with it.
  const png_pixels stopped(screenshot("run_stopped", window));
  ASSERT_TRUE(stopped.ok());
  EXPECT_EQ(instruction_ink(stopped), 0) << "the instruction box still shows a step";
  EXPECT_EQ(sql("SELECT count(*) FROM measurement"), "0");
  EXPECT_EQ(sql("SELECT count(*) FROM measurement_item"), "0");
  EXPECT_FALSE(std::filesystem::exists(station.path("opened")));
  // Idle again: a new start is taken (and refused for its temperature).
  const int refusals = count_in("stderr", "start refused: ");
  start_run(iso, "5");
  ASSERT_TRUE(close_dialog());
  EXPECT_EQ(count_in("stderr", "start refused: Kalibriertemperatur"), refusals + 1);
  key(window, "Escape");
  EXPECT_EQ(wait_for_exit(), 0);
}

TEST_F(window_at_work, RunOnTheEmulatedInstrumentConfirmedWithTheConfirmButton) {
  station.sql("UPDATE test_object SET dir_of_rotation = 1 WHERE id = 1;");
  // The instrument plays what the simulated operator does; it sends no
  // confirmation flags, so each confirmation (the records with flag 1) is
  // stretched into ten seconds of an unloaded tool, in which the technician
  // presses the button while the instruction asks for it.
  const std::string sim = simulate("--type IA --direction cw --min 10 --max 100 --procedure iso6789", "iso.sim");
  std::vector<double> confirm_at = write_played_run(sim, station.path("played.sim"), 10);
  for (double& at : confirm_at) at += 3;  // seconds of the stream
  ASSERT_EQ(confirm_at.size(), 2u) << "the tare of the torque tester and of the tool";
  std::ofstream(station.path("wzk.prof")) << "serial = C.4711\nf_max = 100\ndigits = 2\ntorque_file = "
                                          << station.path("played.sim") << "\nfifo_packets = 1000\n";
  std::ofstream(station.path("wzk_gui.conf")) << "selected_test_person=1\nselected_test_object=1\n";
  const std::string profiles = station.path("wzk.prof");
  start_window({}, &profiles);
  start_run(iso);
  const auto started = std::chrono::steady_clock::now();
  for (double at : confirm_at) {
    std::this_thread::sleep_until(started + std::chrono::milliseconds(long(at * 1000)));
    click(confirm_button);
  }
  screenshot("device_run_running", window);
  EXPECT_EQ(wait_for_banner("device_run_banner", 120), green) << station.read("stderr");
  // Stored with the instrument's own record beside the simulation's row 1.
  EXPECT_EQ(sql("SELECT t.serial_number, m.norm FROM measurement m JOIN torque_tester t ON t.id = m.torque_tester_id"),
            "C.4711|ISO6789");
  EXPECT_EQ(sql("SELECT count(*) FROM measurement_item"), "15");
  EXPECT_NE(station.read("opened").find("_ISO6789.pdf"), std::string::npos);
  key(window, "Escape");
  EXPECT_EQ(wait_for_exit(), 0);
}

// ---- record panels

TEST_F(window_at_work, AnOperatorIsCreatedAndMandatoryFieldsAreAsked) {
  start_window({"1", "run.sim"});
  click(person_new);
  type_into(person_name, "Jo O'Brien \"%_*\"");
  type_into(person_supervisor, "Max");
  click(person_save);  // uncertainty 0: refused
  ASSERT_TRUE(close_dialog());
  EXPECT_EQ(sql("SELECT count(*) FROM test_person"), "1");
  type_into(person_uncertainty, "0.3");
  click(person_save);
  EXPECT_TRUE(wait_until([&] { return sql("SELECT count(*) FROM test_person") == "2"; }, 5));
  EXPECT_EQ(sql("SELECT name, supervisor, uncertainty FROM test_person WHERE id = 2"),
            "Jo O'Brien \"%_*\"|Max|0.003");
  key(window, "Escape");
  EXPECT_EQ(wait_for_exit(), 0);
  EXPECT_NE(station.read("wzk_gui.conf").find("selected_test_person=2\n"), std::string::npos);
}

TEST_F(window_at_work, ToolsOfEachFamilyAreCreated) {
  start_window({"1", "run.sim"});
  struct family {
    const char* type;
    int downs;  // from "IA" in the type menu
    const char* min;
  } families[] = {{"IA", 0, "10"}, {"ID", 3, "1"}, {"IIA", 5, "12"}, {"IIC", 7, "5"}};
  int n = 2;
  for (const family& f : families) {
    SCOPED_TRACE(f.type);
    click(tool_new);
    type_into(equipment, std::string("NEU-") + f.type);
    type_into(serial, std::string("S-") + f.type);
    type_into(manufacturer, "Werk");
    type_into(model, "M 20");
    click(type_choice);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::string keys;
    for (int i = 0; i < f.downs; ++i) keys += " Down";
    shell("xdotool key --delay 50" + keys + " Return");
    type_into(min_torque, f.min);
    type_into(max_torque, "20");
    if (std::string(f.type) != "IIC") type_into(resolution, "0.1");  // no scale: no resolution field
    screenshot(std::string("new_tool_") + f.type, window);
    click(tool_save);
    ++n;
    EXPECT_TRUE(wait_until([&] { return sql("SELECT count(*) FROM test_object") == std::to_string(n); }, 5));
    EXPECT_EQ(sql("SELECT active, equipment_number, DIN_type || DIN_class, max_torque, accuracy FROM test_object "
                  "WHERE id = " + std::to_string(n)),
              std::string("1|NEU-") + f.type + "|" + f.type + "|20.0|0.0");
  }
  // The upper limit is mandatory.
  click(tool_new);
  type_into(equipment, "X");
  type_into(serial, "X");
  type_into(manufacturer, "X");
  type_into(model, "X");
  click(tool_save);
  ASSERT_TRUE(close_dialog());
  EXPECT_EQ(sql("SELECT count(*) FROM test_object"), std::to_string(n));
  // A lower limit above the upper one or below zero is refused; the limits
  // themselves are a range.
  type_into(max_torque, "20");
  type_into(resolution, "0.1");
  for (const char* min : {"30", "-1"}) {
    SCOPED_TRACE(min);
    type_into(min_torque, min);
    click(tool_save);
    ASSERT_TRUE(wait_until([&] { return !dialog().empty(); }, 10));
    screenshot(std::string("tool_lower_limit_") + min, dialog());
    ASSERT_TRUE(close_dialog());
    EXPECT_EQ(sql("SELECT count(*) FROM test_object"), std::to_string(n));
  }
  type_into(min_torque, "20");
  click(tool_save);
  ++n;
  EXPECT_TRUE(wait_until([&] { return sql("SELECT count(*) FROM test_object") == std::to_string(n); }, 5));
  EXPECT_EQ(sql("SELECT min_torque, max_torque FROM test_object WHERE id = " + std::to_string(n)), "20.0|20.0");
  key(window, "Escape");
  EXPECT_EQ(wait_for_exit(), 0);
}

TEST_F(window_at_work, CopyEditAndDeleteATool) {
  start_window({"1", "run.sim"});
  // Copy: a second record; the copied one stays active.
  click(tool_copy);
  type_into(equipment, "PM-0201");
  type_into(serial, "A-9");
  click(tool_save);
  ASSERT_TRUE(wait_until([&] { return sql("SELECT count(*) FROM test_object") == "3"; }, 5));
  EXPECT_EQ(sql("SELECT active, equipment_number, model FROM test_object WHERE id IN (1, 3) ORDER BY id"),
            "1|PM-0101|Beam 100\n1|PM-0201|Beam 100");

  // Edit of tool 3 keeping its equipment number: the old record is retired
  // under a renamed number, the new one is active.
  click(tool_edit);
  type_into(model, "Beam 100 neu");
  click(tool_save);
  ASSERT_TRUE(wait_until([&] { return sql("SELECT count(*) FROM test_object") == "4"; }, 5));
  EXPECT_EQ(sql("SELECT active, equipment_number LIKE 'PM-0201(deleted on %)' FROM test_object WHERE id = 3"), "0|1");
  EXPECT_EQ(sql("SELECT active, equipment_number, model FROM test_object WHERE id = 4"), "1|PM-0201|Beam 100 neu");

  // An edit whose new record cannot be stored changes nothing: here a
  // second active tool with the number PM-0101 (which this database's own
  // index would refuse as well).
  station.sql("CREATE UNIQUE INDEX one_active_number ON test_object(equipment_number) WHERE active = 1;");
  click(tool_edit);
  type_into(equipment, "PM-0101");
  click(tool_save);
  ASSERT_TRUE(close_dialog());
  EXPECT_NE(station.read("stderr").find("ERROR: the tool was not saved"), std::string::npos);
  EXPECT_EQ(sql("SELECT count(*) FROM test_object"), "4");
  EXPECT_EQ(sql("SELECT active, equipment_number FROM test_object WHERE id = 4"), "1|PM-0201");
  click(tool_abort);

  // Delete tool 4: asked first, then retired; the nearest active tool is shown.
  click(tool_delete);
  std::string question;
  ASSERT_TRUE(wait_until([&] { return !(question = dialog()).empty(); }, 10));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  screenshot("delete_question", question);
  key(question, "Return");  // "Nein", the default button: nothing changes
  ASSERT_TRUE(wait_until([&] { return dialog().empty(); }, 5));
  EXPECT_EQ(sql("SELECT active FROM test_object WHERE id = 4"), "1");
  click(tool_delete);
  ASSERT_TRUE(wait_until([&] { return !(question = dialog()).empty(); }, 10));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  gui_run::click(question, 345, 81);  // "Ja", at the bottom right
  EXPECT_TRUE(wait_until([&] { return sql("SELECT active FROM test_object WHERE id = 4") == "0"; }, 5));
  key(window, "Escape");
  EXPECT_EQ(wait_for_exit(), 0);
  EXPECT_NE(station.read("wzk_gui.conf").find("selected_test_object=2\n"), std::string::npos);
}

TEST_F(window_at_work, SearchesWithWildcardsChooseByDoubleClickAndByChoose) {
  station.sql("INSERT INTO test_object VALUES (3, 1, 'X%_1', 'Q-1', 'Acme', 'Q', 'I', 'A', 1, 0.2, 5, 20, 0.1, '', "
              "0, 0);"
              "INSERT INTO test_object VALUES (4, 1, 'XAB1', 'Q-2', 'Acme', 'Q', 'I', 'A', 1, 0.2, 5, 20, 0.1, '', "
              "0, 0);"
              "INSERT INTO test_person (id, name, supervisor, uncertainty) VALUES (2, 'Zoe Zeta', 'Max', 0.002);");
  start_window({"1", "run.sim"});
  click(tool_search);
  std::string search = wait_for_window("^Werkzeugsuche$");
  ASSERT_NE(search, "");
  // "%" and "_" are matched as themselves: only X%_1 is found, chosen by double click.
  gui_run::click(search, 275, 40);
  key(search, "ctrl+a BackSpace");
  type_text("X%_?");
  key(search, "Return");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  screenshot("tool_search_literal", search);
  gui_run::click(search, 200, 141, 2);
  EXPECT_TRUE(wait_until([&] { return shell("xdotool search --onlyvisible --name '^Werkzeugsuche$'") == ""; }, 5));

  // "X*1" finds both; the second row is chosen with "wählen".
  click(tool_search);
  search = wait_for_window("^Werkzeugsuche$");
  ASSERT_NE(search, "");
  gui_run::click(search, 275, 40);
  key(search, "ctrl+a BackSpace");
  type_text("X*1");
  key(search, "Return");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  gui_run::click(search, 200, 166);
  gui_run::click(search, 880, 620);
  EXPECT_TRUE(wait_until([&] { return shell("xdotool search --onlyvisible --name '^Werkzeugsuche$'") == ""; }, 5));

  // Operators by name, chosen with "wählen".
  click(person_search);
  const std::string people = wait_for_window("^Bearbeitersuche$");
  ASSERT_NE(people, "");
  gui_run::click(people, 310, 35);
  key(people, "ctrl+a BackSpace");
  type_text("Z?e*");
  key(people, "Return");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  screenshot("person_search", people);
  gui_run::click(people, 200, 107);
  gui_run::click(people, 615, 515);
  EXPECT_TRUE(wait_until([&] { return shell("xdotool search --onlyvisible --name '^Bearbeitersuche$'") == ""; }, 5));
  key(window, "Escape");
  EXPECT_EQ(wait_for_exit(), 0);
  // The choices in their order, written as they were made.
  const std::string out = station.read("stdout");
  const size_t first = out.find("test_object_table_selected id=3\n");
  const size_t second = out.find("test_object_table_selected id=4\n");
  EXPECT_NE(first, std::string::npos) << out;
  EXPECT_NE(second, std::string::npos) << out;
  EXPECT_LT(first, second);
  EXPECT_NE(out.find("test_person_table_selected id=2\n"), std::string::npos);
  const std::string conf = station.read("wzk_gui.conf");
  EXPECT_NE(conf.find("selected_test_person=2\n"), std::string::npos) << conf;
  EXPECT_NE(conf.find("selected_test_object=4\n"), std::string::npos) << conf;
}

}  // namespace
