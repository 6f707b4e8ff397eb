// Calendar dates of the recalibration intervals: a run's date plus a number
// of months, the days left until a date, and whether a torque tester's
// recommended recalibration date lies in the past.
#pragma once

#include <string>

struct calendar_date {
  int year = 0;
  int month = 0;  // 1..12
  int day = 0;    // 1..days_in_month
};

bool operator==(const calendar_date& a, const calendar_date& b);
bool operator<(const calendar_date& a, const calendar_date& b);

int days_in_month(int year, int month);

// Reads "YYYY-MM-DD" at the start of text (a timestamp "YYYY-MM-DD hh:mm:ss"
// gives its date). False when the text does not start with a valid date.
bool parse_calendar_date(const std::string& text, calendar_date& date);

// A run's and a value's time as the station writes it, "YYYY-MM-DD hh:mm:ss"
// in local time: exactly that form, a date of the calendar from year 1 and
// a time of day.
bool is_station_timestamp(const std::string& text);

// "YYYY-MM-DD".
std::string to_string(const calendar_date& date);

// The same day `months` months later; a day the target month lacks becomes
// its last day (31 January plus one month is 28 or 29 February).
calendar_date add_months(const calendar_date& date, int months);

// Days from a to b, negative when b lies before a.
long days_between(const calendar_date& a, const calendar_date& b);

// Today in local time.
calendar_date local_today();

enum class recalibration_state { not_yet, passed, unreadable };

// A torque tester reports its recommended recalibration as a month
// ("YYYY-MM"); that date has passed once the month is over. A full date
// ("YYYY-MM-DD", from other programs) has passed once that day is over.
recalibration_state recalibration_date_state(const std::string& date_text, const calendar_date& today);
