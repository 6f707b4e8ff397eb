#include "number_text.h"

#include <charconv>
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

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

double c_strtod(const char* text, char** end) {
  // A plain decimal number, by far the most common, is read by from_chars,
  // several times faster and as exactly rounded; everything else (leading
  // blanks or "+", hexadecimal, inf and nan, a value out of range) by strtod.
  const char* digits = text + (text[0] == '-');
  if (is_digit(digits[0]) || (digits[0] == '.' && is_digit(digits[1]))) {
    double value = 0;
    const auto res = std::from_chars(text, text + std::strlen(text), value);
    if (res.ec == std::errc() && *res.ptr != 'x' && *res.ptr != 'X') {
      if (end) *end = const_cast<char*>(res.ptr);
      return value;
    }
  }
  static const locale_t c_locale = newlocale(LC_NUMERIC_MASK, "C", nullptr);
  return strtod_l(text, end, c_locale);
}
