// The station's peak factors: wzk_cli calibrate measures with those of
// wzk_gui.conf exactly as the controller does when the window drives it, the
// raw torque log names them at its head, and wzk_cli curves replays the log
// with them.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <regex>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "number_text.h"
#include "pg_test_server.h"
#include "program.h"
#include "work_dir.h"
#include "wzk.h"

namespace {

using test_support::program_result;

// Samples at 900 per second, each with the confirmation flag 0.
class sample_writer {
public:
  // Leaves out the starting torque and ends on the target, so ramps that follow each other do not
  // repeat the sample where they meet. From 0 to 27.5 in 300 samples the first is about 0.0917 and
  // the last 27.5.
  void ramp(double from, double to, int samples) {
    for (int i = 1; i <= samples; ++i) add(from + (to - from) * i / samples);
  }
  // At 900 samples per second, 900 samples hold the torque for one second.
  void hold(double torque, int samples) {
    for (int i = 0; i < samples; ++i) add(torque);
  }
  std::string text() const { return out_.str(); }

private:
  void add(double torque) { out_ << torque << "\t0\n"; }
  std::ostringstream out_;
};

// Loads at a nominal value of 50 Nm where the factors decide what a value
// is: a load to 27.5 Nm (a value with a start factor of 0.5, none with 0.6),
// and a load to 40 Nm that falls to 7.5 Nm for a second before it rises to
// 52 Nm (two values with a stop factor of 0.2, one of 52 Nm with 0.1).
std::string loads_where_the_factors_decide() {
  sample_writer w;
  // Five rounds are needed with the default factors, which find one value per round, 52 Nm. With
  // 0.5 and 0.2 a round gives 27.5, 40 and 52, so the five values of a quick check are complete in
  // the second round.
  for (int i = 0; i < 5; ++i) {
    // The peak lies between the two start thresholds: 0.5 * 50 = 25 Nm is passed, 0.6 * 50 = 30 Nm
    // is not.
    w.ramp(0, 27.5, 300);
    w.ramp(27.5, 0, 300);
    w.hold(0, 600);
    w.ramp(0, 40, 300);
    // 7.5 lies between a tenth and a fifth of the nominal value (5 and 10) and also of the 40 Nm
    // peak (4 and 8), which is what lets the stop factor decide whether the load has ended.
    w.ramp(40, 7.5, 200);
    w.hold(7.5, 900);
    w.ramp(7.5, 52, 300);
    w.ramp(52, 0, 300);
    w.hold(0, 900);
  }
  return w.text();
}

// The simulation input's lines up to the first load: the tare of the torque tester.
std::string tare_part(const std::string& simulated) {
  std::istringstream in(simulated);
  std::string kept, line;
  while (std::getline(in, line)) {
    // Reads the torque before the tab and stops at the first one that is not zero; that line and
    // everything after it are dropped. Input that starts under load gives an empty text, which
    // SetUp refuses.
    if (std::stod(line.substr(0, line.find('\t'))) != 0) break;
    kept += line + "\n";
  }
  return kept;
}

// The "#" lines before the first sample.
std::vector<std::string> head_of(const std::string& log) {
  std::istringstream in(log);
  std::vector<std::string> head;
  // Ends at the first empty line or line without the mark, so a "#" line further down is not
  // returned. The tests compare the whole list, so an additional head line would fail them too.
  for (std::string line; std::getline(in, line) && !line.empty() && line[0] == '#';) head.push_back(line);
  return head;
}

// Drops whole lines equal to the unwanted one, not lines that merely contain it. If there is none,
// the lines come back unchanged.
std::string without_line(const std::string& text, const std::string& unwanted) {
  std::istringstream in(text);
  std::string kept;
  for (std::string line; std::getline(in, line);)
    if (line != unwanted) kept += line + "\n";
  return kept;
}

// Sets up one operator, one torque tester and one tool, each as record 1, and a simulation file
// whose values depend on the factors. The command line and the controller then measure the same
// file into the same database, so stored values can differ only through the factors or the way the
// run is driven.
class calibrate_factors : public work_dir {
protected:
  program_result wzk_cli(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {WZK_CLI};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // The bin directory of the test stands before the old PATH, so a program found there takes
    // precedence over the system's.
    return test_support::run_program(argv, {dir, {"PATH=" + dir + "/bin:" + old_path}});
  }
  std::string sql(const std::string& query) {
    return test_support::output_of({"sqlite3", "-separator", "|", dir + "/kalvimo.db", query});
  }

  // The order matters: the INSERT needs the torque_tester table to exist, so the first wzk_cli
  // command comes before it, and factors.sim is built from plain.sim.
  void SetUp() override {
    work_dir::SetUp();
    ASSERT_EQ(wzk_cli({"add-operator", "--name", "Erika", "--supervisor", "Max", "--uncertainty", "0.002"}).status, 0);
    sql("INSERT INTO torque_tester (id, serial_number, manufacturer, model, next_calibration_date, calibration_date, "
        "calibration_number, max_torque, resolution, uncertainty_of_measurement) VALUES (1, 'SIM-1', 'Vantrel', "
        "'WZK-300', '2027-06-30', '2026-06-30', 'K-7', 300, 0.01, 0.002);");
    ASSERT_EQ(wzk_cli({"add-tool", "--type", "IA", "--direction", "cw", "--min", "10", "--max", "100", "--resolution",
                       "0.5", "--equipment", "EQ-1", "--serial", "S-1", "--manufacturer", "Demo", "--model", "M"})
                  .status,
              0);
    // Run only for the tare at the start of its output; its simulated loads are not used.
    ASSERT_EQ(wzk_cli({"simulate", "--type", "IA", "--direction", "cw", "--min", "10", "--max", "100", "--procedure",
                       "quick", "--nominal", "50", "--out", "plain.sim"})
                  .status,
              0);
    const std::string tare = tare_part(read_file(dir + "/plain.sim"));
    ASSERT_FALSE(tare.empty());
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // test reads it.
    std::ofstream(dir + "/factors.sim") << tare << loads_where_the_factors_decide();
  }

  // Calibrates with wzk_cli on factors.sim; returns the stored run's id.
  int calibrate_with_cli(program_result* result = nullptr) {
    const program_result r = wzk_cli({"calibrate", "--tool", "1", "--operator", "1", "--procedure", "quick", "--nominal",
                                      "50", "--temperature", "20", "--humidity", "50", "--sim", "factors.sim", "--no-open"});
    if (result) *result = r;
    // Status 1 is accepted as well, since values such as 27.5 at a nominal 50 Nm are stored
    // although they are far off. Any other status fails the test.
    EXPECT_TRUE(r.status == 0 || r.status == 1) << r.out << r.err;
    // The newest run has the highest id, which holds as long as the runs of a test follow one
    // another.
    const std::string last = sql("SELECT max(id) FROM measurement;");
    return std::stoi(last.empty() ? "0" : last);
  }

  // Calibrates as the window does: the controller built with the factors,
  // its cycle run every 10 ms until the run ends (on the virtual clock the
  // tests and replay use). Returns the stored run's id.
  int calibrate_as_the_window_does(double start_factor, double stop_factor) {
    // Declared before the station, so it is destroyed after it; the station reads the time from
    // this clock while the loop advances it.
    virtual_clock clock;
    wzk station(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, dir + "/kalvimo.db", start_factor, stop_factor,
                nullptr, clock);
    station.set_open_certificates(false);
    station.load_test_person(1);
    station.load_test_object(1);
    station.connect_measurement_input(dir + "/factors.sim");
    // Temperature, humidity and nominal value match those calibrate_with_cli passes; a change in
    // one place needs the same change in the other.
    station.start_sequencer_quick_check(20, 50, 50);
    // Each cycle stands for 10 ms, about nine samples. The loads take 5 * 4100 samples, some 23
    // seconds, so the limit of a million cycles is reached only by a run that does not end.
    for (int cycle = 0; cycle < 1000000 && station.run(); ++cycle) clock.advance_us(10000);
    EXPECT_FALSE(station.is_running());
    return station.get_measurement().id;
  }

  std::string stored_values(int run) {
    // Sorted by id, so the order of measuring is compared as well. The sqlite3 program prints real
    // numbers with a decimal point, hence 50.0|52.0 in the expected texts.
    return sql("SELECT nominal_value, indicated_value FROM measurement_item WHERE measurement = " +
               std::to_string(run) + " ORDER BY id;");
  }
  std::string raw_log_name(int run) {
    std::string name = sql("SELECT raw_data_filename FROM measurement WHERE id = " + std::to_string(run) + ";");
    // Takes off the line end the sqlite3 program puts after its row, which would otherwise become
    // part of the file name.
    if (!name.empty() && name.back() == '\n') name.pop_back();
    // Resolves parts such as "./" in the stored name, because the path is later searched for
    // literally in the messages of wzk_cli curves.
    return std::filesystem::weakly_canonical(std::filesystem::path(dir) / name).string();
  }
  // Replaces the whole file, so settings from an earlier call do not remain.
  void configure(const std::string& text) { std::ofstream(dir + "/wzk_gui.conf") << text; }
};

}  // namespace

TEST_F(calibrate_factors, CalibrateMeasuresWithTheConfiguredFactorsAsTheWindowDoes) {
  configure("start_peak_torque_factor = 0.5\nstop_peak_torque_factor = 0.2\n");
  const int by_cli = calibrate_with_cli();
  ASSERT_EQ(by_cli, 1);
  // The controller is given its factors as arguments; only the command line takes them from
  // wzk_gui.conf.
  const int as_window = calibrate_as_the_window_does(0.5, 0.2);
  ASSERT_EQ(as_window, 2);
  const std::string configured = stored_values(by_cli);
  // One line per stored value, so five line ends mean a complete quick check.
  EXPECT_EQ(std::count(configured.begin(), configured.end(), '\n'), 5) << configured;
  EXPECT_EQ(configured, stored_values(as_window));

  // Without the factors in the configuration the defaults measure other values.
  configure("selected_test_person = 1\n");
  const int with_defaults = calibrate_with_cli();
  ASSERT_EQ(with_defaults, 3);
  const int window_defaults = calibrate_as_the_window_does(0.6, 0.1);
  EXPECT_EQ(stored_values(with_defaults), stored_values(window_defaults));
  // Guards the comparisons above: if both settings measured the same values, agreement would prove
  // nothing about the factors.
  EXPECT_NE(stored_values(with_defaults), configured);
  EXPECT_EQ(stored_values(with_defaults), "50.0|52.0\n50.0|52.0\n50.0|52.0\n50.0|52.0\n50.0|52.0\n");
  EXPECT_NE(configured.find("50.0|27.5\n"), std::string::npos) << configured;
  EXPECT_NE(configured.find("50.0|40.0\n"), std::string::npos) << configured;
}

// The range leaves out 0 and includes 1. The rows try a value above it, its open end and a
// negative value; each time the other factor already equals its default, so a single fallback is
// tested.
TEST_F(calibrate_factors, AFactorOutsideItsRangeFallsBackToTheDefaultWithAWarning) {
  const struct {
    const char* conf;
    const char* warning;
  } cases[] = {
      {"start_peak_torque_factor = 1.5\nstop_peak_torque_factor = 0.1\n",
       "wzk_gui.conf:1: start_peak_torque_factor 1.5 lies outside (0, 1]; the default 0.6 is used"},
      {"start_peak_torque_factor = 0.6\nstop_peak_torque_factor = 0\n",
       "wzk_gui.conf:2: stop_peak_torque_factor 0 lies outside (0, 1]; the default 0.1 is used"},
      {"start_peak_torque_factor = -0.5\nstop_peak_torque_factor = 0.1\n",
       "wzk_gui.conf:1: start_peak_torque_factor -0.5 lies outside (0, 1]; the default 0.6 is used"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.conf);
    configure(c.conf);
    program_result r;
    const int run = calibrate_with_cli(&r);
    EXPECT_NE(r.err.find(std::string("wzk_cli calibrate: warning: ") + c.warning), std::string::npos) << r.err;
    EXPECT_EQ(stored_values(run), "50.0|52.0\n50.0|52.0\n50.0|52.0\n50.0|52.0\n50.0|52.0\n");
    // The log names the factors the run was measured with, not the refused ones from the
    // configuration.
    EXPECT_EQ(head_of(read_file(raw_log_name(run))), std::vector<std::string>{"# peak factors: start 0.6 stop 0.1"});
  }
}

TEST_F(calibrate_factors, TheRawLogNamesTheFactorsAndCurvesReplaysWithThem) {
  configure("start_peak_torque_factor = 0.5\nstop_peak_torque_factor = 0.2\n");
  const int run = calibrate_with_cli();
  ASSERT_EQ(run, 1);
  const std::string log_path = raw_log_name(run);
  // Kept in memory because the file is overwritten below with a copy lacking the factors line.
  const std::string log = read_file(log_path);
  EXPECT_EQ(head_of(log), std::vector<std::string>{"# peak factors: start 0.5 stop 0.2"});

  // The log's factors give the stored values back; the defaults would not.
  program_result r = wzk_cli({"curves", "--run", "1", "--out", "logged.pdf"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Factors on the command line take precedence over those in the log. With the defaults the
  // replay finds 52 Nm five times, not the stored 27.5 and 40, and ends with status 1.
  r = wzk_cli({"curves", "--run", "1", "--out", "defaults.pdf", "--start-factor", "0.6", "--stop-factor", "0.1"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("does not give the stored values of run 1"), std::string::npos) << r.err;

  // A log without the line is replayed with the defaults, as before.
  std::ofstream(log_path) << without_line(log, "# peak factors: start 0.5 stop 0.2");
  r = wzk_cli({"curves", "--run", "1", "--out", "unnamed.pdf"});
  // The same status as with the defaults given explicitly, for the same reason: the stored values
  // come from 0.5 and 0.2.
  EXPECT_EQ(r.status, 1) << r.err;
}

TEST_F(calibrate_factors, AFaultyFactorsLineInTheLogIsNamedWithItsPlace) {
  configure("start_peak_torque_factor = 0.5\nstop_peak_torque_factor = 0.2\n");
  ASSERT_EQ(calibrate_with_cli(), 1);
  const std::string log_path = raw_log_name(1);
  const std::string samples = without_line(read_file(log_path), "# peak factors: start 0.5 stop 0.2");
  const struct {
    const char* line;
    const char* message;
  } cases[] = {
      {"# peak factors: start 0.5", ":1: the peak factors line cannot be read"},
      {"# peak factors: start x stop 0.2", ":1: the peak factors line cannot be read"},
      {"# peak factors: start 0.5 stop 0.2 more", ":1: the peak factors line cannot be read"},
      {"# peak factors: start 1.2 stop 0.2", ":1: the start peak factor 1.2 lies outside (0, 1]"},
      {"# peak factors: start 0.5 stop 0", ":1: the stop peak factor 0 lies outside (0, 1]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::ofstream(log_path) << c.line << "\n" << samples;
    const program_result r = wzk_cli({"curves", "--run", "1", "--out", "faulty.pdf"});
    // Status 2 tells a log that cannot be used from status 1, where the replay ran but gave other
    // values. No PDF may be left behind in this case.
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(log_path + c.message), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir + "/faulty.pdf"));
  }
}

namespace {

// Where the station keeps its records: an SQLite file or a database on the
// PostgreSQL server the tests start.
struct backend {
  const char* name;
  bool server;
};
const backend backends[] = {{"sqlite", false}, {"postgresql", true}};

// Repeats the comparison for each backend. The database member is what both wzk_cli, through --db,
// and the controller are given, so the tests need not know which kind it is.
class calibrate_factors_on : public calibrate_factors, public ::testing::WithParamInterface<backend> {
protected:
  std::unique_ptr<test_support::pg_test_database> server;
  std::string database;

  // The operator, torque tester (record 1) and tool of SetUp, in the backend's own database.
  void SetUp() override {
    // Needed for the server too, because it writes factors.sim. The records it makes go to the
    // SQLite file, which the server runs do not use.
    calibrate_factors::SetUp();
    if (!GetParam().server) {
      database = dir + "/kalvimo.db";
      return;
    }
    server = std::make_unique<test_support::pg_test_database>();
    database = server->setting();
    {
      // The inner block ends the station before wzk_cli opens the same database. The torque tester
      // is saved through the record class, since the sqlite3 program used for the other backend
      // cannot reach a server.
      virtual_clock clock;
      wzk station(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, database, 0.6, 0.1, nullptr, clock);
      torque_tester tt;
      tt.serial_number = "SIM-1";
      tt.manufacturer = "Vantrel";
      tt.model = "WZK-300";
      tt.next_calibration_date = "2027-06-30";
      tt.calibration_date = "2026-06-30";
      tt.calibration_number = "K-7";
      tt.max_torque = 300;
      tt.resolution = 0.01;
      tt.uncertainty_of_measurement = 0.002;
      tt.save(station.get_db());
      ASSERT_EQ(tt.id, 1);
    }
    ASSERT_EQ(wzk_cli({"add-operator", "--db", database, "--name", "Erika", "--supervisor", "Max", "--uncertainty",
                       "0.002"})
                  .status,
              0);
    ASSERT_EQ(wzk_cli({"add-tool", "--db", database, "--type", "IA", "--direction", "cw", "--min", "10", "--max", "100",
                       "--resolution", "0.5", "--equipment", "EQ-1", "--serial", "S-1", "--manufacturer", "Demo",
                       "--model", "M"})
                  .status,
              0);
  }

  int calibrate_on_backend() {
    const program_result r =
        wzk_cli({"calibrate", "--db", database, "--tool", "1", "--operator", "1", "--procedure", "quick", "--nominal",
                 "50", "--temperature", "20", "--humidity", "50", "--sim", "factors.sim", "--no-open"});
    EXPECT_TRUE(r.status == 0 || r.status == 1) << r.out << r.err;
    std::smatch m;
    // Takes the id from the program's own message, which works for both backends without a query.
    // Without that message the result is 0, which the test rejects for its first run.
    return std::regex_search(r.out, m, std::regex("run ([0-9]+) stored in")) ? std::stoi(m[1]) : 0;
  }

  int calibrate_on_backend_as_the_window_does(double start_factor, double stop_factor) {
    virtual_clock clock;
    wzk station(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, database, start_factor, stop_factor, nullptr,
                clock);
    station.set_open_certificates(false);
    station.load_test_person(1);
    station.load_test_object(1);
    station.connect_measurement_input(dir + "/factors.sim");
    station.start_sequencer_quick_check(20, 50, 50);
    for (int cycle = 0; cycle < 1000000 && station.run(); ++cycle) clock.advance_us(10000);
    EXPECT_FALSE(station.is_running());
    return station.get_measurement().id;
  }

  // "nominal|indicated" per stored value, read back through the station's own connection.
  std::string values_stored(int run) {
    // The clock is not advanced: the station is opened just for its database connection.
    virtual_clock clock;
    wzk station(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, database, 0.6, 0.1, nullptr, clock);
    measurement m;
    m.load_with_id(station.get_db(), run);
    std::string text;
    for (const auto& item : m.measurement_items)
      text += number_text(item->nominal_value) + "|" + number_text(item->indicated_value) + "\n";
    return text;
  }
};

}  // namespace

TEST_P(calibrate_factors_on, StoredValuesAgreeWithTheWindowsAndDifferFromTheDefaults) {
  configure("start_peak_torque_factor = 0.5\nstop_peak_torque_factor = 0.2\n");
  const int by_cli = calibrate_on_backend();
  const int as_window = calibrate_on_backend_as_the_window_does(0.5, 0.2);
  ASSERT_GT(by_cli, 0);
  // Asks only for rising ids, not for 1, 2 and 3, so gaps in a backend's numbering do no harm.
  ASSERT_GT(as_window, by_cli);
  const std::string configured = values_stored(by_cli);
  EXPECT_EQ(configured, values_stored(as_window));
  EXPECT_NE(configured.find("50|27.5\n"), std::string::npos) << configured;
  EXPECT_NE(configured.find("50|40\n"), std::string::npos) << configured;

  // An empty file names no factors, so the following run measures with 0.6 and 0.1.
  configure("");
  const int with_defaults = calibrate_on_backend();
  ASSERT_GT(with_defaults, as_window);
  EXPECT_EQ(values_stored(with_defaults), "50|52\n50|52\n50|52\n50|52\n50|52\n");
  EXPECT_EQ(values_stored(with_defaults), values_stored(calibrate_on_backend_as_the_window_does(0.6, 0.1)));
}

// The backend's name ends the name of each test, so it may hold only letters, digits and
// underscores and has to be unique.
INSTANTIATE_TEST_SUITE_P(backends, calibrate_factors_on, ::testing::ValuesIn(backends),
                         [](const auto& info) { return std::string(info.param.name); });
