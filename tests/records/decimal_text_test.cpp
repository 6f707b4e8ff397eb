// The number a window field's text holds: "." or "," as the decimal point
// under every locale, blanks around it aside, and nothing else.
#include "decimal_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <optional>
#include <string>

namespace {

struct text_case {
  const char* text;
  std::optional<double> number;
};

// Several refused texts are ones strtod would take in whole or in part: "0x10", "inf" and "nan"
// are numbers to it, and of "1e" it would read the 1. Space and tab count as blanks around a
// number, a newline doesn't.
const text_case field_texts[] = {
    {"12.5", 12.5},
    {"12,5", 12.5},
    {"  21,5\t", 21.5},
    {"-0,25", -0.25},
    {"+3", 3.0},
    {"1e3", 1000.0},
    {"1,5E-2", 0.015},
    {".5", 0.5},
    {"1e400", HUGE_VAL},  // a number, too large: the record checks refuse it
    {"", std::nullopt},
    {" \t ", std::nullopt},
    {"12,5,0", std::nullopt},
    {"12 5", std::nullopt},
    {"0x10", std::nullopt},
    {"inf", std::nullopt},
    {"nan", std::nullopt},
    {"12.5 Nm", std::nullopt},
    {"1e", std::nullopt},
    {"-", std::nullopt},
    {"1\n", std::nullopt},
};

}  // namespace

TEST(decimal_text, ReadsTheFieldTextsAsTheWindowTakesThem) {
  for (const text_case& c : field_texts) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(decimal_from_text(c.text), c.number);
  }
}

TEST(decimal_text, ANulByteMakesTheTextNoNumber) {
  // The length is passed because a plain C string would end at the NUL and leave "12", a valid
  // number. The literal is split because "\05" would be read as one octal escape.
  EXPECT_EQ(decimal_from_text(std::string("12\0" "5", 4)), std::nullopt);
  EXPECT_EQ(decimal_from_text(std::string("\0", 1)), std::nullopt);
}

TEST(decimal_text, DecimalCommaUnderAGermanLocaleToo) {
  // Copied into a string, since a later setlocale call may overwrite the text its pointer refers
  // to.
  const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
  if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
  const std::optional<double> comma = decimal_from_text("12,5");
  const std::optional<double> point = decimal_from_text("12.5");
  // The locale belongs to the whole process, so it is put back before the results are checked.
  std::setlocale(LC_NUMERIC, saved.c_str());
  EXPECT_EQ(comma, 12.5);
  EXPECT_EQ(point, 12.5);
}

// The value is the text's number divided by ten to the power, so " 5 " at -2 gives 500. Dividing
// an already rounded 12.345 by 100 would round a second time and could miss 0.12345 in the last
// bit, which EXPECT_EQ doesn't forgive.
TEST(decimal_text, ScaledTextsAreRoundedOnceAsTheirDecimal) {
  const struct {
    const char* text;
    int power;
    std::optional<double> number;
  } cases[] = {
      {"12.345", 2, 0.12345},
      {"12,345", 2, 0.12345},
      {" 5 ", -2, 500.0},
      {"2e1", 1, 2.0},
      {"7", 0, 7.0},
      {"x", 2, std::nullopt},
      {"", 2, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " at power " + std::to_string(c.power));
    EXPECT_EQ(scaled_decimal_from_text(c.text, c.power), c.number);
  }
}
