// Month arithmetic of recalibration intervals and the recalibration date of
// a torque tester.
#include <gtest/gtest.h>

#include "calendar_date.h"

namespace {

// EXPECT_TRUE is used because ASSERT_TRUE can't return from a function that has a result. A text
// that fails to parse marks the test as failed and is printed, but the caller still goes on with
// d.
calendar_date date(const char* text) {
  calendar_date d;
  EXPECT_TRUE(parse_calendar_date(text, d)) << text;
  return d;
}

struct months_case {
  const char* from;
  int months;
  const char* due;
};

TEST(calendar_date, AddMonthsKeepsTheDayOrTakesTheMonthsLastDay) {
  // The target month decides the day: 2023-01-31 plus 13 months lands in February 2024 and takes
  // the 29th, while 2024-08-31 plus 30 months lands in February 2027 and takes the 28th. 2100 is
  // no leap year, 2000 is one.
  const months_case cases[] = {
      {"2023-01-31", 1, "2023-02-28"}, {"2024-01-31", 1, "2024-02-29"}, {"2024-03-31", 1, "2024-04-30"},
      {"2023-01-31", 13, "2024-02-29"}, {"2100-01-31", 1, "2100-02-28"}, {"2000-01-31", 1, "2000-02-29"},
      {"2024-02-29", 12, "2025-02-28"}, {"2024-12-15", 1, "2025-01-15"}, {"2024-05-10", 12, "2025-05-10"},
      {"2024-08-31", 30, "2027-02-28"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_string(add_months(date(c.from), c.months)), c.due) << c.from << " + " << c.months;
}

TEST(calendar_date, DaysBetweenCountsAcrossMonthsAndLeapDays) {
  EXPECT_EQ(days_between(date("2024-02-28"), date("2024-03-01")), 2);
  EXPECT_EQ(days_between(date("2023-02-28"), date("2023-03-01")), 1);
  // The result is the second date minus the first, so an earlier second date gives a negative
  // count; 366 because 2024 is a leap year.
  EXPECT_EQ(days_between(date("2025-01-01"), date("2024-01-01")), -366);
  EXPECT_EQ(days_between(date("1999-12-31"), date("2000-01-01")), 1);
}

TEST(calendar_date, ParsesTimestampsAndRefusesWhatIsNoDate) {
  EXPECT_EQ(to_string(date("2024-06-30 12:00:01")), "2024-06-30");
  calendar_date d;
  // A blank and a time may follow the date, but a further digit as in "2024-06-301" may not,
  // although its first ten characters are a date.
  for (const char* bad : {"", "2024-6-30", "2024-02-30", "2023-02-29", "2024-13-01", "2024-00-10", "24-06-30",
                          "2024-06-301", "2024/06/30", "not calibrated"})
    EXPECT_FALSE(parse_calendar_date(bad, d)) << bad;
}

struct recalibration_case {
  const char* next_calibration;
  recalibration_state state;
};

TEST(calendar_date, RecalibrationDatePassesOnceItsMonthOrDayIsOver) {
  // Mid-month on purpose: "2026-12" holds until December is over, whereas "2026-12-14" has passed
  // and "2026-12-15" still holds on its own day.
  const calendar_date today = date("2026-12-15");
  const recalibration_case cases[] = {
      {"2026-11", recalibration_state::passed},      {"2026-12", recalibration_state::not_yet},
      {"2027-01", recalibration_state::not_yet},     {"2025-12", recalibration_state::passed},
      {"2026-12-14", recalibration_state::passed},   {"2026-12-15", recalibration_state::not_yet},
      {"", recalibration_state::unreadable},         {"2026-13", recalibration_state::unreadable},
      {"2026-1", recalibration_state::unreadable},   {"2026-11x", recalibration_state::unreadable},
  };
  for (const auto& c : cases)
    EXPECT_EQ(static_cast<int>(recalibration_date_state(c.next_calibration, today)), static_cast<int>(c.state))
        << c.next_calibration;
}

}  // namespace
