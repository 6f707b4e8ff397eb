// Number formatting and the text/line primitives of the certificate.
#include <cairo-pdf.h>
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>

#include "fixtures.h"
#include "test_names.h"
#include "layout.h"

using namespace certificate;

// ------------------------------------------------------------------ FloatToStr

struct float_case {
  double value;
  const char* unit;
  int digits;
  const char* expected;
};

class FloatToStrTest : public ::testing::TestWithParam<float_case> {};

TEST_P(FloatToStrTest, FormatsValueAndUnit) {
  const float_case& c = GetParam();
  EXPECT_EQ(FloatToStr(c.value, c.unit, c.digits), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, FloatToStrTest,
                         ::testing::Values(float_case{12.5, "Nm", 2, "12.50 Nm"},      //
                                           float_case{0.25, "", -1, "0.25"},           // empty unit: no blank
                                           float_case{3, nullptr, 0, "3"},             // no unit at all
                                           float_case{21.4, "°C", 1, "21.4 °C"},       //
                                           float_case{45, "%rH", 1, "45.0 %rH"},       //
                                           float_case{0.35, "m", -1, "0.35 m"},        // %g drops zeros
                                           float_case{1.5, "% (k=2)", -1, "1.5 % (k=2)"},
                                           float_case{-9.987, "Nm", 2, "-9.99 Nm"},    //
                                           float_case{0.6, "%", 2, "0.60 %"},          //
                                           float_case{1234567.0, "Nm", -1, "1.23457e+06 Nm"}),
                         [](const ::testing::TestParamInfo<float_case>& info) {
                           return test_support::case_name(info.index, info.param.expected);
                         });

TEST(FloatToStr, LimitsTheResultTo49BytesWithoutSplittingACharacter) {
  // 3e46 prints with 47 digits; " °C" puts the two bytes of "°" at 48 and 49,
  // so the cut at 49 goes back to the blank.
  const std::string s = FloatToStr(3e46, "°C", 0);
  EXPECT_EQ(s.size(), 48u);
  EXPECT_EQ(valid_utf8(s), s);
  EXPECT_EQ(s.substr(0, 2), "30");
  EXPECT_EQ(FloatToStr(1e300, "Nm", 2).size(), 49u);
}

TEST(FloatToStr, FollowsTheNumericLocale) {
  const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no de_DE.UTF-8 locale installed";
  const std::string s = FloatToStr(12.5, "Nm", 2);
  std::setlocale(LC_NUMERIC, saved.c_str());
  EXPECT_EQ(s, "12,50 Nm");
}

// ------------------------------------------------------------------ primitives

// A PDF context that discards its output, scaled to centimetres like a certificate.
class primitives : public ::testing::Test {
protected:
  void SetUp() override {
    surface = cairo_pdf_surface_create_for_stream(nullptr, nullptr, page_width_pt, page_height_pt);
    cr = cairo_create(surface);
    cairo_scale(cr, points_per_cm, points_per_cm);
    cairo_set_font_size(cr, size_text);
  }
  void TearDown() override {
    EXPECT_EQ(cairo_status(cr), CAIRO_STATUS_SUCCESS);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  double normal_height() {
    select_normal(cr);
    return font_height(cr);
  }
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
};

TEST_F(primitives, PrintTextAdvancesOneLineHeightPerPiece) {
  const double h = normal_height();
  struct {
    const char* text;
    int lines;
  } cases[] = {{"one line", 1}, {"two\nlines", 2}, {"ends in newline\n", 2}, {"", 1}, {"\n\n", 3}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(cairo_print_text(cr, 1.5, 4.0, c.text), 4.0 + c.lines * h) << c.text;
}

TEST_F(primitives, TwoColumnsAdvanceTwoAndAHalfNormalLinesAndLeaveBoldSelected) {
  const double h = normal_height();
  EXPECT_DOUBLE_EQ(cairo_print_two_columns(cr, 1.5, 8.5, 6.0, "Gegenstand", "Object", "Tork"), 6.0 + 2.5 * h);
  select_normal(cr);
  EXPECT_DOUBLE_EQ(cairo_print_two_columns(cr, 1.5, 8.5, 6.0, "Kalibrierverfahren", "Calibration method", ""),
                   6.0 + 2.5 * h);
  EXPECT_EQ(cairo_toy_font_face_get_weight(cairo_get_font_face(cr)), CAIRO_FONT_WEIGHT_BOLD);
  EXPECT_STREQ(cairo_toy_font_face_get_family(cairo_get_font_face(cr)), face_name());
}

// Texts of any length stay in their column: broken at blanks, inside a word
// that is wider than the column alone, and at "\n"; no character is split
// and nothing is lost.
TEST_F(primitives, WrappedLinesStayWithinTheWidthAndKeepEveryCharacter) {
  select_normal(cr);
  const double width = 11;  // the value column of a certificate
  const std::string words = "Knarre 1/2\" mit Verlängerung 250 mm, Steckschlüsseleinsätze 10 bis 19 mm, Adapter "
                            "3/8\" und Bitsatz im Koffer";
  const struct {
    const char* name;
    std::string text;
    std::size_t min_lines, max_lines;
    std::string joined_without_breaks;  // the lines put together again
  } cases[] = {
      {"short", "Tork 300", 1, 1, "Tork 300"},
      {"empty", "", 1, 1, ""},
      {"words", words, 2, 3, words},
      {"one long word", std::string(120, '7'), 2, 4, std::string(120, '7')},
      {"umlauts without blanks", [] { std::string u; for (int i = 0; i < 80; ++i) u += "Ü"; return u; }(), 2, 4,
       [] { std::string u; for (int i = 0; i < 80; ++i) u += "Ü"; return u; }()},
      {"line breaks", "erste Zeile\nzweite", 2, 2, "erste Zeilezweite"},
      {"runs of blanks where it fits", "a    b", 1, 1, "a    b"},
      {"runs of blanks where it breaks", "Knarre    " + words, 2, 3, "Knarre " + words},
      {"no UTF-8", "Fa\xff" "brik", 1, 1, "Fa?brik"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> lines = wrapped_lines(cr, c.text, width);
    EXPECT_GE(lines.size(), c.min_lines);
    EXPECT_LE(lines.size(), c.max_lines);
    std::string joined;
    for (const std::string& line : lines) {
      EXPECT_LE(text_width(cr, line), width) << line;
      EXPECT_TRUE(is_valid_utf8(line)) << line;
      // A break at a blank drops the blank; a break inside a word drops nothing.
      const bool at_blank = !joined.empty() && c.joined_without_breaks.compare(joined.size(), 1, " ") == 0;
      joined += (at_blank ? " " : "") + line;
    }
    EXPECT_EQ(joined, c.joined_without_breaks);
  }
  // Every line but the last is full: the next word would not have fitted.
  const std::vector<std::string> lines = wrapped_lines(cr, words, width);
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    const std::string next_word = lines[i + 1].substr(0, lines[i + 1].find(' '));
    EXPECT_GT(text_width(cr, lines[i] + " " + next_word), width) << lines[i];
  }
}

TEST_F(primitives, LinesBeyondTheLimitAreCutWithAnEllipsisWithinTheWidth) {
  select_normal(cr);
  const double width = 11;
  const std::vector<std::string> all = wrapped_lines(cr, std::string(300, 'W'), width);
  ASSERT_GT(all.size(), 3u);
  const std::vector<std::string> cut = at_most_lines(cr, all, 3, width);
  ASSERT_EQ(cut.size(), 3u);
  EXPECT_EQ(cut[0], all[0]);
  EXPECT_EQ(cut[1], all[1]);
  EXPECT_EQ(cut[2].substr(cut[2].size() - 3), "…");
  EXPECT_LE(text_width(cr, cut[2]), width);
  EXPECT_EQ(at_most_lines(cr, all, all.size(), width), all);  // nothing to cut: no ellipsis
  EXPECT_EQ(at_most_lines(cr, {"ab"}, 0, width), std::vector<std::string>{"ab"});  // one line at least
}

// A value of n lines takes the entry's two lines first, then one more for
// each line past the second; the lines are drawn in the value column.
TEST_F(primitives, TwoColumnsGrowByTheValuesLinesPastTheSecond) {
  const double h = normal_height();
  const std::string long_value(400, '7');
  select_normal(cr);
  const std::size_t lines = wrapped_lines(cr, long_value, 11).size();
  ASSERT_GT(lines, 3u);
  const struct {
    const char* name;
    std::string value;
    std::size_t max_lines;
    double advance;  // in line heights
  } cases[] = {
      {"one line", "Tork", any_number_of_lines, 2.5},
      {"two lines", std::string(90, '7'), any_number_of_lines, 2.5},
      {"all lines", long_value, any_number_of_lines, double(lines) - 1 + 1.5},
      {"three at most", long_value, 3, 3.5},
      {"one at most", long_value, 1, 2.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    select_normal(cr);
    EXPECT_NEAR(cairo_print_two_columns(cr, 1.5, 8.5, 6.0, "Seriennummer", "Serial number", c.value, c.max_lines),
                6.0 + c.advance * h, 1e-9);
  }
}

TEST_F(primitives, LegendAdvancesTwoAndAHalfNormalLines) {
  const double h = normal_height();
  EXPECT_DOUBLE_EQ(cairo_print_legend(cr, 1.5, 4.25, 10.0, "u", "Gesamte", "Total"), 10.0 + 2.5 * h);
}

TEST_F(primitives, HorizontalLineSetsTheWidthAndAdvancesOneCentimetre) {
  EXPECT_DOUBLE_EQ(cairo_horizontal_line(cr, 1.5, 5.4), 6.4);
  EXPECT_DOUBLE_EQ(cairo_get_line_width(cr), 0.02);
}

TEST_F(primitives, InvalidUtf8IsRepairedInsteadOfBreakingTheDocument) {
  show_text_at(cr, 1.5, 3.0, "Fa\xff" "brik \xc3");
  cairo_centered_text(cr, 10, 10, "\xe2\x82");
  EXPECT_EQ(cairo_status(cr), CAIRO_STATUS_SUCCESS);
  EXPECT_EQ(valid_utf8("Fa\xff" "brik \xc3"), "Fa?brik ?");
  EXPECT_EQ(valid_utf8("Mü °C"), "Mü °C");
  EXPECT_EQ(valid_utf8("\xc0\xaf"), "??");  // overlong form of "/"
}

// ------------------------------------------------------------------ page number

// Renders one page number and returns the box of its inked pixels in centimetres.
struct ink_box {
  double x0, y0, x1, y1;
};

static ink_box render_page_number(int num) {
  constexpr double px_per_cm = 40;
  const int w = static_cast<int>(21 * px_per_cm), h = static_cast<int>(29.8 * px_per_cm);
  cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  cairo_t* cr = cairo_create(img);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_scale(cr, px_per_cm, px_per_cm);
  cairo_set_font_size(cr, size_text);
  select_bold(cr);
  print_page_number(cr, num);
  cairo_destroy(cr);
  cairo_surface_flush(img);
  const unsigned char* data = cairo_image_surface_get_data(img);
  const int stride = cairo_image_surface_get_stride(img);
  int x0 = w, y0 = h, x1 = -1, y1 = -1;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t px;
      std::memcpy(&px, data + y * stride + 4 * x, 4);
      if ((px & 0xff) < 128) {  // dark ink
        x0 = std::min(x0, x);
        x1 = std::max(x1, x + 1);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y + 1);
      }
    }
  cairo_surface_destroy(img);
  return {x0 / px_per_cm, y0 / px_per_cm, x1 / px_per_cm, y1 / px_per_cm};
}

TEST(print_page_number, InkIsCentredOnTenAndTwentyEightCentimetres) {
  const ink_box b = render_page_number(3);
  ASSERT_LT(b.x0, b.x1) << "nothing drawn";
  EXPECT_NEAR((b.x0 + b.x1) / 2, 10.0, 0.05);
  EXPECT_NEAR((b.y0 + b.y1) / 2, 28.0, 0.05);
  EXPECT_GT(b.x1 - b.x0, 1.0);  // "Seite 3 / 5", not a dot
}

TEST(print_page_number, WritesSeiteNOfFive) {
  fixtures::temp_dir dir;
  const std::string pdf = dir.file("n.pdf");
  cairo_surface_t* s = cairo_pdf_surface_create(pdf.c_str(), page_width_pt, page_height_pt);
  cairo_t* cr = cairo_create(s);
  cairo_scale(cr, points_per_cm, points_per_cm);
  cairo_set_font_size(cr, size_text);
  print_page_number(cr, 3);
  cairo_destroy(cr);
  cairo_surface_destroy(s);
  EXPECT_NE(fixtures::page_text(pdf, 1).find("Seite 3 / 5"), std::string::npos);
}

// The longest line of the certificate (an English method line, bold) must fit
// between the left column and the right edge of an A4 page in the face used.
TEST(face, LongestEnglishLineFitsOnThePage) {
  cairo_surface_t* surface = cairo_pdf_surface_create(nullptr, page_width_pt, page_height_pt);
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, points_per_cm, points_per_cm);
  cairo_set_font_size(cr, size_text);
  select_bold(cr);
  cairo_text_extents_t e;
  cairo_text_extents(cr, "Stated is the expanded uncertainty. The exanded uncertainty assigned to the measurement", &e);
  EXPECT_LT(column_labels + e.x_advance, page_width_pt / points_per_cm - 0.5) << face_name();
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}
