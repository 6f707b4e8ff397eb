/*
 * Checks the text that line_prefix puts before a log line: local date and time with milliseconds,
 * the offset from UTC, the process number and the level. Each case in the table brings its own
 * time zone, which the test sets in the environment for the call and puts back afterwards, so that
 * no case shifts the times of the next.
 */
#include "log_line.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace {

// Sets TZ for one test and puts the old value back.
class time_zone {
public:
  explicit time_zone(const char* tz) {
    // Kept as a copy, because setenv may overwrite or free the text getenv points to. An unset TZ
    // leaves old_ without a value, so the destructor can tell it from an empty one.
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~time_zone() {
    if (old_)
      setenv("TZ", old_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

private:
  std::optional<std::string> old_;
};

struct prefix_case {
  const char* name;
  // The sign counts west of Greenwich as positive: NST3:30 gives -0330, and 05:01:02 UTC becomes
  // 01:31:02.
  const char* tz;  // POSIX rules, so no zone database is needed
  time_t seconds;
  long nanoseconds;
  pid_t process;
  program_log::level grade;
  const char* expected;
};

// 1797570062 is 2026-12-18 05:01:02 UTC, 1784350800 is 2026-07-18 05:00:00 UTC.
const prefix_case cases[] = {
    {"utc", "UTC0", 1797570062, 345000000, 4711, program_log::level::info, "2026-12-18 05:01:02.345 +0000 4711 INFO "},
    {"winter_in_central_europe", "CET-1CEST,M3.5.0,M10.5.0/3", 1797570062, 345000000, 4711,
     program_log::level::info, "2026-12-18 06:01:02.345 +0100 4711 INFO "},
    {"summer_in_central_europe", "CET-1CEST,M3.5.0,M10.5.0/3", 1784350800, 0, 1, program_log::level::info,
     "2026-07-18 07:00:00.000 +0200 1 INFO "},
    {"west_of_utc_by_half_hours", "NST3:30NDT,M3.2.0,M11.1.0", 1797570062, 5000000, 99999,
     program_log::level::error, "2026-12-18 01:31:02.005 -0330 99999 ERROR "},
    {"milliseconds_are_cut_not_rounded", "UTC0", 1797570062, 999999999, 2, program_log::level::error,
     "2026-12-18 05:01:02.999 +0000 2 ERROR "},
};

class line_prefix_test : public ::testing::TestWithParam<prefix_case> {};

TEST_P(line_prefix_test, TellsLocalTimeWithMillisecondsAndOffsetProcessAndLevel) {
  const prefix_case& c = GetParam();
  time_zone zone(c.tz);
  EXPECT_EQ(program_log::line_prefix(timespec{c.seconds, c.nanoseconds}, c.process, c.grade), c.expected);
}

INSTANTIATE_TEST_SUITE_P(program_log, line_prefix_test, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<prefix_case>& info) { return info.param.name; });

}  // namespace
