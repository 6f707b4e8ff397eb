// The window's tool browser and history: a station whose runs were made by
// wzk_cli (tool PM-0101 edited after two runs, one out of tolerance; tool
// PM-0102 with an ISO 6789 run and a quick check), driven with xdotool; the
// database, the certificates written and what the desktop was asked to
// open are read afterwards.
#include <filesystem>
#include <map>
#include <ostream>

#include "../common/dcc_xml.h"
#include "../common/pdf_text.h"
#include "window_at_work.h"
#include "x_environment.h"

namespace {

::testing::Environment* const x = ::testing::AddGlobalTestEnvironment(new x_environment);

// In the tool browser and the history window (window coordinates).
const point browser_history{64, 620}, browser_due{194, 620}, history_certificate{505, 470},
    history_curves{625, 470}, history_close{740, 470};
// The middle of row r (from 0) of the browser's table and of the history
// table, both with a 25-pixel header and 25-pixel rows; a point of a
// history row's cell above its text.
point browser_row(int r) { return {300, 110 + 2 + 25 + 12 + 25 * r}; }
point history_row(int r, int x = 300) { return {x, 10 + 2 + 25 + 12 + 25 * r}; }
int history_cell_top(int r) { return 10 + 2 + 25 + 25 * r + 4; }
const int history_verdict_x = 45 + 150 + 125 + 140 + 45 + 45 + 100;
const int browser_due_date_x = 9 + 40 + 150 * 4 + 70 + 70 + 55;

struct tool_history_window : window_at_work {
  std::string cli(const std::string& args) { return shell(std::string(WZK_CLI) + " " + args + " 2>&1"); }

  // Runs of tools 1 and 2 as wzk_cli stores them, then tool 1 edited: its
  // record 1 retired, record 3 stored under the same number.
  void make_history() {
    cli("simulate --type IA --direction both --min 10 --max 100 --out '" + station.path("ok1.sim") + "'");
    cli("simulate --type IA --direction both --min 10 --max 100 --deviation 0.1 --out '" + station.path("bad1.sim") + "'");
    cli("simulate --type IIA --direction cw --min 12 --max 60 --out '" + station.path("ok2.sim") + "'");
    cli("simulate --type IIA --direction cw --min 12 --max 60 --procedure quick --nominal 30 --out '" +
        station.path("q2.sim") + "'");
    const std::string db = " --db '" + station.path("kalvimo.db") + "' --operator 1 --temperature 21 --humidity 45 --no-open";
    const std::string in = "cd '" + station.dir.string() + "' && ";
    shell(in + WZK_CLI + " calibrate --tool 1 --procedure iso6789 --sim ok1.sim" + db);
    shell(in + WZK_CLI + " calibrate --tool 1 --procedure iso6789 --sim bad1.sim" + db);
    shell(in + WZK_CLI + " calibrate --tool 2 --procedure iso6789 --sim ok2.sim" + db);
    shell(in + WZK_CLI + " calibrate --tool 2 --procedure quick --nominal 30 --sim q2.sim" + db);
    ASSERT_EQ(sql("SELECT group_concat(test_object_id || norm, ' ') FROM measurement"),
              "1ISO6789 1ISO6789 2ISO6789 2quick-check");
    // Runs 1 and 2 a second apart at least, so newest first is by end time.
    station.sql("UPDATE measurement SET end_time = '2026-01-10 10:00:00' WHERE id = 1;"
                "UPDATE measurement SET end_time = '2026-02-10 10:00:00' WHERE id = 2;");
    ASSERT_EQ(shell(in + WZK_CLI + " retire-tool 1 --db kalvimo.db 2>&1 >/dev/null"), "");
    ASSERT_EQ(cli("add-tool --db '" + station.path("kalvimo.db") +
                  "' --type IA --direction both --min 10 --max 100 --resolution 0.5 --equipment PM-0101 --serial A-1/2 "
                  "--manufacturer Demo --model 'Beam 100' --lever-length 0.42 --attachments Ratsche"),
              "3");
  }

  std::string open_window_of(const std::string& title) {
    const std::string id = wait_for_window(title);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    return id;
  }
  static bool shown(const std::string& title) {
    return !shell("xdotool search --onlyvisible --name '" + title + "' 2>/dev/null").empty();
  }
  void click_in(const std::string& win, point p, int repeat = 1) { gui_run::click(win, p.x, p.y, repeat); }

  // "Verlauf" in the tool browser with no row chosen: the history of the
  // main window's tool; its window id, "" when none opened.
  std::string open_history_of_main_window_tool(const std::string& equipment_number) {
    click(tool_search);
    const std::string browser = open_window_of("^Werkzeugsuche$");
    if (browser.empty()) return "";
    click_in(browser, browser_history);
    return open_window_of("^Kalibrierverlauf " + equipment_number + "$");
  }

  std::vector<std::string> certificates() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(station.dir))
      if (e.path().extension() == ".pdf") names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(tool_history_window, HistoryOfAnEditedToolAndItsCertificateWrittenAgain) {
  make_history();
  const std::vector<std::string> before = certificates();
  ASSERT_EQ(before.size(), 3u);
  start_window({"3", "run.sim"});
  click(tool_search);
  const std::string browser = open_window_of("^Werkzeugsuche$");
  ASSERT_NE(browser, "");
  // No row chosen: the history of the tool in the main window.
  click_in(browser, browser_history);
  const std::string history = open_window_of("^Kalibrierverlauf PM-0101$");
  ASSERT_NE(history, "") << station.read("stderr");
  {
    png_pixels p(screenshot("history_edited_tool", history));
    ASSERT_TRUE(p.ok());
    // Newest first, the runs of the retired record 1 included: run 2 out of tolerance, run 1 within.
    EXPECT_EQ(p.at(history_verdict_x, history_cell_top(0)), red);
    EXPECT_EQ(p.at(history_verdict_x, history_cell_top(1)), green);
    EXPECT_EQ(p.at(history_verdict_x, history_cell_top(2)), p.at(history_verdict_x, 300));  // no third run
  }
  // A double click on run 1 writes its certificate again, beside the first one, and opens it.
  click_in(history, history_row(1), 2);
  ASSERT_TRUE(wait_until([&] { return certificates().size() == 4; }, 20)) << station.read("stderr");
  std::vector<std::string> after = certificates();
  std::vector<std::string> added;
  std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(added));
  ASSERT_EQ(added.size(), 1u);
  EXPECT_TRUE(wait_until([&] { return station.read("opened") == added[0] + "\n"; }, 10)) << station.read("opened");
  const std::string page1 = test_support::page_text(station.path(added[0]), 1);
  EXPECT_NE(page1.find("PM-0101"), std::string::npos);
  EXPECT_EQ(page1.find("deleted on"), std::string::npos);
  EXPECT_EQ(dialog(), "");
  EXPECT_EQ(sql("SELECT count(*) FROM measurement"), "4");  // nothing stored changed
}

// The station's configuration names its laboratory: a certificate written
// again from the history names it too, and gets its DCC beside it, the same
// certificate as the DCC of the calibration by its identifier. A DCC that
// cannot be written is told; the PDF is written and opened all the same.
struct laboratory_language {
  const char* locale;
  const char* browser_title;
  const char* history_title;
  const char* dcc_failed;  // the alert's first words in the window's language
};

// The case by its locale in the test's name.
void PrintTo(const laboratory_language& language, std::ostream* out) { *out << language.locale; }

struct certificate_with_dcc : tool_history_window, ::testing::WithParamInterface<laboratory_language> {
  // The DCCs in the station by the run each is of.
  std::map<std::string, std::string> dcc_of_run() {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(station.dir))
      if (e.path().extension() == ".xml") {
        const test_support::dcc_xml x(station.read(e.path().filename().string()));
        files[x.one("//dcc:coreData//dcc:identification[@refType='wzk_runId']/dcc:value")] =
            e.path().filename().string();
      }
    return files;
  }
};

TEST_P(certificate_with_dcc, HistoryWritesTheCertificateOfTheConfiguredLaboratoryWithItsDcc) {
  const laboratory_language& language = GetParam();
  const std::string suffix = std::string("_") + std::string(language.locale).substr(0, 2);
  // Before the runs: wzk_cli writes their DCCs beside their certificates.
  std::ofstream(station.path("wzk_gui.conf"))
      << "laboratory_name = \"Prüflabor Nord GmbH\"\nlaboratory_email = \"labor@example.com\"\n"
         "laboratory_city = \"Hamburg\"\nlaboratory_country = \"DE\"\n";
  make_history();
  const std::vector<std::string> before = certificates();
  ASSERT_EQ(before.size(), 3u);
  const std::map<std::string, std::string> first_dccs = dcc_of_run();
  ASSERT_EQ(first_dccs.size(), 3u);
  locale = language.locale;
  start_window({"3", "run.sim"});
  click(tool_search);
  const std::string browser = open_window_of(std::string("^") + language.browser_title + "$");
  ASSERT_NE(browser, "");
  click_in(browser, browser_history);
  const std::string history = open_window_of(std::string("^") + language.history_title + " PM-0101$");
  ASSERT_NE(history, "") << station.read("stderr");

  // Run 1 of the retired record 1, written again beside its first certificate.
  click_in(history, history_row(1), 2);
  ASSERT_TRUE(wait_until([&] { return certificates().size() == 4; }, 20)) << station.read("stderr");
  std::vector<std::string> after = certificates(), added;
  std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(added));
  ASSERT_EQ(added.size(), 1u);
  const std::string pdf = added[0], base = pdf.substr(0, pdf.size() - 4);
  EXPECT_TRUE(wait_until([&] { return station.read("opened") == pdf + "\n"; }, 10)) << station.read("opened");
  ASSERT_TRUE(std::filesystem::exists(station.path(base + ".xml"))) << station.read("stderr");
  const test_support::dcc_xml reprint(station.read(base + ".xml")), first(station.read(first_dccs.at("1")));
  EXPECT_EQ(reprint.one("//dcc:coreData//dcc:identification[@refType='wzk_runId']/dcc:value"), "1");
  EXPECT_EQ(reprint.one("//dcc:uniqueIdentifier"), first.one("//dcc:uniqueIdentifier"));
  EXPECT_NE(reprint.one("//dcc:uniqueIdentifier"),
            test_support::dcc_xml(station.read(first_dccs.at("2"))).one("//dcc:uniqueIdentifier"));
  EXPECT_EQ(reprint.one("//dcc:calibrationLaboratory/dcc:contact/dcc:name/dcc:content"), "Prüflabor Nord GmbH");
  EXPECT_EQ(reprint.one("//dcc:item//dcc:identification[@refType='wzk_equipmentNumber']/dcc:value"), "PM-0101");
  EXPECT_EQ(reprint.all("//si:value"), first.all("//si:value"));
  // The PDF's document information names the laboratory and the number the tool carried.
  const std::string info = shell("pdfinfo '" + station.path(pdf) + "'");
  EXPECT_NE(info.find("Author:          Prüflabor Nord GmbH\n"), std::string::npos) << info;
  EXPECT_NE(info.find("Title:           Kalibrierschein PM-0101, Seriennummer A-1/2\n"), std::string::npos) << info;
  EXPECT_EQ(info.find("deleted on"), std::string::npos) << info;
  screenshot("history_certificate_with_dcc" + suffix, history);

  // Run 2 with a start time that is no date: its PDF, but no DCC, and an alert saying so.
  station.sql("UPDATE measurement SET start_time = 'gestern' WHERE id = 2;");
  click_in(history, history_row(0));
  click_in(history, history_certificate);
  std::string alert;
  ASSERT_TRUE(wait_until([&] { return !(alert = dialog()).empty(); }, 20)) << station.read("stderr");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  screenshot("history_dcc_not_written" + suffix, alert);
  EXPECT_TRUE(close_dialog());
  EXPECT_EQ(certificates().size(), 5u);
  const std::string opened = station.read("opened");
  EXPECT_EQ(std::count(opened.begin(), opened.end(), '\n'), 2) << opened;
  const std::string log = station.read("logfiles/wzk_gui.log");
  EXPECT_NE(log.find(std::string("ALERT: ") + language.dcc_failed), std::string::npos) << log;
  EXPECT_NE(log.find("run 2 gets no DCC: its start time 'gestern' is no date"), std::string::npos) << log;
  EXPECT_EQ(sql("SELECT count(*) FROM measurement"), "4");  // nothing stored changed
}

INSTANTIATE_TEST_SUITE_P(
    languages, certificate_with_dcc,
    ::testing::Values(laboratory_language{"de_DE.UTF-8", "Werkzeugsuche", "Kalibrierverlauf",
                                          "Das Zertifikat ist geschrieben, sein digitales Kalibrierzertifikat (DCC) "
                                          "aber nicht."},
                      laboratory_language{"en_US.UTF-8", "Tool search", "Calibration history",
                                          "The certificate is written, but its Digital Calibration Certificate (DCC) "
                                          "is not."}),
    [](const auto& info) { return std::string(info.param.locale).substr(0, 2); });

TEST_F(tool_history_window, QuickCheckHasNoCertificate) {
  make_history();
  start_window({"2", "run.sim"});
  const std::string history = open_history_of_main_window_tool("PM-0102");
  ASSERT_NE(history, "");
  {
    png_pixels p(screenshot("history_quick_check", history));
    EXPECT_EQ(p.at(history_verdict_x, history_cell_top(0)), green);  // the quick check, the newest
    EXPECT_EQ(p.at(history_verdict_x, history_cell_top(1)), green);
  }
  click_in(history, history_row(0));
  click_in(history, history_certificate);
  std::string alert;
  ASSERT_TRUE(wait_until([&] { return !(alert = dialog()).empty(); }, 10));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  screenshot("history_quick_check_alert", alert);
  EXPECT_TRUE(close_dialog());
  EXPECT_EQ(certificates().size(), 3u);
  EXPECT_EQ(station.read("opened"), "");
  EXPECT_NE(station.read("logfiles/wzk_gui.log").find("run 4"), std::string::npos);
  // The window stays usable: the history closes.
  click_in(history, history_close);
  EXPECT_TRUE(wait_until([&] { return !shown("^Kalibrierverlauf"); }, 5));
}

// "Kurven" draws the run's torque curves from its raw log into a new file,
// as wzk_cli curves draws them, and opens it; a second press never replaces it.
TEST_F(tool_history_window, CurvesOfARunAreWrittenAsTheCommandLineWritesThemAndOpened) {
  make_history();
  ASSERT_EQ(shell("cd '" + station.dir.string() + "' && " + WZK_CLI + " curves --run 3 --out cli_curves.pdf 2>&1"),
            "curves: cli_curves.pdf");
  start_window({"2", "run.sim"});
  const std::string history = open_history_of_main_window_tool("PM-0102");
  ASSERT_NE(history, "");
  click_in(history, history_row(1));  // run 3, the ISO 6789 run of the click wrench
  click_in(history, history_curves);
  ASSERT_TRUE(wait_until([&] { return station.read("opened") == "run3_curves.pdf\n"; }, 20))
      << station.read("opened") << station.read("stderr");
  click_in(history, history_curves);
  ASSERT_TRUE(wait_until([&] { return station.read("opened") == "run3_curves.pdf\nrun3_curves_2.pdf\n"; }, 20))
      << station.read("opened");
  const std::string cli_text = test_support::page_text(station.path("cli_curves.pdf"), 1);
  ASSERT_NE(cli_text.find("Replaying the raw torque log gives the stored measurement values."), std::string::npos)
      << cli_text;
  EXPECT_EQ(test_support::page_text(station.path("run3_curves.pdf"), 1), cli_text);
  EXPECT_EQ(test_support::page_text(station.path("run3_curves_2.pdf"), 1), cli_text);
  EXPECT_EQ(dialog(), "");
}

TEST_F(tool_history_window, DueListsToolsInTheOrderOfTheCommandLineAndChoosesByDoubleClick) {
  make_history();
  // Tool 2's calibration is overdue; tool 3 (PM-0101) was last out of tolerance; tool 4 was never calibrated.
  station.sql("UPDATE measurement SET end_time = '2020-05-01 10:00:00' WHERE id = 3;"
              "INSERT INTO test_object VALUES (4, 1, 'PM-0104', 'N-4', 'Demo', 'Never', 'I', 'A', 0, 0.3, 10, 100, "
              "0.5, '', 0, 0);");
  const std::string due = shell("cd '" + station.dir.string() + "' && " + WZK_CLI + " due --within 30 | tail -n +3 | cut -f1");
  ASSERT_EQ(due, "4\n3\n2");
  start_window({"3", "run.sim"});
  click(tool_search);
  const std::string browser = open_window_of("^Werkzeugsuche$");
  click_in(browser, browser_due);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  {
    png_pixels p(screenshot("browser_due", browser));
    EXPECT_EQ(p.at(browser_due_date_x, browser_row(2).y), red);     // tool 2, overdue
    EXPECT_EQ(p.at(browser_due_date_x, browser_row(1).y), white);   // tool 3, due next year
    EXPECT_EQ(p.at(browser_due_date_x, browser_row(0).y), white);   // tool 4, never calibrated
  }
  click_in(browser, browser_row(2), 2);
  ASSERT_TRUE(wait_until([&] { return !shown("^Werkzeugsuche$"); }, 5));
  key(window, "Escape");
  ASSERT_EQ(wait_for_exit(), 0);
  EXPECT_NE(station.read("wzk_gui.conf").find("selected_test_object=2"), std::string::npos)
      << station.read("wzk_gui.conf") << station.read("stdout");
}

TEST_F(tool_history_window, ExpiredTorqueTesterIsShownRedAndToldAtStartUpAndAtStart) {
  station.sql("UPDATE torque_tester SET next_calibration_date = '2024-06' WHERE id = 1;");
  start_window({"1", "run.sim"});
  EXPECT_TRUE(close_dialog()) << "no alert at start-up";
  {
    png_pixels p(screenshot("torque_tester_expired", window));
    EXPECT_EQ(p.at(700, 558), red);
  }
  start_run(iso, "21", "45");
  EXPECT_TRUE(close_dialog()) << "no alert at Start";
  EXPECT_EQ(count_in("stderr", "start refused"), 0) << station.read("stderr");
}

}  // namespace
