// A number field of the window shows a record's number with the digits it
// needs to read back, in the language's decimal separator, and stands for
// exactly the record's value until the operator changes its text.
#include <FL/Fl_Window.H>
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "number_input.h"
#include "x_environment.h"

namespace {

::testing::Environment* const x = ::testing::AddGlobalTestEnvironment(new x_environment);

// Switches LC_NUMERIC to a locale while it lives.
class numbers_of {
public:
  explicit numbers_of(const char* locale) : saved_(std::setlocale(LC_NUMERIC, nullptr)) {
    active_ = std::setlocale(LC_NUMERIC, locale) != nullptr;
  }
  ~numbers_of() { std::setlocale(LC_NUMERIC, saved_.c_str()); }
  numbers_of(const numbers_of&) = delete;
  numbers_of& operator=(const numbers_of&) = delete;
  bool active() const { return active_; }

private:
  std::string saved_;
  bool active_ = false;
};

// A field as the tool panel has them: its step, the power of ten by which
// it shows a record's value (a length in m shown in cm: 2).
struct panel_field {
  Fl_Window window{200, 40};
  number_input field{10, 5, 90, 25};
  panel_field(double step, int power) {
    window.end();
    field.step(step);
    field.record_scale(power);
  }
  // The operator's text, as typed.
  void type(const std::string& text) { field.input.value(text.c_str()); }
};

const struct shown_case {
  double record;
  int power;
  double step;
  const char* point_text;  // under a decimal point
  const char* comma_text;  // in German
} shown_cases[] = {
    {0.125, 0, 0.01, "0.125", "0,125"},     // min torque
    {1.125, 0, 0.01, "1.125", "1,125"},     // max torque
    {0.005, 0, 0.01, "0.005", "0,005"},     // resolution
    {0.12345, 2, 0.01, "12.345", "12,345"},  // lever length in cm
    {0.10007, 2, 0.01, "10.007", "10,007"},  // 10.007000000000001 when scaled
    {0.125, 2, 1, "12.5", "12,5"},          // peak detection in %
    {0.07, 2, 0.01, "7.00", "7,00"},        // 7.000000000000001 when scaled
    {0.002, 2, 0.1, "0.2", "0,2"},          // an operator's uncertainty in %
    {0.5, 0, 0.01, "0.50", "0,50"},
    {60, 0, 0.01, "60.00", "60,00"},
    {0, 0, 0.01, "0.00", "0,00"},
    {7, 0, 1, "7", "7"},  // an id
};

TEST(number_field, ShowsARecordsNumberWithTheDigitsItNeedsInTheLanguagesSeparator) {
  for (const char* locale : {"C", "de_DE.UTF-8", "en_US.UTF-8", "fr_FR.UTF-8"}) {
    numbers_of numbers(locale);
    if (!numbers.active()) continue;
    const bool comma = std::string(locale).rfind("de", 0) == 0 || std::string(locale).rfind("fr", 0) == 0;
    for (const shown_case& c : shown_cases) {
      SCOPED_TRACE(std::string(locale) + " " + c.point_text);
      panel_field f(c.step, c.power);
      f.field.show_record_value(c.record);
      EXPECT_EQ(f.field.text(), comma ? c.comma_text : c.point_text);
      // Unchanged, the field stands for the record's very value.
      ASSERT_TRUE(f.field.record_value().has_value());
      EXPECT_EQ(*f.field.record_value(), c.record);
      const field_number n = optional_record_number(f.field, -1);
      EXPECT_EQ(n.refusal, "");
      EXPECT_EQ(n.value, c.record);
    }
  }
}

TEST(number_field, AChangedTextIsReadInTheRecordsUnitAsTheDecimalItIs) {
  const struct {
    const char* typed;
    int power;
    double record;
  } cases[] = {
      {"10.007", 2, 0.10007},  // 10.007 * 0.01 would be 0.10007000000000001
      {"10,007", 2, 0.10007},
      {"12.345", 2, 0.12345},
      {" 12,5 ", 2, 0.125},
      {"7", 2, 0.07},
      {"1e1", 2, 0.1},
      {"0.25", 0, 0.25},
      {"-3", 0, -3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    panel_field f(0.01, c.power);
    f.field.show_record_value(0.5);
    f.type(c.typed);
    ASSERT_TRUE(f.field.record_value().has_value());
    EXPECT_EQ(*f.field.record_value(), c.record);
  }
}

TEST(number_field, TypingTheShownTextAgainKeepsTheRecordsValue) {
  panel_field f(0.01, 2);
  f.field.show_record_value(0.10007);
  f.type("10.0");
  f.type("10.007");
  EXPECT_EQ(*f.field.record_value(), 0.10007);
}

TEST(number_field, ANumberTheProgramSetsStandsForNoRecord) {
  // The standard's accuracy shown for a record that holds none: what the
  // field shows is read, the record's earlier value is gone.
  panel_field f(0.01, 2);
  f.field.show_record_value(0.05);
  f.field.show_number(6);
  EXPECT_EQ(f.field.text(), "6.00");
  EXPECT_EQ(*f.field.record_value(), 0.06);
  f.field.show_record_value(0.05);
  f.field.value(7);
  EXPECT_EQ(*f.field.record_value(), 0.07);
  // show_number writes the text also when the value is the same.
  f.type("abc");
  f.field.show_number(7);
  EXPECT_EQ(f.field.text(), "7.00");
}

TEST(number_field, BlankAndUnreadableTextsHaveNoRecordValue) {
  panel_field f(0.01, 2);
  f.field.show_record_value(0.125);
  f.type("");
  EXPECT_FALSE(f.field.record_value().has_value());
  EXPECT_EQ(optional_record_number(f.field, 0).value, 0);
  EXPECT_EQ(optional_record_number(f.field, 0).refusal, "");
  f.type("12,5 cm");
  EXPECT_FALSE(f.field.record_value().has_value());
  EXPECT_NE(optional_record_number(f.field, 0).refusal.find("12,5 cm"), std::string::npos);
  f.field.clear_text();
  EXPECT_TRUE(f.field.is_blank());
  f.type("12.5");
  EXPECT_EQ(*f.field.record_value(), 0.125);
}

TEST(number_field, StepsGiveTheirDecimals) {
  const struct {
    double step;
    int decimals;
  } cases[] = {{0, 0}, {1, 0}, {0.1, 1}, {0.01, 2}, {0.001, 3}, {0.005, 3}, {5, 0}, {0.25, 2}};
  for (const auto& c : cases) EXPECT_EQ(decimals_of_step(c.step), c.decimals) << c.step;
}

}  // namespace
