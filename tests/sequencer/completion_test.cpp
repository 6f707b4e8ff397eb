// Completion of a run: the stored run, the certificate and its opening, the
// verdict, and a run that cannot be stored.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

#include "../common/release_font_caches.h"
#include "busy_retry.h"
#include "dcc_xml.h"
#include "new_file.h"
#include "run_recovery.h"
#include "start_checks.h"
#include "station_fixture.h"
#include "work_dir.h"
#include "sqlite_connection.h"

namespace {

// The SQLite handle under a station connection, for what only SQLite has.
sqlite3* sqlite_raw(db_connection* db) { return static_cast<sqlite_connection*>(db)->handle(); }

// Waits up to 5 s until another program holds (or no longer holds) a
// write lock on the database file.
bool wait_for_lock(const char* file, bool locked) {
  sqlite3* probe = nullptr;
  sqlite3_open(file, &probe);
  bool reached = false;
  for (int i = 0; i < 500 && !reached; ++i) {
    const int rc = sqlite3_exec(probe, "BEGIN IMMEDIATE; ROLLBACK;", nullptr, nullptr, nullptr);
    reached = locked ? rc == SQLITE_BUSY : rc == SQLITE_OK;
    if (!reached) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  sqlite3_close(probe);
  return reached;
}

int count_rows(sqlite3* db, const std::string& table) {
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, ("SELECT count(*) FROM " + table).c_str(), -1, &stmt, nullptr);
  const int n = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int(stmt, 0) : -1;
  sqlite3_finalize(stmt);
  return n;
}

// Runs the plan to completion on simulated input.
void run_to_completion(station_fixture& f, const simulation_settings& s) {
  f.connect_input(f.simulate(s));
  f.station->run();
  f.drive();
  ASSERT_EQ(f.station->get_current_step(), f.station->get_steps().size());
  f.clock.advance_us(10000);
  EXPECT_FALSE(f.station->run());  // the completing cycle ends the run
}

// Runs the plan on simulated input; the completing cycle must fail to store
// the run and name the recovery file.
void run_to_completion_expecting_error(station_fixture& f) {
  f.connect_input(f.simulate(simulation_settings()));
  f.station->run();
  f.drive();
  ASSERT_EQ(f.station->get_current_step(), f.station->get_steps().size());
  f.clock.advance_us(10000);
  try {
    f.station->run();
    ADD_FAILURE() << "the run was stored";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("The measured values are kept in ./"), std::string::npos) << e.what();
  }
}

}  // namespace

TEST(CertificateFileName, OnlyAsciiLettersAndDigitsSurvive) {
  test_object to;
  to.serial_number = "A-1/2";
  to.manufacturer = "Mü";
  to.model = "X 5";
  EXPECT_EQ(certificate_file_name("2021-03-04_10_20_30", to, ISO6789_REPORT),
            "2021_03_04_10_20_30_A_1_2_M___X_5_ISO6789.pdf");
  EXPECT_EQ(certificate_file_name("2021-03-04_10_20_30", to, ISO6789_LIKE_REPORT_WITH_REPEATS),
            "2021_03_04_10_20_30_A_1_2_M___X_5_like_ISO6789.pdf");
}

// Long record texts make no name the file system refuses: the texts are
// cut, the time before them and the procedure's ending after them stay.
TEST(CertificateFileName, LongTextsAreCutToFitTheFileSystem) {
  test_object to;
  to.serial_number = std::string(120, '7');
  to.manufacturer = std::string(200, 'H');
  to.model = "Modell " + std::string(200, 'y');
  for (e_report_style style : {ISO6789_REPORT, ISO6789_LIKE_REPORT_WITH_REPEATS}) {
    const std::string name = certificate_file_name("2021-03-04_10_20_30", to, style);
    EXPECT_EQ(name.size(), longest_made_file_name) << name;
    EXPECT_EQ(name.rfind("2021_03_04_10_20_30_7777", 0), 0u) << name;
    const std::string ending = style == ISO6789_REPORT ? "HHHH_ISO6789.pdf" : "HHHH_like_ISO6789.pdf";
    EXPECT_EQ(name.compare(name.size() - ending.size(), ending.size(), ending), 0) << name;
  }
}

// A stored run's certificate carries its end time, not the moment it was
// written: a save that waited must not hide the certificate from the history.
TEST(CertificateFileName, OfARunIsItsEndTime) {
  measurement run;
  run.to.serial_number = "S1";
  run.to.manufacturer = "M";
  run.to.model = "X";
  run.end_time = "2021-03-04 10:20:30";
  EXPECT_EQ(certificate_file_name_of(run, ISO6789_REPORT), "2021_03_04_10_20_30_S1_M_X_ISO6789.pdf");
  for (const char* unreadable : {"", "2021-03-04", "2021-03-04 10:20:30 x", "yesterday"}) {
    run.end_time = unreadable;
    const std::string name = certificate_file_name_of(run, ISO6789_REPORT);
    // The time now, in the same form.
    EXPECT_EQ(name.size(), std::string("2021_03_04_10_20_30_S1_M_X_ISO6789.pdf").size()) << unreadable;
    EXPECT_EQ(name.substr(0, 2), "20") << unreadable;
  }
}

// A tool whose manufacturer and model fill 400 characters is measured,
// stored and certified as any other: the raw log and the certificate get
// names the file system takes.
TEST_F(work_dir, RunOfAToolWithLongTextsIsStoredAndCertified) {
  tool_setup tool{"IA", 0, 10, 100};
  tool.manufacturer = "Hersteller " + std::string(189, 'H');
  tool.model = "Modell " + std::string(193, 'M');
  station_fixture f(tool, "station.db");
  f.station->load_test_person(f.station->new_test_person("Erika", "Max", 0.002));
  f.station->start_sequencer_ISO6789(21, 45, true, false);
  ASSERT_TRUE(f.station->is_running()) << f.station->get_raw_log_error();
  run_to_completion(f, simulation_settings());

  const measurement& run = f.station->get_measurement();
  ASSERT_GT(run.id, 0);
  EXPECT_EQ(displays().result.back(), "Kalibrierung innerhalb Toleranz");
  struct stat st;
  EXPECT_EQ(stat(run.raw_data_filename.c_str(), &st), 0) << run.raw_data_filename;
  const std::string pdf = f.station->get_report_filename();
  EXPECT_EQ(pdf, certificate_file_name(run.end_time, run.to, ISO6789_REPORT));
  EXPECT_EQ(pdf.size(), longest_made_file_name);
  ASSERT_EQ(stat(pdf.c_str(), &st), 0) << pdf;
  EXPECT_GT(st.st_size, 1000);
  measurement stored;
  stored.load_with_id(f.station->get_db(), run.id);
  EXPECT_EQ(stored.to.manufacturer, tool.manufacturer);
  EXPECT_EQ(stored.to.model, tool.model);
}

TEST_F(work_dir, IsoRunIsStoredCertifiedOpenedAndJudged) {
  station_fixture f({"IA", 0, 10, 100}, "station.db");
  f.station->load_test_person(f.station->new_test_person("Erika", "Max", 0.002));
  f.station->start_sequencer_ISO6789(21, 45, true, false);
  simulation_settings s;
  s.deviations = {0.01, -0.02};
  run_to_completion(f, s);

  const measurement& run = f.station->get_measurement();
  ASSERT_GT(run.id, 0);
  EXPECT_EQ(displays().result.back(), "Kalibrierung innerhalb Toleranz");
  const std::string pdf = f.station->get_report_filename();
  EXPECT_NE(pdf.find("_SN_1_Maker_Model_ISO6789.pdf"), std::string::npos);
  EXPECT_EQ(pdf, certificate_file_name(run.end_time, run.to, ISO6789_REPORT));
  struct stat st;
  ASSERT_EQ(stat(pdf.c_str(), &st), 0);
  EXPECT_GT(st.st_size, 1000);
  EXPECT_EQ(opened(), pdf + "\n");

  measurement stored;
  stored.load_with_id(f.station->get_db(), run.id);
  EXPECT_EQ(stored.norm, "ISO6789");
  EXPECT_EQ(stored.temperature, 21);
  EXPECT_EQ(stored.humidity, 45);
  EXPECT_EQ(stored.end_time, run.end_time);
  EXPECT_EQ(stored.raw_data_filename, run.raw_data_filename);
  ASSERT_EQ(stored.measurement_items.size(), 30u);
  // Items come back ordered by time stamp; within one second the stored order holds.
  for (std::size_t i = 0; i < 30; ++i) {
    EXPECT_EQ(stored.measurement_items[i]->nominal_value, run.measurement_items[i]->nominal_value);
    EXPECT_EQ(stored.measurement_items[i]->indicated_value, run.measurement_items[i]->indicated_value);
  }
  // The raw log holds every sample the run took in.
  const std::string log = read_file(run.raw_data_filename);
  EXPECT_GT(std::count(log.begin(), log.end(), '\n'), 60000);
}

TEST_F(work_dir, VerdictsOfTheProcedures) {
  struct row {
    tool_setup tool;
    e_report_style style;
    std::vector<double> deviations;
    std::vector<double> rise_times;
    bool timing_repeat;
    const char* verdict;
    run_outcome outcome;  // what front ends colour and answer by, beside the text
  } rows[] = {
      {{"IIA", 1, 10, 50}, ISO6789_REPORT, {0.01}, {0.2, 1.0}, false,
       "#Kalibrierung innerhalb Toleranz jedoch Mindestzeit nicht eingehalten", run_outcome::click_timing_violated},
      {{"IB", 2, 10, 50}, ISO6789_REPORT, {0.01, 0.05}, {1.0}, true, "*Kalibrierung außerhalb Toleranz",
       run_outcome::outside_tolerance},
      {{"IIB", 1, 10, 50}, ISO6789_LIKE_REPORT_WITH_REPEATS, {0.01, 0.05, 0.0}, {1.0}, true,
       "Kalibrierung innerhalb Toleranz", run_outcome::within_tolerance},
      {{"IA", 1, 10, 50}, QUICK_CHECK_REPORT, {0.01}, {1.0}, true, "Schnellkalibrierung innerhalb Toleranz",
       run_outcome::within_tolerance},
      {{"IIA", 1, 10, 50}, QUICK_CHECK_REPORT, {0.01, 0.08}, {1.0}, true, "*Schnellkalibrierung außerhalb Toleranz",
       run_outcome::outside_tolerance},
  };
  int n = 0;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.verdict);
    station_fixture f(r.tool, "station" + std::to_string(++n) + ".db");
    f.station->load_test_person(f.station->new_test_person("Erika", "Max", 0.002));
    if (r.style == QUICK_CHECK_REPORT)
      f.station->start_sequencer_quick_check(20, 50, 30);
    else
      f.station->start_sequencer_ISO6789(20, 50, r.timing_repeat, r.style == ISO6789_LIKE_REPORT_WITH_REPEATS);
    simulation_settings s;
    s.deviations = r.deviations;
    s.rise_times = r.rise_times;
    s.accuracy = 0.04;
    s.repeats_on_tolerance = r.style == ISO6789_LIKE_REPORT_WITH_REPEATS;
    EXPECT_EQ(f.station->get_outcome(), std::nullopt);  // nothing before the run has ended
    run_to_completion(f, s);
    EXPECT_EQ(displays().result.back(), r.verdict);
    EXPECT_EQ(f.station->get_outcome(), r.outcome);
    if (r.style == QUICK_CHECK_REPORT) {
      EXPECT_EQ(f.station->get_measurement().norm, "quick-check");
      EXPECT_EQ(f.station->get_report_filename(), "");  // no certificate
    }
  }
}

// A run stopped before its last step ends as stopped; the next start
// forgets it until that run has ended.
TEST_F(work_dir, StoppedRunEndsAsStopped) {
  station_fixture f({"IA", 1, 10, 50}, "station.db");
  f.station->load_test_person(f.station->new_test_person("Erika", "Max", 0.002));
  f.station->start_sequencer_quick_check(20, 50, 30);
  f.connect_input(f.simulate(simulation_settings{}));
  f.drive(300);
  ASSERT_TRUE(f.station->is_running());
  f.station->stop_sequencer();
  EXPECT_EQ(f.station->get_outcome(), run_outcome::stopped);
  f.station->start_sequencer_quick_check(20, 50, 30);
  EXPECT_EQ(f.station->get_outcome(), std::nullopt);
  f.station->stop_sequencer();
}

TEST_F(work_dir, RunThatCannotBeStoredIsKeptAndImportedLater) {
  set_busy_retry_delay_scale(0.01);
  station_fixture f({"IIC", 1, 20, 100}, "station.db");
  f.station->load_test_person(f.station->new_test_person("Erika", "Max", 0.002));
  f.station->start_sequencer_ISO6789(20, 50, true, false);
  simulation_settings s;
  s.deviations = {0.01, 0.03, -0.02};
  f.connect_input(f.simulate(s));
  f.station->run();
  f.drive();
  ASSERT_EQ(f.station->get_current_step(), f.station->get_steps().size());

  // Another program holds the database locked while the run completes.
  pid_t locker = fork();
  if (locker == 0) {
    setpgid(0, 0);  // its own group, so the whole pipeline can be ended at once
    execlp("sh", "sh", "-c", "(echo 'BEGIN EXCLUSIVE;'; echo \"SELECT 'locked';\"; sleep 30) | sqlite3 station.db >/dev/null 2>&1",
           (char*)nullptr);
    _exit(127);
  }
  ASSERT_TRUE(wait_for_lock("station.db", true));

  f.clock.advance_us(10000);
  std::string message;
  try {
    f.station->run();
  } catch (const std::runtime_error& e) {
    message = e.what();
  }
  kill(-locker, SIGKILL);
  waitpid(locker, nullptr, 0);
  ASSERT_TRUE(wait_for_lock("station.db", false));  // the killed locker's lock is gone
  const std::string path = recovery_path_for(f.station->get_measurement().raw_data_filename);
  ASSERT_NE(message.find("The run could not be stored"), std::string::npos) << message;
  EXPECT_NE(message.find(path), std::string::npos) << message;
  EXPECT_FALSE(f.station->is_running());

  // Nothing of the run reached the database.
  EXPECT_EQ(count_rows(sqlite_raw(f.station->get_db()), "measurement"), 0);
  EXPECT_EQ(count_rows(sqlite_raw(f.station->get_db()), "measurement_item"), 0);

  // The recovery file holds the whole run, exactly.
  measurement kept;
  read_run_recovery(path, kept);
  const measurement& run = f.station->get_measurement();
  EXPECT_EQ(kept.norm, run.norm);
  EXPECT_EQ(kept.start_time, run.start_time);
  EXPECT_EQ(kept.end_time, run.end_time);
  EXPECT_TRUE(kept.to.equal(run.to));
  EXPECT_EQ(kept.tt.id, run.tt.id);
  ASSERT_EQ(kept.measurement_items.size(), 10u);
  for (std::size_t i = 0; i < 10; ++i) {
    EXPECT_EQ(kept.measurement_items[i]->ts, run.measurement_items[i]->ts);
    EXPECT_EQ(kept.measurement_items[i]->indicated_value, run.measurement_items[i]->indicated_value);
    EXPECT_EQ(kept.measurement_items[i]->rise_time, run.measurement_items[i]->rise_time);
  }

  // Once the database is free again the kept run is stored completely.
  kept.id = -1;
  kept.save(f.station->get_db());
  measurement stored;
  stored.load_with_id(f.station->get_db(), kept.id);
  EXPECT_EQ(stored.norm, "ISO6789");
  EXPECT_EQ(stored.tp.id, run.tp.id);
  ASSERT_EQ(stored.measurement_items.size(), 10u);
  EXPECT_EQ(stored.measurement_items[9]->indicated_value, run.measurement_items[9]->indicated_value);
  set_busy_retry_delay_scale(1.0);
}

TEST(RunRecovery, RejectsDamagedFiles) {
  char name[32] = "/tmp/wzk_rec_XXXXXX";
  close(mkstemp(name));
  measurement m;
  m.norm = "ISO6789\nwith\ttabs\\";
  m.add_measurement_item("2021-01-01 10:00:00", 10, 10.1, -1);
  // The name is taken (by mkstemp): the run goes to a numbered file beside it.
  const std::string path = write_run_recovery(m, name);
  ASSERT_EQ(path, std::string(name) + "_2");
  std::remove(name);
  snprintf(name, sizeof name, "%s", path.c_str());
  measurement back;
  read_run_recovery(name, back);
  EXPECT_EQ(back.norm, m.norm);

  std::string text = read_file(name);
  struct row {
    std::string from, to, error;
  } rows[] = {
      {"# wzk run recovery 1", "hello", ":1: not a recovery file of the station"},
      {"temperature=0", "temperature=warm", ": malformed value of temperature"},
      {"item=2021-01-01 10:00:00\t10\t", "item=2021-01-01 10:00:00\tx\t", ": malformed measured value"},
      {"# end\n", "", ": the file ends early (no end marker)"},
      {"humidity=0\n", "", ": field humidity is missing"},
  };
  for (const auto& r : rows) {
    std::string bad = text;
    const auto at = bad.find(r.from);
    ASSERT_NE(at, std::string::npos) << r.from;
    bad.replace(at, r.from.size(), r.to);
    std::ofstream(name) << bad;
    try {
      read_run_recovery(name, back);
      ADD_FAILURE() << "accepted: " << r.error;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(r.error), std::string::npos) << e.what();
      EXPECT_EQ(std::string(e.what()).rfind(name, 0), 0u) << e.what();
    }
  }
  std::remove(name);
}

// How a measured value's line splits at its tabs, and a file whose last line
// has no line break, as recovery files have always been read.
TEST(RunRecovery, ReadsItemLinesAndALastLineWithoutBreak) {
  char name[32] = "/tmp/wzk_rec_XXXXXX";
  close(mkstemp(name));
  measurement m;
  m.add_measurement_item("2021-01-01 10:00:00", 10, 10.1, -1);
  const std::string path = write_run_recovery(m, std::string(name) + ".unsaved-run");
  std::remove(name);
  const std::string text = read_file(path);
  const std::string item = "item=2021-01-01 10:00:00\t10\t10.1\t-1\n";
  ASSERT_NE(text.find(item), std::string::npos) << text;
  const std::string item_line =
      ":" + std::to_string(std::count(text.begin(), text.begin() + text.find(item), '\n') + 1) + ": ";
  struct row {
    std::string from, to;
    bool accepted;
    std::string time;
  } rows[] = {
      {item, "item=2021-01-01 10:00:00\t10\t10.1\t-1\t\n", true, "2021-01-01 10:00:00"},  // a tab at the end
      {item, "item=\t10\t10.1\t-1\n", true, ""},                                           // no time
      {item, "item=2021-01-01 10:00:00\t10\t10.1\t-1\t7\n", false, ""},
      {item, "item=2021-01-01 10:00:00\t10\t\t10.1\t-1\n", false, ""},
      {item, "item=2021-01-01 10:00:00\t10\t10.1\n", false, ""},
      {item, "item=\n", false, ""},
      {"# end\n", "# end", true, "2021-01-01 10:00:00"},
  };
  for (const auto& r : rows) {
    std::string changed = text;
    changed.replace(changed.find(r.from), r.from.size(), r.to);
    std::ofstream(path) << changed;
    measurement back;
    try {
      read_run_recovery(path, back);
      EXPECT_TRUE(r.accepted) << "accepted: " << r.to;
      ASSERT_EQ(back.measurement_items.size(), 1u) << r.to;
      EXPECT_EQ(back.measurement_items[0]->ts, r.time) << r.to;
      EXPECT_EQ(back.measurement_items[0]->nominal_value, 10) << r.to;
      EXPECT_EQ(back.measurement_items[0]->indicated_value, 10.1) << r.to;
      EXPECT_EQ(back.measurement_items[0]->rise_time, -1) << r.to;
    } catch (const std::runtime_error& e) {
      EXPECT_FALSE(r.accepted) << e.what();
      EXPECT_NE(std::string(e.what()).find(item_line + "malformed measured value"), std::string::npos) << e.what();
    }
  }
  std::remove(path.c_str());
}

TEST(StartChecks, RefusalsInTheirOrder) {
  struct row {
    tool_setup tool;
    double tool_max_override;
    e_report_style procedure;
    double temperature, humidity, quick_nominal;
    double person_uncertainty;
    bool editing_tool, editing_operator;
    const char* refusal;  // "" = starts
  } rows[] = {
      {{"IA", 1, 10, 500}, 0, ISO6789_REPORT, 20, 50, 0, 0.002, false, false,
       "Das maximale Drehmoment des Schraubwerkzeugs überschreitet\nden Maximalwert des Messgeräts. Ggf. anderes WZK "
       "anschließen!"},
      {{"IA", 1, 10, 50}, 0, ISO6789_REPORT, 20, 50, 0, 0.002, true, false,
       "Bitte zuerst das Anlegen eines neuen Drehmoment-Schraubwerkzeugs beenden oder abbrechen."},
      {{"IA", 1, 10, 50}, 0, ISO6789_REPORT, 20, 50, 0, 0.002, false, true,
       "Bitte zuerst das Anlegen eines neuen Bearbeiters beenden oder abbrechen."},
      {{"IIC", 1, 10, 50}, 0, ISO6789_LIKE_REPORT_WITH_REPEATS, 35, 99, 0, 0.5, false, false,
       "Bei Drehmoment-Schraubwerkzeugen des Typs IIC und IIF ist keine automatische Wiederholung möglich,\nda das "
       "arithmetische Mittel erst am Ende der Messreihe berechnet werden kann\nund eine Bewertung somit erst dann "
       "möglich ist."},
      {{"IA", 1, 10, 50}, 0, QUICK_CHECK_REPORT, 35, 99, 0, 0.5, false, false, "Der Nominalwert muss ungleich 0 Nm sein."},
      {{"IIF", 1, 1, 5}, 0, QUICK_CHECK_REPORT, 35, 99, 0, 0.5, false, false, ""},  // mean-judged tools start
      {{"IA", 1, 10, 50}, 0, ISO6789_REPORT, 20, 50, 0, 0.02, false, false,
       "Die erweiterte Messunsicherheit aus Messgerät und Bearbeiter (=2.01 %) muss kleiner sein als ein Viertel "
       "(=1.50 %) der höchstzulässigen Abweichung des Drehmoment-Schraubwerkzeugs (=6.00 %)."},
      {{"IA", 1, 10, 50}, 0, ISO6789_REPORT, 17.9, 50, 0, 0.002, false, false,
       "Kalibriertemperatur außerhalb des erlaubten Bereichs, siehe DIN EN ISO 6789:2003-10 Kapitel 6.2"},
      {{"IA", 1, 10, 50}, 0, ISO6789_REPORT, 28.1, 50, 0, 0.002, false, false,
       "Kalibriertemperatur außerhalb des erlaubten Bereichs, siehe DIN EN ISO 6789:2003-10 Kapitel 6.2"},
      {{"IA", 1, 10, 50}, 0, ISO6789_REPORT, 20, 90.1, 0, 0.002, false, false,
       "relative Luftfeuchte außerhalb des erlaubten Bereichs, siehe DIN EN ISO 6789:2003-10 Kapitel 6.2"},
      {{"IA", 1, 10, 50}, 0, ISO6789_REPORT, 18, 90, 0, 0.002, false, false, ""},
      {{"IA", 1, 10, 50}, 0, ISO6789_REPORT, 28, 0, 0, 0.002, false, false, ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.refusal);
    station_fixture f(r.tool);
    f.station->load_test_person(f.station->new_test_person("Erika", "Max", r.person_uncertainty));
    start_request req;
    req.procedure = r.procedure;
    req.temperature = r.temperature;
    req.humidity = r.humidity;
    req.quick_nominal = r.quick_nominal;
    req.editing_tool = r.editing_tool;
    req.editing_operator = r.editing_operator;
    EXPECT_EQ(check_and_start(*f.station, req), r.refusal);
    EXPECT_EQ(f.station->is_running(), std::string(r.refusal).empty());
  }
}

TEST(StartChecks, UncertaintyEqualToAQuarterIsRefused) {
  // Tool IA: 6 %; a quarter is 1.5 %. Device 0 % and operator 1.5 % give exactly 1.5 %.
  station_fixture f({"IA", 1, 10, 50});
  f.station->load_test_person(f.station->new_test_person("Erika", "Max", 0.015));
  torque_tester tt;
  tt.serial_number = "exact";
  tt.max_torque = 400;
  tt.uncertainty_of_measurement = 0;
  tt.save(f.station->get_db());
  // Row 1 is the fixture's device (0.2 %); the exact case needs 0 %.
  sqlite3_exec(sqlite_raw(f.station->get_db()), "UPDATE torque_tester SET uncertainty_of_measurement = 0 WHERE id = 1", nullptr,
               nullptr, nullptr);
  f.station->load_torque_tester();
  start_request req;
  EXPECT_NE(check_and_start(*f.station, req), "");
  EXPECT_FALSE(f.station->is_running());
}

TEST(StartChecks, NoToolOrOperator) {
  station_fixture f({"IA", 1, 10, 50});
  start_request req;
  EXPECT_EQ(check_and_start(*f.station, req), "Es ist kein Bearbeiter ausgewählt.");
  f.station->load_test_person(f.station->new_test_person("Erika", "Max", 0.002));
  f.station->delete_test_object(f.station->get_test_object_id());
  EXPECT_EQ(check_and_start(*f.station, req), "Es ist kein Drehmoment-Schraubwerkzeug ausgewählt.");
}

TEST_F(work_dir, RecoveryFileGoesToTheWorkingDirectoryWithoutLogFolder) {
  station_fixture f({"IA", 1, 10, 50}, "station.db");
  // No operator is loaded: the run refers to a record that does not exist and cannot be stored.
  f.station->start_sequencer_quick_check(20, 50, 30);
  // The folder goes away during the run (a start creates a missing one).
  std::system("rm -rf logfiles");
  run_to_completion_expecting_error(f);
  const std::string name = f.station->get_measurement().raw_data_filename;
  const std::string kept = "./" + recovery_path_for(name).substr(recovery_path_for(name).find_last_of('/') + 1);
  measurement back;
  read_run_recovery(kept, back);
  EXPECT_EQ(back.measurement_items.size(), 5u);
  EXPECT_EQ(back.norm, "quick-check");
}

TEST_F(work_dir, InputEndingInTheCycleThatFinishesTheLastStepCompletesTheRun) {
  // A first run's raw log ends with the batch in which the last step finished.
  std::string log_name;
  {
    station_fixture f({"IA", 1, 10, 50}, ":memory:");
    f.station->load_test_person(f.station->new_test_person("Erika", "Max", 0.002));
    f.station->start_sequencer_quick_check(20, 50, 30);
    run_to_completion(f, simulation_settings());
    log_name = f.station->get_measurement().raw_data_filename;
  }
  // Without the batch's last record the input ends inside that cycle.
  std::string log = read_file(log_name);
  log.erase(log.rfind('\n', log.size() - 2) + 1);
  station_fixture f({"IA", 1, 10, 50}, ":memory:");
  f.station->load_test_person(f.station->new_test_person("Erika", "Max", 0.002));
  f.station->start_sequencer_quick_check(20, 50, 30);
  f.connect_input(log);
  f.station->run();
  f.drive();
  ASSERT_EQ(f.station->get_current_step(), f.station->get_steps().size());
  EXPECT_TRUE(f.station->is_running()) << "a finished run was stopped by the end of its input";
  f.clock.advance_us(10000);
  EXPECT_FALSE(f.station->run());
  EXPECT_GT(f.station->get_measurement().id, 0);
  EXPECT_EQ(count_rows(sqlite_raw(f.station->get_db()), "measurement_item"), 5);
  EXPECT_EQ(displays().result.back(), "Schnellkalibrierung innerhalb Toleranz");
}

// Names of the run files for this second and the next few, with the test's tool.
static std::vector<std::string> names_of_the_coming_seconds(const std::string& prefix, const std::string& suffix) {
  std::vector<std::string> names;
  const time_t now = time(nullptr);
  for (int i = 0; i < 10; ++i) {
    time_t t = now + i;
    char stamp[64];
    strftime(stamp, sizeof stamp, "%Y-%m-%d_%H_%M_%S", localtime(&t));
    names.push_back(prefix + stamp + suffix);
  }
  return names;
}

TEST_F(work_dir, RunFilesOfTheSameSecondNeverReplaceEachOther) {
  // Another station's raw logs and certificates already hold the names this
  // run would get, and another writer has the certificate's .part file open.
  std::vector<std::string> taken = names_of_the_coming_seconds("./logfiles/", "_SN_1_Maker_Model.log");
  for (std::string name : names_of_the_coming_seconds("", "_SN_1_Maker_Model_ISO6789.pdf")) {
    for (char& c : name)
      if (c == '-') c = '_';
    taken.push_back(name);
    taken.push_back(name + ".part");
  }
  for (const std::string& name : taken) std::ofstream(name) << "another station's file\n";

  station_fixture f({"IA", 1, 10, 50}, "station.db");
  f.station->load_test_person(f.station->new_test_person("Erika", "Max", 0.002));
  f.station->start_sequencer_ISO6789(21, 45, true, false);
  run_to_completion(f, simulation_settings());
  const std::string log = f.station->get_measurement().raw_data_filename;
  const std::string pdf = f.station->get_report_filename();
  EXPECT_NE(log.find("_SN_1_Maker_Model_2.log"), std::string::npos) << log;
  EXPECT_NE(pdf.find("_SN_1_Maker_Model_ISO6789_2.pdf"), std::string::npos) << pdf;
  const std::string logged = read_file(log);
  EXPECT_GT(std::count(logged.begin(), logged.end(), '\n'), 1000);
  EXPECT_EQ(read_file(pdf).rfind("%PDF", 0), 0u);
  for (const std::string& name : taken) EXPECT_EQ(read_file(name), "another station's file\n") << name;
  EXPECT_EQ(opened(), pdf + "\n");
}

TEST(NewFile, NumberGoesBeforeTheExtension) {
  EXPECT_EQ(numbered_file_name("./logfiles/a_b.log", 2), "./logfiles/a_b_2.log");
  EXPECT_EQ(numbered_file_name("x_ISO6789.pdf.part", 3), "x_ISO6789.pdf_3.part");
  EXPECT_EQ(numbered_file_name("./run", 2), "./run_2");
  EXPECT_EQ(numbered_file_name("dir.d/run", 4), "dir.d/run_4");
}

// A small filesystem that is full, mounted in the working directory, or a
// skip where the machine does not allow mounting.
class full_disk : public work_dir {
protected:
  std::string mount_point;
  void SetUp() override {
    work_dir::SetUp();
    mount_point = dir + "/full";
    mkdir(mount_point.c_str(), 0755);
    if (std::system(("mount -t tmpfs -o size=64k tmpfs '" + mount_point + "' 2>/dev/null").c_str()) != 0)
      GTEST_SKIP() << "no permission to mount a small filesystem";
    mounted = true;
    ASSERT_EQ(chdir(mount_point.c_str()), 0);
    mkdir("logfiles", 0755);
  }
  void fill() {
    std::ofstream filler("filler");
    const std::string block(4096, 'f');
    for (int i = 0; i < 100 && filler; ++i) filler << block << std::flush;
  }
  void TearDown() override {
    ASSERT_EQ(chdir(dir.c_str()), 0);
    if (mounted) std::system(("umount '" + mount_point + "'").c_str());
    work_dir::TearDown();
  }
  bool mounted = false;
};

TEST_F(full_disk, RawLogThatCouldNotBeWrittenIsReportedAndTheRunStored) {
  station_fixture f({"IA", 1, 10, 50}, ":memory:");
  f.station->load_test_person(f.station->new_test_person("Erika", "Max", 0.002));
  f.station->start_sequencer_quick_check(20, 50, 30);  // the log is created, then the disk fills
  fill();
  run_to_completion(f, simulation_settings());
  EXPECT_GT(f.station->get_measurement().id, 0);
  EXPECT_EQ(count_rows(sqlite_raw(f.station->get_db()), "measurement_item"), 5);
  const std::string log = f.station->get_measurement().raw_data_filename;
  EXPECT_EQ(f.station->get_raw_log_error(),
            "the raw log " + log + " could not be written completely: No space left on device");
}

TEST_F(full_disk, RunThatCanBeKeptNowhereIsPrintedInTheRecoveryFormat) {
  station_fixture f({"IA", 1, 10, 50}, dir + "/station.db");
  // No operator is loaded: the run cannot be stored. No file can be written either.
  f.station->start_sequencer_quick_check(20, 50, 30);
  fill();
  f.connect_input(f.simulate(simulation_settings()));
  f.station->run();
  f.drive();
  f.clock.advance_us(10000);
  std::string message;
  testing::internal::CaptureStderr();
  try {
    f.station->run();
  } catch (const std::runtime_error& e) {
    message = e.what();
  }
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(message.find("the measured values were printed on standard error in the recovery file's format"),
            std::string::npos)
      << message;
  EXPECT_NE(err.find("no recovery file could be written (writing the recovery file ./logfiles/"), std::string::npos)
      << err;
  // Nothing half written is left behind.
  EXPECT_EQ(std::system("ls *.unsaved-run logfiles/*.unsaved-run >/dev/null 2>&1"), 512) << "a recovery file was left";
  // What was printed between the markers is a recovery file that reads back whole.
  const std::string begin = "----- unsaved run -----\n", end = "----- end of unsaved run -----";
  const auto from = err.find(begin), to = err.find(end);
  ASSERT_NE(from, std::string::npos);
  ASSERT_NE(to, std::string::npos);
  const std::string kept_path = dir + "/kept.unsaved-run";
  std::ofstream(kept_path) << err.substr(from + begin.size(), to - from - begin.size());
  measurement back;
  read_run_recovery(kept_path, back);
  ASSERT_EQ(back.measurement_items.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i)
    EXPECT_EQ(back.measurement_items[i]->indicated_value,
              f.station->get_measurement().measurement_items[i]->indicated_value);
}

// The Digital Calibration Certificate goes beside the certificate under its
// base name and never over a file; a station without the laboratory's
// identity has its run and PDF, and a note says why there is no DCC.
TEST_F(work_dir, DccGoesBesideTheCertificateOrANoteSaysWhyNot) {
  std::vector<std::string> taken;
  // The DCC's name beside either certificate of this test is taken (the
  // second run's certificate is numbered when it falls in the same second).
  // A loaded machine may take its time: a minute of names.
  const time_t now = time(nullptr);
  for (const char* suffix : {"_SN_1_Maker_Model_ISO6789.xml", "_SN_1_Maker_Model_ISO6789_2.xml"})
    for (int second = 0; second < 60; ++second) {
      const time_t t = now + second;
      char stamp[64];
      strftime(stamp, sizeof stamp, "%Y_%m_%d_%H_%M_%S", localtime(&t));
      taken.push_back(stamp + std::string(suffix));
    }
  for (const std::string& name : taken) std::ofstream(name) << "another station's file\n";

  const auto xml_files = [] {
    std::size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator("."))
      n += e.path().extension() == ".xml";
    return n;
  };
  for (const bool configured : {false, true}) {
    SCOPED_TRACE(configured ? "configured" : "no laboratory");
    station_fixture f({"IIA", 1, 10, 50}, configured ? "station.db" : "other.db");
    f.station->load_test_person(f.station->new_test_person("Erika", "Max", 0.002));
    if (configured) f.station->set_dcc_parties({{"Labor & Co", "l@example.com", "Bonn", "DE"}, {}});
    f.station->start_sequencer_ISO6789(21, 45, true, false);
    simulation_settings s;
    s.deviations = {0.01, 0.06};  // the second value on is outside
    run_to_completion(f, s);
    const completion_result& done = f.station->get_last_completion();
    EXPECT_EQ(done.error, "");
    const std::string pdf = f.station->get_report_filename();
    EXPECT_EQ(read_file(pdf).rfind("%PDF", 0), 0u);
    if (!configured) {
      EXPECT_EQ(done.dcc_filename, "");
      EXPECT_NE(done.dcc_note.find("set laboratory_name, laboratory_email, laboratory_city, laboratory_country"),
                std::string::npos)
          << done.dcc_note;
      EXPECT_EQ(xml_files(), taken.size());
      continue;
    }
    EXPECT_EQ(done.dcc_note, "");
    // Under the certificate's base name; numbered when another file has that name.
    const std::string beside = dcc_file_name_beside(pdf);
    const auto is_taken = [&](const std::string& name) {
      return std::find(taken.begin(), taken.end(), name) != taken.end();
    };
    std::string expected = beside;
    for (int n = 2; is_taken(expected); ++n) expected = numbered_file_name(beside, n);
    EXPECT_NE(expected, beside);  // a minute of names covers the run
    EXPECT_EQ(done.dcc_filename, expected);
    EXPECT_EQ(xml_files(), taken.size() + 1);
    const test_support::dcc_xml x(read_file(done.dcc_filename));
    EXPECT_EQ(x.one("//dcc:coreData//dcc:identification[@refType='wzk_runId']/dcc:value"),
              std::to_string(f.station->get_measurement().id));
    EXPECT_EQ(x.one("//dcc:statement[@refType='basic_conformity']/dcc:conformity"), "fail");
    EXPECT_EQ(x.all("//dcc:list[@refType='wzk_value']").size(), f.station->get_measurement().measurement_items.size());
    EXPECT_EQ(x.one("//dcc:calibrationLaboratory/dcc:contact/dcc:name/dcc:content"), "Labor & Co");
  }
  for (const std::string& name : taken) EXPECT_EQ(read_file(name), "another station's file\n") << name;
}
