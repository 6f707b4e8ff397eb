#include "number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <system_error>

std::string number_text(double value) {
  // to_chars ignores the locale; general format with precision 6 is "%g".
  char buf[32];
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 6);
  return std::string(buf, res.ptr);
}

std::string shortest_decimal_text(double value, int min_decimals) {
  if (value == 0) value = 0;  // no "-0"
  min_decimals = std::max(0, std::min(min_decimals, 20));
  char buf[400];
  if (!std::isfinite(value)) return std::string(buf, std::to_chars(buf, buf + sizeof buf, value).ptr);
  int exponent = 0;
  if (value != 0) {
    // Fifteen significant digits; the exponent is read after the rounding.
    const auto sci = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 14);
    const std::string text(buf, sci.ptr);
    exponent = std::atoi(text.c_str() + text.find('e') + 1);
  }
  if (exponent > 14 || exponent < -6)
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15).ptr);
  const int decimals = std::max(14 - exponent, min_decimals);
  std::string text(buf, std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals).ptr);
  // Trailing zeros beyond the wanted decimals say nothing.
  const std::size_t point = text.find('.');
  if (point == std::string::npos) return text;
  std::size_t keep = text.size();
  while (keep > point + 1 + min_decimals && text[keep - 1] == '0') --keep;
  if (keep == point + 1) --keep;
  text.resize(keep);
  return text;
}

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A decimal of at most 15 digits without exponent, the form of every
// torque in a log: its digits are exact in a double, and so is the power of
// ten it is divided by, so one division rounds it as strtod does.
bool read_short_decimal(const char* text, double& value, const char*& end) {
  static const double powers_of_ten[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  const char* p = text + (text[0] == '-');
  long long digits = 0;
  int count = 0, decimals = 0;
  // Past 15 digits the text is left to the exact readers; counting on
  // without adding keeps the sum from overflowing.
  const auto add_digit = [&](char c) {
    if (++count <= 15) digits = digits * 10 + (c - '0');
  };
  for (; is_digit(*p); ++p) add_digit(*p);
  if (*p == '.') {
    for (++p; is_digit(*p); ++p, ++decimals) add_digit(*p);
  }
  if (count == 0 || count > 15 || *p == 'e' || *p == 'E' || *p == 'x' || *p == 'X') return false;
  value = double(digits) / powers_of_ten[decimals];
  if (text[0] == '-') value = -value;
  end = p;
  return true;
}

}  // namespace

double c_strtod(const char* text, char** end) {
  // A plain decimal number, by far the most common, is read by hand or by
  // from_chars, several times faster and as exactly rounded; everything else (leading
  // blanks or "+", hexadecimal, inf and nan, a value out of range) by strtod.
  const char* digits = text + (text[0] == '-');
  if (is_digit(digits[0]) || (digits[0] == '.' && is_digit(digits[1]))) {
    double value = 0;
    const char* short_end = nullptr;
    if (read_short_decimal(text, value, short_end)) {
      if (end) *end = const_cast<char*>(short_end);
      return value;
    }
    const auto res = std::from_chars(text, text + std::strlen(text), value);
    if (res.ec == std::errc() && *res.ptr != 'x' && *res.ptr != 'X') {
      if (end) *end = const_cast<char*>(res.ptr);
      return value;
    }
  }
  static const locale_t c_locale = newlocale(LC_NUMERIC_MASK, "C", nullptr);
  return strtod_l(text, end, c_locale);
}
