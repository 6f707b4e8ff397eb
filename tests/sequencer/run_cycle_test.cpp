// The run cycle over simulated input: intake pacing, the displays, the
// recording and judging of measured values, repeats, and bad input.
#include <gtest/gtest.h>

#include <regex>

#include <clocale>
#include <cmath>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "station_fixture.h"

namespace {

std::string zeros(int n, int flag = 0) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "0\t" + std::to_string(flag) + "\n";
  return s;
}

struct expected_item {
  double nominal;
  double indicated;
};

void expect_items(const measurement& m, const std::vector<expected_item>& expected) {
  ASSERT_EQ(m.measurement_items.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(m.measurement_items[i]->nominal_value, expected[i].nominal) << "item " << i;
    EXPECT_EQ(m.measurement_items[i]->indicated_value, expected[i].indicated) << "item " << i;
  }
}

}  // namespace

TEST(Intake, PacesNineHundredRecordsPerSecondOfClockTime) {
  station_fixture f({"IA", 1, 5, 50});
  f.connect_input(zeros(100));
  f.station->start_sequencer_ISO6789(20, 50, true, false);
  f.station->run();  // the first simulated cycle of the program only sets the clock
  EXPECT_TRUE(displays().indicated.size() == 2);  // construction and start, nothing read
  EXPECT_TRUE(f.station->get_steps()[0]->v_torque.empty());

  f.clock.advance_us(10000);
  f.station->run();
  EXPECT_EQ(f.station->get_steps()[0]->v_torque.size(), 9u);

  f.clock.advance_us(1050);  // too short for a record: the 0.945 record is carried
  f.station->run();
  EXPECT_EQ(f.station->get_steps()[0]->v_torque.size(), 9u);
  EXPECT_EQ(displays().indicated.size(), 3u);  // an empty batch sends no indicated torque

  f.clock.advance_us(1050);  // with what was carried, one record is due
  f.station->run();
  EXPECT_EQ(f.station->get_steps()[0]->v_torque.size(), 10u);

  f.clock.advance_us(100000);  // a slow cycle catches up
  f.station->run();
  EXPECT_EQ(f.station->get_steps()[0]->v_torque.size(), 100u);
}

TEST(Intake, EndOfInputStopsWithoutCompletion) {
  station_fixture f({"IA", 1, 5, 50});
  f.connect_input(zeros(50) + "7\t0");  // the last record lacks its line break: not used
  f.station->start_sequencer_ISO6789(20, 50, true, false);
  f.station->run();
  f.drive();
  EXPECT_FALSE(f.station->is_running());
  EXPECT_EQ(f.station->get_steps()[0]->v_torque.size(), 50u);
  EXPECT_TRUE(displays().result.size() == 1);  // only the empty text of construction
  EXPECT_TRUE(f.station->get_input_error().empty());
  EXPECT_EQ(displays().indicated.back(), 0);
}

TEST(Intake, MalformedRecordStopsWithFileAndLine) {
  const std::string shape = "expected a torque in Nm, white space and a flag 0 or 1";
  const std::string long_line = std::string(2000, '7') + "\t0";
  struct row {
    std::string bad, echo, why;
  } rows[] = {
      {"abc\t0", "abc\\t0", shape},
      {"1.5\t2", "1.5\\t2", shape},
      {"1.5", "1.5", shape},
      {"1.5\t0\t9", "1.5\\t0\\t9", shape},
      {"nan\t0", "nan\\t0", shape},
      {"1e999\t1", "1e999\\t1", shape},
      {"2,5\t0", "2,5\\t0", shape},
      // Beyond ten times the torque tester's 400 Nm.
      {"4000.5\t0", "4000.5\\t0", "the torque lies beyond ten times the torque tester's maximum of 400 Nm"},
      {"-1e307\t0", "-1e307\\t0", "the torque lies beyond ten times the torque tester's maximum of 400 Nm"},
      // Terminal control bytes are shown escaped, never passed on.
      {"\x1b[2J\x07\x9b\\\t0", "\\x1b[2J\\x07\\x9b\\\\\\t0", shape},
      // Only the first 80 characters are shown; a line beyond the bound is
      // malformed without being read whole.
      {std::string(100, 'x') + "\t0", std::string(80, 'x') + "...", shape},
      {long_line, std::string(80, '7') + "...", "longer than 1024 characters"},
  };
  for (const auto& r : rows) {
    station_fixture f({"IA", 1, 5, 50});
    f.connect_input("# WZK serial           = X\n" + zeros(20) + r.bad + "\n" + zeros(100));
    f.station->start_sequencer_ISO6789(20, 50, true, false);
    f.station->run();
    std::string err;
    testing::internal::CaptureStderr();
    f.drive(1000);
    err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(f.station->is_running()) << r.echo;
    EXPECT_EQ(f.station->get_steps()[0]->v_torque.size(), 20u) << r.echo;
    EXPECT_EQ(f.station->get_input_error(),
              f.input_path + ":22: malformed record '" + r.echo + "' (" + r.why + ")");
    // The controller leaves the message to the front end: it is shown once.
    EXPECT_EQ(err.find("malformed"), std::string::npos) << err;
  }
}

TEST(Intake, TinyAndLargeButPossibleTorquesAreNumbers) {
  station_fixture f({"IA", 1, 5, 50});
  f.connect_input(zeros(5) + "1e-320\t0\n-4000\t0\n4e-310\t0\n" + zeros(20));
  f.station->start_sequencer_ISO6789(20, 50, true, false);
  f.station->run();
  f.drive(4);
  EXPECT_TRUE(f.station->get_input_error().empty()) << f.station->get_input_error();
  const auto& taken = f.station->get_steps()[0]->v_torque;
  ASSERT_GE(taken.size(), 8u);
  EXPECT_EQ(taken[5], 1e-320);
  EXPECT_EQ(taken[6], -4000);  // exactly ten times the maximum: still inside
}

TEST(Intake, InputWithoutLineBreaksIsMalformedWithoutFillingMemory) {
  station_fixture f({"IA", 1, 5, 50});
  {
    std::ofstream big(f.input_path);
    const std::string chunk(1 << 20, '5');
    for (int i = 0; i < 64; ++i) big << chunk;  // 64 MB, no line break
  }
  rusage before, after;
  getrusage(RUSAGE_SELF, &before);
  f.station->connect_measurement_input(f.input_path);
  f.station->start_sequencer_ISO6789(20, 50, true, false);
  f.station->run();
  f.drive(10);
  getrusage(RUSAGE_SELF, &after);
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 16 * 1024) << "kB more at the peak: the line was read whole";
  EXPECT_FALSE(f.station->is_running());
  EXPECT_EQ(f.station->get_input_error(), f.input_path + ":1: malformed record '" + std::string(80, '5') +
                                              "...' (longer than 1024 characters)");
}

TEST(Intake, AnInputThatIsNoRegularFileIsRefusedByName) {
  char dir[] = "/tmp/wzk_fifo_XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  const std::string fifo = std::string(dir) + "/no_writer";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  station_fixture f({"IA", 1, 5, 50});
  // Opening a FIFO without a writer would hang here.
  for (const std::string& path : {fifo, std::string(dir), std::string("/dev/null")}) {
    try {
      f.station->connect_measurement_input(path);
      ADD_FAILURE() << "accepted " << path;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "the simulation input " + path + " is not a regular file");
    }
  }
  unlink(fifo.c_str());
  rmdir(dir);
}

TEST(RunCycle, DisplaysFollowTheSteps) {
  station_fixture f({"IA", 1, 5, 50});
  simulation_settings s;
  s.deviations = {0.01};
  f.station->start_sequencer_ISO6789(20, 50, true, false);
  f.connect_input(f.simulate(s));
  f.station->run();
  f.drive();
  const std::size_t n = f.station->get_steps().size();
  ASSERT_EQ(f.station->get_current_step(), n);
  const display_log& d = displays();
  EXPECT_EQ(d.step.front(), "idle");
  EXPECT_EQ(d.progress.front(), 0);
  EXPECT_DOUBLE_EQ(d.progress.back(), double(n - 1) / n);
  EXPECT_EQ(d.step[2], "Nullstellung des Messgeräts");
  EXPECT_EQ(d.step.back(), "Peakmessung Typ I");
  EXPECT_EQ(d.instruction[2], "Drehmoment-Schraubwerkzeug entfernen und Messgerät für Tara nicht bewegen");
  EXPECT_EQ(d.peak.back(), 50.5);
  EXPECT_EQ(d.nominal.back(), 50);
  // Every nominal value sent while measuring belongs to the plan or the preload.
  for (double v : d.nominal) EXPECT_TRUE(v == 0 || v == 10 || v == 30 || v == 50) << v;
}

TEST(RunCycle, CompletionComesInTheCycleAfterTheLastStep) {
  station_fixture f({"IA", 1, 5, 50});
  f.station->start_sequencer_ISO6789(20, 50, true, false);
  f.connect_input(f.simulate(simulation_settings()));
  f.station->run();
  f.drive();
  ASSERT_EQ(f.station->get_current_step(), f.station->get_steps().size());
  EXPECT_TRUE(f.station->is_running());  // the last step is done, the run is not yet completed
}

TEST(Replay, EachFamilyDirectionAndProcedureStoresItsValues) {
  struct row {
    tool_setup tool;
    e_report_style style;
    double quick_nominal;
    std::vector<double> nominals;  // per direction as the plan meets them (repeated per value)
  } rows[] = {
      {{"IA", 0, 10, 100}, ISO6789_REPORT, 0, {20, 60, 100}},
      {{"IB", 1, 10, 100}, ISO6789_LIKE_REPORT_WITH_REPEATS, 0, {20, 60, 100}},
      {{"IIA", 2, 10, 100}, ISO6789_REPORT, 0, {20, 60, 100}},
      {{"IID", 0, 1, 5}, ISO6789_LIKE_REPORT_WITH_REPEATS, 0, {1, 3, 5}},
      {{"IIB", 0, 10, 60}, ISO6789_REPORT, 0, {60}},
      {{"IIE", 2, 1, 4}, ISO6789_REPORT, 0, {4}},
      {{"IIC", 0, 25, 100}, ISO6789_REPORT, 0, {25}},
      {{"IIF", 1, 2, 6}, ISO6789_LIKE_REPORT_WITH_REPEATS, 0, {2}},
      {{"IA", 0, 10, 100}, QUICK_CHECK_REPORT, -40, {-40}},
      {{"IIA", 0, 10, 100}, QUICK_CHECK_REPORT, 70, {70}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.tool.type + " style " + std::to_string(r.style));
    station_fixture f(r.tool);
    if (r.style == QUICK_CHECK_REPORT)
      f.station->start_sequencer_quick_check(20, 50, r.quick_nominal);
    else
      f.station->start_sequencer_ISO6789(20, 50, true, r.style == ISO6789_LIKE_REPORT_WITH_REPEATS);
    simulation_settings s;
    s.deviations = {0.01, -0.015, 0.02};
    s.rise_times = {1.0};
    s.noise = 0.002;
    f.connect_input(f.simulate(s));
    f.station->run();
    f.drive();
    ASSERT_EQ(f.station->get_current_step(), f.station->get_steps().size());

    const bool type1 = r.tool.type.rfind("II", 0) != 0;
    const int per_value = (r.tool.type == "IIC" || r.tool.type == "IIF") ? 10 : 5;
    std::vector<double> signs;
    if (r.style == QUICK_CHECK_REPORT) signs = {1};
    else if (r.tool.dir_of_rotation == 0) signs = {1, -1};
    else signs = {r.tool.dir_of_rotation == 1 ? 1.0 : -1.0};
    std::vector<expected_item> expected;
    std::size_t k = 0;
    for (double sign : signs)
      for (double nominal : r.nominals)
        for (int i = 0; i < (r.style == QUICK_CHECK_REPORT ? 5 : per_value); ++i, ++k) {
          const double dev = s.deviations[std::min(k, s.deviations.size() - 1)];
          expected.push_back({sign * nominal, sign * nominal * (1 + dev)});
        }
    const measurement& m = f.station->get_measurement();
    expect_items(m, expected);
    for (const auto& item : m.measurement_items) {
      if (type1) EXPECT_EQ(item->rise_time, -1);
      else EXPECT_NEAR(item->rise_time, 1.0, 0.011);
      EXPECT_EQ(item->ts.size(), 19u);
    }
  }
}

TEST(Replay, OutOfToleranceValuesWithAndWithoutRepeats) {
  // IB above 10 Nm allows 4 %: the second value (+5 %) fails.
  const std::vector<double> devs = {0.01, 0.05, 0.02};
  for (bool repeats : {false, true}) {
    SCOPED_TRACE(repeats ? "with repeats" : "without repeats");
    station_fixture f({"IB", 1, 10, 100});
    f.station->start_sequencer_ISO6789(20, 50, true, repeats);
    simulation_settings s;
    s.deviations = devs;
    s.accuracy = 0.04;
    s.repeats_on_tolerance = repeats;
    f.connect_input(f.simulate(s));
    f.station->run();
    f.drive();
    ASSERT_EQ(f.station->get_current_step(), f.station->get_steps().size());
    const measurement& m = f.station->get_measurement();
    ASSERT_EQ(m.measurement_items.size(), 15u);
    EXPECT_EQ(m.measurement_items[0]->indicated_value, 20 * 1.01);
    if (repeats) {
      // The rejected value is shown red, marked to be replaced, and not stored.
      EXPECT_EQ(m.measurement_items[1]->indicated_value, 20 * 1.02);
      ASSERT_EQ(f.table.cells.size(), 16u);
      EXPECT_EQ(f.table.cells[1].value, 20 * 1.05);
      EXPECT_TRUE(f.table.cells[1].overwrite);
      EXPECT_EQ(f.table.cells[1].color, 88);
      EXPECT_EQ(f.table.cells[2].color, 255);
    } else {
      EXPECT_EQ(m.measurement_items[1]->indicated_value, 20 * 1.05);
      EXPECT_FALSE(m.measurement_items[1]->is_in(0.04));
      ASSERT_EQ(f.table.cells.size(), 15u);
      EXPECT_FALSE(f.table.cells[1].overwrite);
      EXPECT_EQ(f.table.cells[1].color, 88);
    }
  }
}

TEST(Replay, ToolsJudgedOnTheMeanAreNeverMarkedRed) {
  station_fixture f({"IIC", 1, 20, 100});
  f.station->start_sequencer_ISO6789(20, 50, true, false);
  simulation_settings s;
  s.deviations = {0.2};
  f.connect_input(f.simulate(s));
  f.station->run();
  f.drive();
  ASSERT_EQ(f.table.cells.size(), 10u);
  for (const auto& c : f.table.cells) EXPECT_EQ(c.color, 255);
}

TEST(Replay, ClicksRisingTooFastOrTooSlow) {
  struct row {
    bool timing_repeat;
    std::vector<double> rise_times;  // per click as the operator makes them
    std::vector<double> stored;      // expected rise times of the first three stored clicks
  } rows[] = {
      {true, {0.2, 1.0}, {1.0, 1.0, 1.0}},        // too fast: measured again
      {false, {0.2, 1.0}, {0.2, 1.0, 1.0}},       // too fast accepted without timing repeats
      {false, {1.0, 4.6, 1.5}, {1.0, 1.5, 1.5}},  // too slow: always measured again
  };
  for (const auto& r : rows) {
    station_fixture f({"IIA", 1, 10, 50});
    f.station->start_sequencer_ISO6789(20, 50, r.timing_repeat, false);
    simulation_settings s;
    s.rise_times = r.rise_times;
    f.connect_input(f.simulate(s));
    f.station->run();
    f.drive();
    ASSERT_EQ(f.station->get_current_step(), f.station->get_steps().size());
    const measurement& m = f.station->get_measurement();
    ASSERT_EQ(m.measurement_items.size(), 15u);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(m.measurement_items[i]->rise_time, r.stored[i], 0.011) << i;
  }
}

static void raw_log_of_three_samples() {
  char dir[] = "/tmp/wzk_log_XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  char old[4096];
  ASSERT_TRUE(getcwd(old, sizeof old));
  ASSERT_EQ(chdir(dir), 0);
  mkdir("logfiles", 0755);
  {
    station_fixture f({"IA", 1, 5, 50});
    f.connect_input("1.5\t0\n" + zeros(8, 1) + "2.25\t0\n");
    f.station->start_sequencer_ISO6789(20, 50, true, false);
    const std::string path = f.station->get_measurement().raw_data_filename;
    EXPECT_EQ(path.rfind("./logfiles/", 0), 0u);
    EXPECT_NE(path.find("_SN_1_Maker_Model.log"), std::string::npos);
    f.station->run();
    f.drive(3);
    f.station->stop_sequencer();
    std::ifstream log(path);
    std::stringstream content;
    content << log.rdbuf();
    // The head names the peak factors, with a decimal point in any locale;
    // the run was stopped before its last step: the log says so after the samples.
    const std::string samples = "# peak factors: start 0.6 stop 0.1\n1.5\t0\n" + zeros(8, 1) + "2.25\t0\n";
    EXPECT_EQ(content.str().substr(0, samples.size()), samples);
    EXPECT_TRUE(std::regex_match(content.str().substr(samples.size()),
                                 std::regex("# run stopped before it was complete at [0-9: -]{19}\n")))
        << content.str();
  }
  ASSERT_EQ(chdir(old), 0);
  std::system((std::string("rm -rf ") + dir).c_str());
}

// The raw log is read back as simulation input: its numbers carry a decimal
// point under every locale, also when the window runs with a decimal comma.
TEST(RawLog, OneLinePerSampleWithItsFlag) {
  for (const char* locale : {"C", "de_DE.UTF-8"}) {
    SCOPED_TRACE(locale);
    ASSERT_TRUE(std::setlocale(LC_NUMERIC, locale)) << "the locale is not installed";
    raw_log_of_three_samples();
    std::setlocale(LC_NUMERIC, "C");
  }
}

// After the preloads of a click tool the first click step may begin while the
// preload is still being released: a IIA wrench 20-100 Nm with start factor
// 0.4 unloaded over 3 s (the step starts at 10 Nm, above its 8 Nm), and a IIC
// tool set below 17 % of its maximum (the tail at 10 Nm is above 6 Nm).
TEST(Replay, ClickRunsThatBeginOnTheTailOfThePreloads) {
  struct row {
    tool_setup tool;
    double start_factor;
    double preload_release;
    std::vector<double> nominals;
    int per_value;
  } rows[] = {
      {{"IIA", 1, 20, 100}, 0.4, 3.0, {20, 60, 100}, 5},
      {{"IIC", 1, 10, 100}, 0.6, 0.6, {10}, 10},
      {{"IIF", 2, 1, 8}, 0.6, 0.6, {-1}, 10},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.tool.type);
    station_fixture f(r.tool, ":memory:", r.start_factor);
    f.station->start_sequencer_ISO6789(20, 50, true, false);
    simulation_settings s;
    s.deviations = {0.01, -0.01};
    s.preload_release = r.preload_release;
    f.connect_input(f.simulate(s));
    f.station->run();
    f.drive();
    ASSERT_EQ(f.station->get_current_step(), f.station->get_steps().size());
    std::vector<expected_item> expected;
    std::size_t k = 0;
    for (double nominal : r.nominals)
      for (int i = 0; i < r.per_value; ++i, ++k)
        expected.push_back({nominal, nominal * (1 + s.deviations[std::min<std::size_t>(k, 1)])});
    expect_items(f.station->get_measurement(), expected);
    for (const auto& item : f.station->get_measurement().measurement_items) EXPECT_NEAR(item->rise_time, 1.0, 0.011);
  }
}

// Tools with a fixed trigger are judged against their set value and marked
// red when out of tolerance; tools judged on the mean of a series are not.
TEST(Replay, FixedTriggerToolsAreMarkedRedOutOfTolerance) {
  struct row {
    tool_setup tool;
    int red;
  } rows[] = {{{"IIB", 1, 10, 60}, 88}, {{"IIE", 2, 1, 4}, 88}, {{"IIC", 1, 20, 60}, 255}, {{"IIF", 1, 2, 6}, 255}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.tool.type);
    station_fixture f(r.tool);
    f.station->start_sequencer_ISO6789(20, 50, true, false);
    simulation_settings s;
    s.deviations = {0.0, 0.1, 0.0};  // 10 % out of every tolerance
    f.connect_input(f.simulate(s));
    f.station->run();
    f.drive();
    ASSERT_EQ(f.station->get_current_step(), f.station->get_steps().size());
    ASSERT_GE(f.table.cells.size(), 3u);
    EXPECT_EQ(f.table.cells[0].color, 255);
    EXPECT_EQ(f.table.cells[1].color, r.red);
    EXPECT_EQ(f.table.cells[2].color, 255);
  }
}
