#include "decimal_text.h"

#include <cctype>
#include <cmath>

#include "number_text.h"

std::optional<double> decimal_from_text(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::nullopt;
  const std::size_t last = text.find_last_not_of(" \t");
  std::string number = text.substr(first, last - first + 1);
  for (char& c : number)
    if (c == ',') c = '.';
  // Read as in the "C" locale, so "." is the decimal point under every one.
  char* end = nullptr;
  const double v = c_strtod(number.c_str(), &end);
  if (end != number.c_str() + number.size()) return std::nullopt;
  // Hexadecimal and the words "inf" and "nan" are no number a field takes;
  // a number too large for a double is one (the record checks refuse it).
  for (char c : number)
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-'))
      return std::nullopt;
  return v;
}

std::optional<double> scaled_decimal_from_text(const std::string& text, int power_of_ten) {
  const std::optional<double> plain = decimal_from_text(text);
  if (!plain || power_of_ten == 0) return plain;
  // A text with an exponent of its own is scaled by division; a plain one
  // gets the scale as its exponent and is rounded once, when read.
  if (text.find_first_of("eE") != std::string::npos) return *plain / std::pow(10.0, power_of_ten);
  const std::size_t first = text.find_first_not_of(" \t");
  const std::size_t last = text.find_last_not_of(" \t");
  return decimal_from_text(text.substr(first, last - first + 1) + "e" + std::to_string(-power_of_ten));
}
