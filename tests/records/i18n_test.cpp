// Which printf conversions a format carries, the guard of translated formats.
#include <gtest/gtest.h>

#include "i18n.h"

TEST(FormatConversions, WholeConversionsAreCompared) {
  struct row {
    const char* a;
    const char* b;
    bool same;
  } rows[] = {
      {"(%.2fs < %.2fs). Wiederholung", "(%.2fs < %.2fs). Repeat", true},
      {"(=%.2f%%) und (=%.2f%%)", "(=%.2f%%) and (=%.2f%%)", true},
      {"%.2f %.2f", "%.2s %.2f", false},  // a string read where a double is passed
      {"%.2f %.2f", "%.2f", false},
      {"%.2f %.2f", "%.2f %.2f %n", false},
      {"no conversion", "keine", true},
      {"%.2f", "trailing %", false},
  };
  for (const auto& r : rows) EXPECT_EQ(format_conversions(r.a) == format_conversions(r.b), r.same) << r.b;
  // Without a catalogue the German original is the format.
  EXPECT_STREQ(translated_format("%.2f Nm"), "%.2f Nm");
}
