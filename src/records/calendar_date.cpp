/*
 * Checks and reads dates by fixed character positions, then calculates with them as year, month
 * and day. The text readers share two helpers for digits and for the year and month, and
 * days_in_month supplies the day limit for both parsing and month arithmetic. Differences in days
 * go through a running day number, so month lengths and leap years need no special case there.
 */
#include "calendar_date.h"

#include <cctype>
#include <cstdio>
#include <ctime>
#include <tuple>

bool operator==(const calendar_date& a, const calendar_date& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day;
}

bool operator<(const calendar_date& a, const calendar_date& b) {
  // Compares the year first, then the month, then the day, so 2023-12-31 comes before 2024-01-01.
  return std::tie(a.year, a.month, a.day) < std::tie(b.year, b.month, b.day);
}

// The month must be 1 to 12, since it indexes the table. 1900 has no leap day, 2000 has one.
int days_in_month(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[month - 1];
}

namespace {

// Reads exactly `width` decimal digits at text[at].
bool read_digits(const std::string& text, std::size_t at, std::size_t width, int& value) {
  if (text.size() < at + width) return false;
  // The output is overwritten even when a later character fails, so callers use it only after
  // true.
  value = 0;
  for (std::size_t i = at; i < at + width; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

// "YYYY-MM" at the start of text.
bool parse_year_month(const std::string& text, int& year, int& month) {
  return read_digits(text, 0, 4, year) && text.size() > 4 && text[4] == '-' && read_digits(text, 5, 2, month) &&
         month >= 1 && month <= 12;
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian calendar).
long day_number(const calendar_date& d) {
  // Years are counted from March, which puts the leap day at the end of the year.
  const long y = d.month <= 2 ? d.year - 1 : d.year;
  const long era = (y >= 0 ? y : y - 399) / 400;
  const long yoe = y - era * 400;
  const long mp = d.month > 2 ? d.month - 3 : d.month + 9;
  // Here mp is 0 for March; April has mp = 1 and (153 + 2) / 5 = 31 days before it.
  const long doy = (153 * mp + 2) / 5 + d.day - 1;
  const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

}  // namespace

bool parse_calendar_date(const std::string& text, calendar_date& date) {
  // Parsed into a local, so the caller's date stays unchanged on failure.
  calendar_date d;
  if (!parse_year_month(text, d.year, d.month)) return false;
  if (text.size() < 10 || text[7] != '-' || !read_digits(text, 8, 2, d.day)) return false;
  // A third day digit, as in "2024-01-015", is refused; other text may follow.
  if (text.size() > 10 && std::isdigit(static_cast<unsigned char>(text[10]))) return false;
  if (d.day < 1 || d.day > days_in_month(d.year, d.month)) return false;
  date = d;
  return true;
}

bool is_station_timestamp(const std::string& text) {
  calendar_date date;
  int hour, minute, second;
  return text.size() == 19 && parse_calendar_date(text, date) && date.year >= 1 && text[10] == ' ' &&
         read_digits(text, 11, 2, hour) && text[13] == ':' && read_digits(text, 14, 2, minute) && text[16] == ':' &&
         read_digits(text, 17, 2, second) && hour <= 23 && minute <= 59 && second <= 59;
}

std::string to_string(const calendar_date& date) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", date.year, date.month, date.day);
  return buf;
}

calendar_date add_months(const calendar_date& date, int months) {
  // Months are counted from year 0: 2024-01-31 plus one gives 24289, which is year 2024, remainder
  // 1, so February, and day 31 becomes 29. The index must not be negative, or the remainder would
  // give no valid month.
  const long index = long(date.year) * 12 + (date.month - 1) + months;
  calendar_date out;
  out.year = int(index / 12);
  out.month = int(index % 12) + 1;
  const int last = days_in_month(out.year, out.month);
  out.day = date.day > last ? last : date.day;
  return out;
}

long days_between(const calendar_date& a, const calendar_date& b) { return day_number(b) - day_number(a); }

calendar_date local_today() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  // tm_year counts from 1900 and tm_mon from 0.
  return calendar_date{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

recalibration_state recalibration_date_state(const std::string& date_text, const calendar_date& today) {
  calendar_date full;
  // The full form is tried first; on the day itself the answer is still not_yet.
  if (parse_calendar_date(date_text, full)) return full < today ? recalibration_state::passed : recalibration_state::not_yet;
  int year = 0, month = 0;
  // The length test keeps a full date with a bad day, such as "2024-05-40", from passing as a
  // month.
  if (!parse_year_month(date_text, year, month) || date_text.size() != 7) return recalibration_state::unreadable;
  // "2024-05" is not_yet on 2024-05-31 and passed on 2024-06-01.
  const bool month_over = year < today.year || (year == today.year && month < today.month);
  return month_over ? recalibration_state::passed : recalibration_state::not_yet;
}
