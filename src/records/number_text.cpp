#include "number_text.h"

#include <charconv>
#include <clocale>
#include <cstdlib>

std::string number_text(double value) {
  // to_chars ignores the locale; general format with precision 6 is "%g".
  char buf[32];
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 6);
  return std::string(buf, res.ptr);
}

double c_strtod(const char* text, char** end) {
  static const locale_t c_locale = newlocale(LC_NUMERIC_MASK, "C", nullptr);
  return strtod_l(text, end, c_locale);
}
