// Numbers in trace lines and record texts: the "%g" text an output stream
// prints, with a decimal point whatever the numeric locale.
#include "number_text.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "judgement.h"
#include "log_capture.h"

namespace {

// Switches LC_NUMERIC to the German locale (decimal comma) while it lives.
class german_numbers {
public:
  // Copies the name, because the text setlocale returns may be overwritten by the next call, which
  // the body makes at once.
  german_numbers() : saved_(std::setlocale(LC_NUMERIC, nullptr)) {
    // setlocale returns null and leaves the locale as it was when the German one is not installed;
    // tests then see active() false and skip.
    active_ = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  }
  ~german_numbers() { std::setlocale(LC_NUMERIC, saved_.c_str()); }
  // A copy would set the saved locale back when it dies, while the first object still counts on
  // the comma.
  german_numbers(const german_numbers&) = delete;
  german_numbers& operator=(const german_numbers&) = delete;
  bool active() const { return active_; }

private:
  std::string saved_;
  bool active_ = false;
};

}  // namespace

TEST(number_text, SixSignificantDigitsWithoutTrailingZeros) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0.0, "0"},
      {-0.0, "-0"},
      {12.5, "12.5"},
      {0.1 + 0.2, "0.3"},
      {1.0 / 3, "0.333333"},
      {-20.125, "-20.125"},
      {100000, "100000"},
      {1e6, "1e+06"},
      {1234567, "1.23457e+06"},
      {0.0001, "0.0001"},
      {0.00001, "1e-05"},
      {-2.5e-300, "-2.5e-300"},
      {DBL_MAX, "1.79769e+308"},
      {5e-324, "4.94066e-324"},
      {inf, "inf"},
      {-inf, "-inf"},
      {std::nan(""), "nan"},
  };
  // Compares texts, not numbers, so "-0" and "0" count as different.
  for (const auto& c : cases) EXPECT_EQ(number_text(c.value), c.text) << "value " << c.value;
}

TEST(number_text, KeepsTheDecimalPointUnderADecimalCommaLocale) {
  german_numbers german;
  if (!german.active()) GTEST_SKIP() << "no de_DE.UTF-8 locale installed";
  char printed[32];
  // Shows that the comma is really in force; without this check the expectations below could pass
  // under a locale that prints a point anyway.
  std::snprintf(printed, sizeof printed, "%g", 12.5);
  ASSERT_STREQ(printed, "12,5") << "the locale should print a decimal comma";
  EXPECT_EQ(number_text(12.5), "12.5");
  EXPECT_EQ(number_text(-1.5e-7), "-1.5e-07");
}

TEST(number_text, TraceLinesOfTheQuickCheckKeepTheDecimalPoint) {
  measurement m;
  m.to.DIN_type = "I";
  m.to.DIN_class = "D";
  m.to.max_torque = 60;
  m.to.accuracy = 0.06;
  // The readings miss 40 by 0.5 (1.25 percent) and 0.75 (about 1.9 percent), both within the
  // accuracy of 0.06, hence okay=1 twice. Their mean is (40.5 + 39.25) / 2 = 39.875.
  m.add_measurement_item("", 40, 40.5, -1);
  m.add_measurement_item("", 40, 39.25, -1);
  german_numbers german;
  if (!german.active()) GTEST_SKIP() << "no de_DE.UTF-8 locale installed";
  // Opened after the possible skip and before the check, so it holds the lines of quick_check_okay
  // and nothing from the setup.
  test_support::log_capture log;
  EXPECT_TRUE(m.quick_check_okay());
  EXPECT_EQ(log.text(),
            "measurement::quick_check_okay num=2 mean=39.875\n"
            "  nominal_value=40 indicated_value=40.5 accuracy=0.06 okay=1\n"
            "  nominal_value=40 indicated_value=39.25 accuracy=0.06 okay=1\n");
}

TEST(c_strtod, ReadsADecimalPointUnderADecimalCommaLocale) {
  german_numbers german;
  if (!german.active()) GTEST_SKIP() << "no de_DE.UTF-8 locale installed";
  const struct {
    const char* text;
    double value;
    // Leading blanks and the sign count as taken: " +3e2x" uses 5 characters and stops at the x.
    // "12,5" stops at the comma after 2, and "abc" uses none, so end stays at the start.
    std::size_t used;  // characters taken
  } cases[] = {
      {"12.5\t1", 12.5, 4}, {"-0.25", -0.25, 5}, {" +3e2x", 300, 5}, {"12,5", 12, 2}, {"abc", 0, 0},
  };
  for (const auto& c : cases) {
    char* end = nullptr;
    EXPECT_EQ(c_strtod(c.text, &end), c.value) << c.text;
    EXPECT_EQ(static_cast<std::size_t>(end - c.text), c.used) << c.text;
  }
}

// Every text reads as the C library's strtod reads it under the "C" locale:
// the same value to the last bit and the same characters taken, whichever
// way the reader takes.
TEST(c_strtod, ReadsEveryTextAsStrtodDoes) {
  // No german_numbers lives here, so strtod reads with a decimal point and can serve as the
  // reference. The list mixes plain decimals with exponents, hexadecimal, overflow, underflow,
  // broken numbers and the empty text.
  const char* texts[] = {
      "0",        "-0",       "12.5\t1",  "-0.25",       ".5",        "-.5",     "1e5",      "1.5e",      "1e-320",
      "1e400",    "-1e400",   "1e-400",   "0x1p3",       "-0X10",     "inf",     "-nan",     " 7",        "+3e2x",
      "5.",       "-",        ".",        "-.",          "0.1",       "2.2250738585072011e-308", "179769313486231570e290",
      "123456789012345678901234567890", "0.30000000000000004", "9007199254740993", "1,5",  "",
  };
  for (const char* text : texts) {
    char* expected_end = nullptr;
    char* end = nullptr;
    const double expected = std::strtod(text, &expected_end);
    const double value = c_strtod(text, &end);
    // The bits of a NaN are not compared, only that both are one. For the rest memcmp is stricter
    // than ==, which would take -0 for 0.
    if (std::isnan(expected))
      EXPECT_TRUE(std::isnan(value)) << text;
    else
      EXPECT_EQ(std::memcmp(&value, &expected, sizeof value), 0) << text << ": " << value << " against " << expected;
    // The end matters as much as the value: "1.5e" stops after 3 characters because an exponent
    // without digits is no part of the number, and "-" takes none.
    EXPECT_EQ(end - text, expected_end - text) << text;
  }
}

// Decimals of every length around the 15 digits read by hand, of both signs
// and many magnitudes, read to the same bit as strtod reads them.
TEST(c_strtod, ReadsDecimalsOfEveryLengthAsStrtodDoes) {
  // A fixed seed, so a failure comes back on the next run of the same build.
  std::mt19937_64 rng(6789);
  std::uniform_real_distribution<double> mantissa(-1, 1);
  // Up to 13 digits before the point and 19 after it put the texts on both sides of the 15 digits.
  // The longest has 34 characters with sign and point, which fits the 64 of the buffer.
  std::uniform_int_distribution<int> magnitude(-8, 12), precision(0, 19);
  for (int i = 0; i < 200000; ++i) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", precision(rng), mantissa(rng) * std::pow(10.0, magnitude(rng)));
    char* expected_end = nullptr;
    char* end = nullptr;
    const double expected = std::strtod(text, &expected_end);
    const double value = c_strtod(text, &end);
    ASSERT_EQ(std::memcmp(&value, &expected, sizeof value), 0) << text;
    ASSERT_EQ(end, expected_end) << text;
  }
}

TEST(shortest_decimal_text, TheFewestDigitsThatReadBackWithTheWantedDecimalsAtLeast) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double value;
    // A lower bound that only adds zeros: 5 with 2 becomes "5.00", while 0.125 with 2 keeps its
    // third decimal.
    int min_decimals;
    const char* text;
  } cases[] = {
      {0.125, 2, "0.125"},
      {1.125, 2, "1.125"},
      {0.005, 2, "0.005"},
      {0.12345 * 100, 2, "12.345"},
      {0.125 * 100, 0, "12.5"},
      {0.07 * 100, 2, "7.00"},  // 7.000000000000001: the noise of the product goes
      {0.145 * 100, 2, "14.50"},  // 14.499999999999998
      {0.035 * 100, 0, "3.5"},  // 3.5000000000000004
      {0.1 + 0.2, 2, "0.30"},
      {0.002 * 100, 1, "0.2"},
      {5, 2, "5.00"},
      {42, 0, "42"},
      {0.0, 2, "0.00"},
      {-0.0, 2, "0.00"},
      {0.0, 0, "0"},
      {-20.125, 2, "-20.125"},
      {1.0 / 3, 2, "0.333333333333333"},
      {2.0 / 3, 0, "0.666666666666667"},
      {123456.789, 2, "123456.789"},
      {999999999999999, 0, "999999999999999"},
      {0.000001, 2, "0.000001"},
      {0.5, 3, "0.500"},
      {1e15, 0, "1e+15"},
      {1e-7, 2, "1e-07"},
      {inf, 2, "inf"},
      {-inf, 0, "-inf"},
      {std::nan(""), 2, "nan"},
  };
  // At most 15 significant digits are expected: 0.07 * 100 is 7 at that length and is then filled
  // up to "7.00", and 2.0 / 3 ends after fifteen digits. Zero loses its sign here, unlike in
  // number_text.
  for (const auto& c : cases)
    EXPECT_EQ(shortest_decimal_text(c.value, c.min_decimals), c.text)
        << "value " << c.value << " with " << c.min_decimals << " decimals";
}

TEST(shortest_decimal_text, ADecimalOfUpToFifteenDigitsComesBackAsTypedAndReadsBackExactly) {
  std::mt19937_64 random(7);
  for (int i = 0; i < 20000; ++i) {
    const int digits = 1 + static_cast<int>(random() % 15);
    long long mantissa = static_cast<long long>(random() % 1000000000000000ULL);
    // Cuts the draw, which is below 10^15, to at most the wanted digits: for digits = 3, twelve
    // divisions turn 123456789012345 into 123.
    for (int d = digits; d < 15; ++d) mantissa /= 10;
    // This also skips a mantissa of 0, which a small draw can leave after the divisions.
    if (mantissa % 10 == 0) continue;  // no trailing zero to come back
    const int decimals = static_cast<int>(random() % (digits + 1));
    std::string typed = std::to_string(mantissa);
    // Fills up with zeros so that one digit stands before the point: 123 with 3 decimals becomes
    // "0123" and then "0.123". The condition keeps the unsigned difference from wrapping when the
    // text is already long enough.
    typed.insert(0, std::string(decimals + 1 > static_cast<int>(typed.size()) ? decimals + 1 - typed.size() : 0, '0'));
    if (decimals > 0) typed.insert(typed.size() - decimals, ".");
    const double value = std::strtod(typed.c_str(), nullptr);
    if (value < 1e-6) continue;  // written with an exponent
    const std::string text = shortest_decimal_text(value, 0);
    // A double keeps any decimal of 15 significant digits, so the typed text can be asked back
    // character by character.
    ASSERT_EQ(text, typed);
    ASSERT_EQ(std::strtod(text.c_str(), nullptr), value) << typed;
  }
}

TEST(shortest_decimal_text, KeepsTheDecimalPointUnderADecimalCommaLocale) {
  german_numbers german;
  if (!german.active()) GTEST_SKIP() << "no de_DE.UTF-8 locale installed";
  EXPECT_EQ(shortest_decimal_text(12.345, 2), "12.345");
}
