// The peak factors: kept in range when read from the station's
// configuration, written at the head of a raw torque log and read back from
// there exactly, whatever the locale.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

#include "gui_config.h"
#include "peak_factors.h"
#include "scratch_dir.h"

using test_support::scratch_dir;

// Writes each pair of factors and reads it back while a locale with a decimal comma is in force,
// so a writer or reader that follows the C locale would fail here. The file's text is checked as
// well as the numbers, because a comma written and a comma accepted would cancel each other out.
TEST(peak_factors, LineReadsBackAsTheSameNumbersUnderADecimalCommaLocale) {
  scratch_dir dir("wzk_factors");
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  // Copied into a string because a later setlocale call may overwrite the buffer the pointer
  // refers to.
  const std::string saved = old ? old : "C";
  // setlocale returns null and leaves the locale as it was when the name is not installed. The
  // test then goes on under the current locale and says so at the end.
  const bool comma_locale = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  // 0.1 + 0.2 is the hard value: as a double it is 0.30000000000000004, so a line written with
  // fewer than 17 significant digits would read back as a different number.
  for (const peak_factors f : {peak_factors{0.6, 0.1}, peak_factors{0.5, 0.2}, peak_factors{1, 1},
                               peak_factors{0.123456789012345, 1e-3}, peak_factors{0.1 + 0.2, 0.7}}) {
    const std::string line = peak_factors_line(f);
    SCOPED_TRACE(line);
    EXPECT_EQ(line.find(','), std::string::npos);
    // The line is placed second, behind another "#" line and before the samples, so the reader has
    // to search the head and not just take the first line.
    const std::string log = dir.write("run.log", "# WZK serial           = X\n" + line + "0\t0\n1.5\t1\n");
    const std::optional<peak_factors> back = logged_peak_factors(log);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->start, f.start);  // exactly: a replay must find the thresholds the run had
    EXPECT_EQ(back->stop, f.stop);
  }
  std::setlocale(LC_NUMERIC, saved.c_str());
  // Exactness must not cost readability: 0.6 is written as 0.6 and not as 0.59999999999999998.
  EXPECT_EQ(peak_factors_line({0.6, 0.1}), "# peak factors: start 0.6 stop 0.1\n");
  if (!comma_locale) GTEST_LOG_(INFO) << "de_DE.UTF-8 is not installed; checked under the current locale only";
}

// A log without the line gives an empty optional and no exception, so callers can tell "not
// recorded" from "faulty". The head ends at the first sample; an empty line does not end it, as
// the fourth case shows.
TEST(peak_factors, OnlyTheHeadOfTheLogIsRead) {
  scratch_dir dir("wzk_factors");
  const struct {
    const char* log;
    bool found;
  } cases[] = {
      {"", false},
      {"0\t0\n1\t0\n", false},
      {"# WZK serial           = X\n# WZK cal_date         = 2026-01-01\n0\t0\n", false},
      {"\n# peak factors: start 0.5 stop 0.2\n0\t0\n", true},
      // After the first sample a "#" line is a note, not the head.
      {"0\t0\n# peak factors: start 0.5 stop 0.2\n", false},
      {"0\t0\n# run stopped before it was complete at 2026-12-16 10:00:00\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.log);
    const std::optional<peak_factors> f = logged_peak_factors(dir.write("run.log", c.log));
    EXPECT_EQ(f.has_value(), c.found);
    if (f) {
      EXPECT_EQ(f->start, 0.5);
      EXPECT_EQ(f->stop, 0.2);
    }
  }
}

// A line that starts as the peak factors line but cannot be used is an error, never treated as
// absent. Order, decimal point and end of line are fixed. A value that parses but is out of range,
// nan included, gets the message that names the factor.
TEST(peak_factors, FaultyLineIsNamedWithFileAndLine) {
  scratch_dir dir("wzk_factors");
  const struct {
    const char* log;
    const char* message;
  } cases[] = {
      {"# WZK serial = X\n# peak factors: start 0.5\n0\t0\n", ":2: the peak factors line cannot be read"},
      {"# peak factors: stop 0.2 start 0.5\n", ":1: the peak factors line cannot be read"},
      {"# peak factors: start 0,5 stop 0.2\n", ":1: the peak factors line cannot be read"},
      {"# peak factors: start 0.5 stop 0.2 x\n", ":1: the peak factors line cannot be read"},
      {"# peak factors: start nan stop 0.2\n", ":1: the start peak factor nan lies outside (0, 1]"},
      {"# peak factors: start 0.5 stop 1.5\n", ":1: the stop peak factor 1.5 lies outside (0, 1]"},
      {"# peak factors: start -0.5 stop 0.2\n", ":1: the start peak factor -0.5 lies outside (0, 1]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.log);
    const std::string log = dir.write("run.log", c.log);
    try {
      logged_peak_factors(log);
      // ADD_FAILURE lets the remaining cases run, where FAIL would leave the test at the first
      // one.
      ADD_FAILURE() << "not refused";
    } catch (const std::runtime_error& e) {
      // rfind with position 0 matches only at the start, so the message must begin with the path
      // and line number, while text after the reason is left open.
      EXPECT_EQ(std::string(e.what()).rfind(log + c.message, 0), 0u) << e.what();
    }
  }
  EXPECT_THROW(logged_peak_factors(dir.file("missing.log")), std::runtime_error);
}

// The range is (0, 1]: 1 is kept and 0 is replaced. Each factor is settled by itself, so a bad
// start leaves a good stop alone, and the warnings come start first.
TEST(peak_factors, ConfiguredFactorOutsideItsRangeFallsBackToItsDefault) {
  // Comparisons with NaN are false, so a check of the form "f <= 0 or f > 1" would let it through.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    double start, stop;
    double start_in_force, stop_in_force;
    std::vector<std::string> warnings;
  } cases[] = {
      {0.5, 0.2, 0.5, 0.2, {}},
      {1, 1, 1, 1, {}},
      {1.5, 0.2, 0.6, 0.2, {"st.conf: start_peak_torque_factor 1.5 lies outside (0, 1]; the default 0.6 is used"}},
      {0.5, 0, 0.5, 0.1, {"st.conf: stop_peak_torque_factor 0 lies outside (0, 1]; the default 0.1 is used"}},
      {-1, nan, 0.6, 0.1,
       {"st.conf: start_peak_torque_factor -1 lies outside (0, 1]; the default 0.6 is used",
        "st.conf: stop_peak_torque_factor nan lies outside (0, 1]; the default 0.1 is used"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + " " + std::to_string(c.stop));
    gui_config cfg;
    cfg.start_peak_torque_factor = c.start;
    cfg.stop_peak_torque_factor = c.stop;
    EXPECT_EQ(settle_numeric_options(cfg, "st.conf"), c.warnings);
    EXPECT_EQ(cfg.start_peak_torque_factor, c.start_in_force);
    EXPECT_EQ(cfg.stop_peak_torque_factor, c.stop_in_force);
  }
}

TEST(peak_factors, StationConfigurationIsReadAndSettled) {
  scratch_dir dir("wzk_factors");
  const std::string conf = dir.write("wzk_gui.conf", "start_peak_torque_factor = 2\nstop_peak_torque_factor = 0.25\n");
  gui_config cfg;
  std::vector<std::string> warnings;
  // A value out of range does not make the file unreadable: the result is still whole, and the
  // replacement shows only in the warning, which here carries the line number as well as the path.
  EXPECT_EQ(read_station_config(conf, cfg, warnings), config_read::whole);
  EXPECT_EQ(cfg.start_peak_torque_factor, 0.6);
  EXPECT_EQ(cfg.stop_peak_torque_factor, 0.25);
  EXPECT_EQ(warnings, std::vector<std::string>{conf + ":1: start_peak_torque_factor 2 lies outside (0, 1]; the default 0.6 is used"});
}
