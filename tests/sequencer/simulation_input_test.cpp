// The simulation input as a torque source on its own: pacing by the clock,
// the records' own confirmations, the end of the file and malformed records
// named by line. And what the steps say of themselves through their virtual
// functions (nominal value, measuring step, rise time).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>

#include "simulation_input.h"
#include "step.h"

using namespace std::string_literals;

namespace {

// A file in the temp directory, removed with the object.
struct temp_file {
  std::string path;
  explicit temp_file(const std::string& content) {
    char name[] = "/tmp/wzk_sim_XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    close(fd);
    path = name;
    std::ofstream(path) << content;
  }
  ~temp_file() { std::remove(path.c_str()); }
};

torque_tester tester(double max_torque) {
  torque_tester tt;
  tt.max_torque = max_torque;
  return tt;
}

std::string records(int n, double torque, int flag) {
  std::string out;
  for (int i = 0; i < n; ++i) out += std::to_string(torque) + "\t" + std::to_string(flag) + "\n";
  return out;
}

}  // namespace

TEST(simulation_input, PacedAtNineHundredRecordsPerSecondOfTheClock) {
  const temp_file f("# WZK serial = 1\n" + records(40, 1.5, 0) + records(10, 2.5, 1));
  virtual_clock clock;
  const torque_tester tt = tester(300);
  simulation_input in(clock, tt);
  in.open(f.path);
  ASSERT_TRUE(in.is_open());
  std::vector<torque_sample> got;
  EXPECT_TRUE(in.take_samples(got));  // the first call only starts the clock
  EXPECT_TRUE(got.empty());
  const struct {
    long advance_us;
    std::size_t total;  // records taken so far
  } steps[] = {{10000, 9}, {1000, 9}, {1000, 10}, {30000, 37}, {2222, 39}};
  for (const auto& s : steps) {
    clock.advance_us(s.advance_us);
    EXPECT_TRUE(in.take_samples(got));
    EXPECT_EQ(got.size(), s.total) << "after " << s.advance_us << " us";  // fractions are carried
  }
  clock.advance_us(20000);  // 18 due, 11 left
  EXPECT_FALSE(in.take_samples(got));
  ASSERT_EQ(got.size(), 50u);
  EXPECT_EQ(got[39].torque, 1.5);
  EXPECT_EQ(got[39].confirmation, std::optional<bool>(false));
  EXPECT_EQ(got[40].torque, 2.5);
  EXPECT_EQ(got[40].confirmation, std::optional<bool>(true));
  EXPECT_EQ(in.error(), "");  // the end is no malformed record
}

TEST(simulation_input, MalformedRecordsEndTheInputNamedByLine) {
  const struct {
    std::string content;
    std::string error;
  } cases[] = {
      {"1.0\t0\n\n2.0 x\n", ":3: malformed record '2.0 x' (expected a torque in Nm, white space and a flag 0 or 1)"},
      {"1.0\t0\n4000\t0\n",
       ":2: malformed record '4000\\t0' (the torque lies beyond ten times the torque tester's maximum of 300 Nm)"},
      {std::string(1100, '7') + "\n", ":1: malformed record '" + std::string(80, '7') +
                                          "...' (longer than 1024 characters)"},
      {"nan 1\n", ":1: malformed record 'nan 1' (expected a torque in Nm, white space and a flag 0 or 1)"},
      // A NUL byte anywhere in a line, also in place of a line break and in a comment.
      {"0\t0\0junk\n"s, ":1: malformed record '0\\t0\\x00junk' (a NUL byte in the line)"},
      {"0\t0\n0\t0\0" "5\t1\n"s, ":2: malformed record '0\\t0\\x005\\t1' (a NUL byte in the line)"},
      {"# WZK serial = 1\0" "5\t1\n"s, ":1: malformed record '# WZK serial = 1\\x005\\t1' (a NUL byte in the line)"},
      {"\0\n"s, ":1: malformed record '\\x00' (a NUL byte in the line)"},
  };
  for (const auto& c : cases) {
    const temp_file f(c.content);
    virtual_clock clock;
    const torque_tester tt = tester(300);
    simulation_input in(clock, tt);
    in.open(f.path);
    std::vector<torque_sample> got;
    in.take_samples(got);
    clock.advance_us(1000000);
    EXPECT_FALSE(in.take_samples(got)) << c.error;
    EXPECT_EQ(in.error(), f.path + c.error);
  }
}

// A NUL byte in place of a line break joins two records into one line; the
// input ends there rather than take the first and lose the second with its
// confirmation.
TEST(simulation_input, NoRecordIsTakenFromALineWithANulByte) {
  const temp_file f("1.5\t0\n2.5\t0\0" "3.5\t1\n4.5\t0\n"s);
  virtual_clock clock;
  const torque_tester tt = tester(300);
  simulation_input in(clock, tt);
  in.open(f.path);
  std::vector<torque_sample> got;
  in.take_samples(got);
  clock.advance_us(1000000);
  EXPECT_FALSE(in.take_samples(got));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].torque, 1.5);
  EXPECT_EQ(in.error(), f.path + ":2: malformed record '2.5\\t0\\x003.5\\t1' (a NUL byte in the line)");
}

TEST(simulation_input, OnlyRegularFilesAreOpened) {
  virtual_clock clock;
  const torque_tester tt = tester(300);
  simulation_input in(clock, tt);
  try {
    in.open("/tmp");
    FAIL() << "a directory was opened";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "the simulation input /tmp is not a regular file");
  }
  in.open("/nonexistent/run.sim");  // no message, no input
  EXPECT_FALSE(in.is_open());
}

TEST(step_kinds, NominalValueAndMeasuringThroughTheStep) {
  tare_torque_tester_step tare;
  tare_test_object_step tare_tool;
  preload_test_object_step preload(-60, 0.1);
  peak_meas_step peak(20, 0.6, 0.1);
  peak_click_step click(36, 0.5, 4, true, 0.6, 0.5);
  const struct {
    const char* name;
    step* s;
    std::optional<double> nominal;
    bool measures;
    bool timed;
  } cases[] = {
      {"tare torque tester", &tare, std::nullopt, false, false},
      {"tare tool", &tare_tool, std::nullopt, false, false},
      {"preload", &preload, -60.0, false, false},
      {"peak", &peak, 20.0, true, false},
      {"click", &click, 36.0, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.s->nominal_value(), c.nominal);
    meas_step* ms = c.s->measuring_step();
    EXPECT_EQ(ms != nullptr, c.measures);
    if (ms) {
      EXPECT_EQ(ms->measured_rise_time().has_value(), c.timed);
    }
  }
}
