#include "number_text.h"

#include <charconv>

std::string number_text(double value) {
  // to_chars ignores the locale; general format with precision 6 is "%g".
  char buf[32];
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 6);
  return std::string(buf, res.ptr);
}
