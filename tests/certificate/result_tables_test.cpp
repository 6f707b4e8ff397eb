// Evaluation and layout of the result tables, the statements below them, the
// conformity statement and the quick-check rule.
#include <gtest/gtest.h>

#include "fixtures.h"
#include "layout.h"
#include "log_capture.h"
#include "result_tables.h"

using namespace certificate;
using fixtures::contains_in_order;

namespace {

// The tests below compute their expected positions from these three, so the numbers in the
// comments hold for these values only.
constexpr double c1 = 1.5, top = 3.0, fh = 0.5;  // a round font height keeps the geometry readable

// Gives the first text that matches exactly, or null. The pointer leads into t.texts, so the table
// has to be kept in a variable as long as the result is used.
const placed_text* find_text(const table_drawing& t, const std::string& text) {
  for (const auto& p : t.texts)
    if (p.text == text) return &p;
  return nullptr;
}

std::vector<const placed_text*> all_texts(const table_drawing& t, const std::string& text) {
  std::vector<const placed_text*> found;
  for (const auto& p : t.texts)
    if (p.text == text) found.push_back(&p);
  return found;
}

// Silences the diagnostic lines of the program log, or collects them.
using test_support::log_capture;

// Starts as a run without faults. The layout functions take both members by reference, so one
// object passed to several calls gathers the result of all its tables.
struct flags {
  bool values_below_max_deviation = true;
  bool timing_violation = false;
};

// Lays out the values first to last, both included, at the fixed position. The guard is still
// alive while the layout runs, which keeps its log lines out of the test output.
table_drawing five(const measurement& m, unsigned first, unsigned last, flags& f) {
  log_capture quiet;
  return layout_5_meas_table(m, c1, top, fh, first, last, f.values_below_max_deviation, f.timing_violation);
}

table_drawing one(const measurement& m, unsigned first, unsigned last, flags& f) {
  log_capture quiet;
  return layout_1_meas_table(m, c1, top, fh, first, last, f.values_below_max_deviation, f.timing_violation);
}

void fill_type_one_clockwise(measurement& m) {
  m.tp = fixtures::operator_record();
  m.tt = fixtures::device_record();
  m.to = fixtures::tool("I", "B", 1, 10, 50);
  fixtures::add_three_step_series(m, 50, +1, -1);
}

// "IIC" adjustable click wrench without scale set to 12 Nm, ten clicks per
// direction; the clockwise values average 12 Nm, the counter-clockwise -11 Nm.
void fill_no_scale_both_directions(measurement& m, const char* cls) {
  m.tp = fixtures::operator_record();
  m.tt = fixtures::device_record();
  m.to = fixtures::tool("II", cls, 0, 12, 12);
  // The offsets come in pairs that cancel out, so the mean is exactly the centre. The largest,
  // 0.25, gives the deviations that the tests look for.
  const double offsets[10] = {0.05, -0.05, 0.1, -0.1, 0.15, -0.15, 0.2, -0.2, 0.25, -0.25};
  for (double o : offsets) m.add_measurement_item("2024-05-02 10:00:00", 12, 12 + o, 1.0);
  // The set value is -12 but the readings lie around -11, so the table shows whether it compares
  // with the set value or with the mean.
  for (double o : offsets) m.add_measurement_item("2024-05-02 10:01:00", -12, -11 + o, 1.0);
}

}  // namespace

// ------------------------------------------------------------------ series

TEST(split_into_series, SplitsWhereTheSignOfTheNominalValueChanges) {
  // The expected pairs are the first and last index of a series, both included: {10, 10, -10, -10}
  // gives (0, 1) and (2, 3). A run without values has no series.
  struct {
    std::vector<double> nominals;
    std::vector<std::pair<unsigned, unsigned>> expected;
  } cases[] = {
      {{}, {}},
      {{10, 10, 30}, {{0, 2}}},
      {{10, 10, -10, -10}, {{0, 1}, {2, 3}}},
      {{-5, 5, -5}, {{0, 0}, {1, 1}, {2, 2}}},
      {{5, 0, -5}, {{0, 0}, {1, 2}}},  // zero belongs with the negative values
  };
  for (const auto& c : cases) {
    measurement m;
    for (double n : c.nominals) m.add_measurement_item("", n, n, -1);
    EXPECT_EQ(split_into_series(m), c.expected);
  }
}

// ------------------------------------------------------------------ five-value table

TEST(five_value_table, ThreeRowsWithNominalValueFiveValuesUncertaintyAndVerdict) {
  measurement m;
  fill_type_one_clockwise(m);
  flags f;
  const table_drawing t = five(m, 0, 14, f);
  // A row is 2.8 * 0.5 = 1.4 high, and eight columns share the width of 18, which makes 2.25 each.
  const double rh = 2.8 * fh, cw = 18.0 / 8;

  EXPECT_TRUE(f.values_below_max_deviation);
  EXPECT_FALSE(f.timing_violation);
  // The header takes 1.5, the three rows 4.2 and half a row of space follows: 3 + 1.5 + 4.9 = 9.4.
  EXPECT_DOUBLE_EQ(t.next_top, top + 1.5 + 3.5 * rh);
  EXPECT_EQ(t.lines.size(), 2u + 3u + 9u);  // two header rules, one rule per row, nine verticals
  EXPECT_EQ(all_texts(t, "pass").size(), 3u);

  const char* nominal[3] = {"10.00 Nm", "30.00 Nm", "50.00 Nm"};
  const char* u[3] = {"0.03 Nm", "0.09 Nm", "0.15 Nm"};  // |w * Xa| with w = 0.3 %
  for (int row = 1; row <= 3; ++row) {
    // The lower edge of the row: 5.9 for the first one, with its centre at 5.2.
    const double y = top + 1.5 + row * rh;
    const placed_text* xa = find_text(t, nominal[row - 1]);
    ASSERT_NE(xa, nullptr) << nominal[row - 1];
    EXPECT_DOUBLE_EQ(xa->x, c1 + cw / 2);
    EXPECT_DOUBLE_EQ(xa->y, y - rh / 2);
    const placed_text* un = find_text(t, u[row - 1]);
    ASSERT_NE(un, nullptr) << u[row - 1];
    // The centre of the last column but one, 1.5 + 18 - 3.375 = 16.125; the column to its right
    // holds the verdict.
    EXPECT_DOUBLE_EQ(un->x, c1 + 18 - 1.5 * cw);
  }
  // The first value of the second row: column 1, value above its deviation.
  const placed_text* value = find_text(t, "30.03 Nm");
  const placed_text* deviation = find_text(t, "(-0.10 %)");
  ASSERT_NE(value, nullptr);
  ASSERT_NE(deviation, nullptr);
  // Column 0 holds the nominal value, so the first reading is centred one and a half columns from
  // the left, at 4.875.
  EXPECT_DOUBLE_EQ(value->x, c1 + 1.5 * cw);
  // The second row reaches from 5.9 to 7.3. The value sits a third of the way down, which leaves
  // the lower part to its deviation.
  EXPECT_DOUBLE_EQ(value->y, top + 1.5 + 2 * rh - 2 * rh / 3);
  EXPECT_FALSE(value->red);
  for (const char* heading : {"Xa", "Xr1", "Xr5", "(as)", "u"}) EXPECT_NE(find_text(t, heading), nullptr) << heading;
}

TEST(five_value_table, ValueOutsideToleranceIsRedAndFailsItsRow) {
  measurement m;
  // The range below takes in the clockwise half alone, indices 0 to 14, and the failing reading is
  // its first value.
  fixtures::fill_type_one_both_directions(m);  // 10 Nm read as 9.5 Nm, tolerance 4 %
  flags f;
  const table_drawing t = five(m, 0, 14, f);

  EXPECT_FALSE(f.values_below_max_deviation);
  const placed_text* deviation = find_text(t, "(5.26 %)");
  ASSERT_NE(deviation, nullptr);
  EXPECT_TRUE(deviation->red);
  ASSERT_NE(find_text(t, "9.50 Nm"), nullptr);
  EXPECT_TRUE(find_text(t, "9.50 Nm")->red);
  const placed_text* fail = find_text(t, "fail");
  ASSERT_NE(fail, nullptr);
  EXPECT_TRUE(fail->red);
  // The centre of the first row, 3 + 1.5 + 0.7 = 5.2, which ties the verdict to the row with the
  // bad reading.
  EXPECT_DOUBLE_EQ(fail->y, top + 1.5 + 2.8 * fh / 2);  // first row
  for (const placed_text* pass : all_texts(t, "pass")) EXPECT_FALSE(pass->red);
  EXPECT_EQ(all_texts(t, "pass").size(), 2u);
  EXPECT_FALSE(find_text(t, "9.99 Nm")->red) << "only the failing value is red";
}

TEST(five_value_table, FailureInEitherDirectionClearsTheFlag) {
  measurement m;
  fixtures::fill_type_one_both_directions(m);
  // Removes the one fault of the fixture, so that a failure further down can come from the value
  // changed there and nothing else.
  m.measurement_items[0]->indicated_value = 10;  // clockwise all inside now
  flags clean;
  five(m, 0, 14, clean);
  five(m, 15, 29, clean);
  EXPECT_TRUE(clean.values_below_max_deviation);

  // Index 27 is the third value of the last row, 25 to 29. The deviation (-50 + 53) / -53 = -5.66
  // % is beyond 4 % even though its sign is negative.
  m.measurement_items[27]->indicated_value = -53;  // counter-clockwise 50 Nm row
  flags f;
  // The same flags go through both tables: the clockwise one leaves them untouched and the
  // counter-clockwise one then clears the first.
  five(m, 0, 14, f);
  EXPECT_TRUE(f.values_below_max_deviation);
  const table_drawing ccw = five(m, 15, 29, f);
  EXPECT_FALSE(f.values_below_max_deviation);
  ASSERT_NE(find_text(ccw, "-50.00 Nm"), nullptr);
  EXPECT_EQ(all_texts(ccw, "fail").size(), 1u);
}

TEST(five_value_table, ShortLastRowHasNoVerdict) {
  measurement m;
  fill_type_one_clockwise(m);
  m.measurement_items.pop_back();  // four values at 50 Nm
  flags f;
  const table_drawing t = five(m, 0, 13, f);
  // A verdict is given when a row has its five values. The incomplete third row is still drawn,
  // but gets neither word.
  EXPECT_EQ(all_texts(t, "pass").size() + all_texts(t, "fail").size(), 2u);
  EXPECT_NE(find_text(t, "50.00 Nm"), nullptr);
}

TEST(five_value_table, ClickOutsideItsTimeWindowIsMarkedAndSetsTheFlag) {
  measurement m;
  fixtures::fill_type_two_clockwise(m);  // third click at 4 Nm rose in 0.3 s
  flags f;
  const table_drawing t = five(m, 0, 14, f);
  EXPECT_TRUE(f.timing_violation);
  EXPECT_TRUE(f.values_below_max_deviation) << "pass/fail depends on the deviation alone";
  // The star is part of the cell's text, so the marked value is found as "4.00 Nm*" and the
  // unmarked ones as "4.00 Nm".
  ASSERT_NE(find_text(t, "4.00 Nm*"), nullptr);
  EXPECT_EQ(all_texts(t, "pass").size(), 3u);
}

TEST(five_value_table, RiseTimeWindowBoundaries) {
  // Both limits, 0.5 s and 4 s, still belong to the window. A missing rise time counts as a
  // violation for type II, because the time cannot be shown to have been kept.
  struct {
    const char* type;
    double rise_time;
    bool violation;
  } cases[] = {{"II", 0.5, false}, {"II", 4.0, false}, {"II", 0.49, true}, {"II", 4.01, true},
               {"II", -1, true},   // a click without a measured rise time
               {"I", -1, false},   // type I tools are never timed
               {"I", 0.1, false}};
  for (const auto& c : cases) {
    measurement m;
    m.tt = fixtures::device_record();
    m.to = fixtures::tool(c.type, "A", 1, 4, 20);
    // The reading equals the nominal value, so the deviation is zero and nothing but the rise time
    // can have an effect.
    m.add_measurement_item("", 4, 4, c.rise_time);
    flags f;
    const table_drawing t = five(m, 0, 0, f);
    EXPECT_EQ(f.timing_violation, c.violation) << c.type << " " << c.rise_time;
    EXPECT_EQ(find_text(t, "4.00 Nm*") != nullptr, c.violation) << c.type << " " << c.rise_time;
  }
}

TEST(five_value_table, SixthValueInARowIsRefused) {
  measurement m;
  m.to = fixtures::tool("I", "B", 1, 10, 50);
  // Values with the same nominal value share a row, so these six would need a sixth column.
  for (int i = 0; i < 6; ++i) m.add_measurement_item("", 10, 10, -1);
  flags f;
  try {
    five(m, 0, 5, f);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "measurement::cairo_print_5_meas_table more than 5 columns");
  }
}

TEST(five_value_table, IndicesOutsideTheRunAreRefused) {
  measurement m;
  fill_type_one_clockwise(m);
  flags f;
  // There are fifteen values with indices 0 to 14, so 15 is the first one beyond the end. The next
  // line has the first index after the last, which is refused as well.
  EXPECT_THROW(five(m, 0, 15, f), std::out_of_range);
  EXPECT_THROW(five(m, 5, 4, f), std::out_of_range);
  EXPECT_THROW(one(m, 0, 15, f), std::out_of_range);
}

// ------------------------------------------------------------------ one-value table

TEST(one_value_table, AdjustableToolWithoutScaleComparesWithTheSeriesMean) {
  measurement m;
  fill_no_scale_both_directions(m, "C");
  flags f;
  // Each table gets its own range, and its mean is formed from that range. Over both directions
  // together the mean would be 0.5 Nm.
  const table_drawing cw_table = one(m, 0, 9, f);
  const table_drawing ccw_table = one(m, 10, 19, f);

  EXPECT_EQ(all_texts(cw_table, "12.00 Nm").size(), 10u) << "Xa is the mean of the clockwise values";
  EXPECT_EQ(all_texts(ccw_table, "-11.00 Nm").size(), 10u) << "Xa is the mean of its own table";
  EXPECT_NE(find_text(cw_table, "-2.04 %"), nullptr);   // (12 - 12.25) / 12.25
  EXPECT_NE(find_text(ccw_table, "-2.22 %"), nullptr);  // (-11 + 11.25) / -11.25
  EXPECT_NE(find_text(cw_table, "arith. Mittel (Xa)"), nullptr);
  for (const char* heading : {"Bezugswert (Xr)", "Abweichung", "u", "Bewertung"})
    EXPECT_NE(find_text(cw_table, heading), nullptr) << heading;
  EXPECT_EQ(all_texts(cw_table, "pass").size(), 10u);
  EXPECT_TRUE(f.values_below_max_deviation);
  EXPECT_FALSE(f.timing_violation);
  // The header takes 2 * 0.5, and eleven steps of 0.75 cover the ten rows and one row of space: 3
  // + 1 + 8.25 = 12.25.
  EXPECT_DOUBLE_EQ(cw_table.next_top, top + 2 * fh + 11 * 1.5 * fh);
  // Two header rules, one rule for each of the ten rows and six verticals around five columns.
  EXPECT_EQ(cw_table.lines.size(), 2u + 10u + 6u);
}

TEST(one_value_table, FixedToolComparesWithItsSetValue) {
  measurement m;
  // With class "B" the same readings are judged against the set value. In the clockwise table both
  // references are 12 Nm and cannot be told apart, so the counter-clockwise one decides.
  fill_no_scale_both_directions(m, "B");
  flags f;
  const table_drawing t = one(m, 0, 9, f);
  EXPECT_NE(find_text(t, "Nennwert (Xa)"), nullptr);
  EXPECT_EQ(find_text(t, "arith. Mittel (Xa)"), nullptr);
  EXPECT_EQ(all_texts(t, "12.00 Nm").size(), 10u);
  const table_drawing ccw = one(m, 10, 19, f);
  EXPECT_EQ(all_texts(ccw, "-12.00 Nm").size(), 10u) << "the set value, not the mean";
  // -12 against -11.25: 6.67 % outside the 4 % of the table.
  EXPECT_FALSE(f.values_below_max_deviation);
  // This is the reading -11.25, the one nearest to the set value: (-12 + 11.25) / -11.25 = 6.67 %.
  // The others deviate more, up to 11.63 % at -10.75.
  const placed_text* worst = find_text(ccw, "6.67 %");
  ASSERT_NE(worst, nullptr);
  EXPECT_TRUE(worst->red);
}

TEST(one_value_table, FailingValueIsRedButItsNominalValueAndUncertaintyAreNot) {
  measurement m;
  m.tt = fixtures::device_record();
  m.tp = fixtures::operator_record();
  m.to = fixtures::tool("II", "B", 1, 10, 10);  // 6 % at 10 Nm
  // The deviation of 5.26 % lies between the two tolerances used in this test, 6 % and 4 %. The
  // 0.2 s are too short and add the star in both parts.
  m.add_measurement_item("", 10, 9.5, 0.2);
  flags f;
  const table_drawing t = one(m, 0, 0, f);
  // The centre of the single row, 3 + 1 + 0.75 - 0.375 = 4.375, shared by its five cells.
  const double y = top + 2 * fh + 1.5 * fh - 1.5 * fh / 2;
  const std::pair<const char*, bool> cells[] = {
      {"10.00 Nm", false}, {"0.03 Nm", false}, {"9.50 Nm*", false}, {"5.26 %", false}, {"pass", false}};
  for (const auto& [text, red] : cells) {
    const placed_text* p = find_text(t, text);
    ASSERT_NE(p, nullptr) << text;
    EXPECT_EQ(p->red, red) << text;
    EXPECT_DOUBLE_EQ(p->y, y) << text;
  }
  EXPECT_TRUE(f.timing_violation);

  // Raising the maximum torque changes the tolerance and nothing about the reading, so the same
  // value now fails.
  m.to.max_torque = 20;  // 4 % now: 5.26 % fails
  // Fresh flags, because the first table has already set the timing flag in f.
  flags g;
  const table_drawing t2 = one(m, 0, 0, g);
  EXPECT_FALSE(g.values_below_max_deviation);
  EXPECT_TRUE(find_text(t2, "9.50 Nm*")->red);
  EXPECT_TRUE(find_text(t2, "5.26 %")->red);
  EXPECT_TRUE(find_text(t2, "fail")->red);
  EXPECT_FALSE(find_text(t2, "10.00 Nm")->red);
  EXPECT_FALSE(find_text(t2, "0.03 Nm")->red);
}

TEST(one_value_table, ZeroReadingFails) {
  measurement m;
  m.to = fixtures::tool("II", "E", 1, 5, 5);
  // The deviation is taken relative to the reading, which is zero here; the division has no usable
  // result and the value has to count as failed.
  m.add_measurement_item("", 5, 0, 1.0);
  flags f;
  one(m, 0, 0, f);
  EXPECT_FALSE(f.values_below_max_deviation);
}

// ------------------------------------------------------------------ page 4 and 5 texts

namespace {

// Draws with fn on a one-page PDF and returns its text with blanks squeezed.
template <typename Fn>
std::string drawn_text(Fn fn) {
  fixtures::temp_dir dir;
  const std::string pdf = dir.file("p.pdf");
  {
    // The page lives in an inner block so that the PDF is finished and closed before pdftotext
    // reads it.
    fixtures::pdf_page page(pdf);
    log_capture quiet;
    fn(page.cr);
    // A cairo context keeps its first error, so this one check after fn covers everything that was
    // drawn.
    EXPECT_EQ(cairo_status(page.cr), CAIRO_STATUS_SUCCESS);
  }
  return fixtures::squeeze_blanks(fixtures::page_text(pdf, 1));
}

}  // namespace

TEST(result_page, ExpandedUncertaintyOfPointThreePercentIsPointSixty) {
  measurement m;
  m.tp = fixtures::operator_record();
  m.tt = fixtures::device_record();
  // The small tolerance allows for rounding in floating point. Twice the 0.3 % gives the 0.60 %
  // printed; the operator and device records are enough for it, without any values.
  EXPECT_NEAR(m.total_uncertainty(), 0.003, 1e-15);
  EXPECT_EQ(expanded_uncertainty_text(m), "0.60 %");
}

TEST(result_page, FootnoteOnlyAfterATimingViolationAndTheStatementAlways) {
  const std::string footnote = "*) Die Mindestzeit, um das Drehmoment von 80% des Zielwerts bis auf den Zielwert zu";
  // Kept apart from the footnote because it is expected in all three runs below. The strings
  // follow the printed lines, so a different line break would show.
  const std::vector<std::string> statement = {
      "Das Intervall der maximalen relativen erweiterten Messunsicherheit aus Messgerät",
      "und Anwender von 0.60 % ist kleiner als ein Viertel der höchstzulässigen Abweichung des",
      "Drehmoment-Schraubwerkzeugs.", "The interval 0.60 % of maximum relative expanded uncertainty of measurement",
      "of device and operator is lower than 25% of maximum error of calibration object."};

  measurement timed;
  fixtures::fill_type_two_clockwise(timed);
  flags f;
  std::string text = drawn_text([&](cairo_t* cr) {
    cairo_print(timed, cr, c1, 8.5, top, f.values_below_max_deviation, f.timing_violation);
  });
  // The marked value, the footnote and the statement have to follow one another in this order down
  // the page.
  std::vector<std::string> expected = {"4.00 Nm*", footnote,
                                       "erhöhen, wurde nicht eingehalten (siehe DIN EN ISO 6789 Kapitel 6.3.2).",
                                       "The minimal rise time from 80% to 100% of nominal value was not reached",
                                       "(see DIN EN ISO 6789 chapter 6.3.2)."};
  expected.insert(expected.end(), statement.begin(), statement.end());
  EXPECT_TRUE(contains_in_order(text, expected));

  measurement in_time;
  fixtures::fill_type_one_both_directions(in_time);
  flags g;
  text = drawn_text([&](cairo_t* cr) {
    cairo_print(in_time, cr, c1, 8.5, top, g.values_below_max_deviation, g.timing_violation);
  });
  EXPECT_EQ(text.find("*)"), std::string::npos);
  EXPECT_TRUE(contains_in_order(text, {"Xa", "10.00 Nm", "-10.00 Nm", statement[0]}));

  // Operator and device are needed even without values, since the statement prints their combined
  // uncertainty. No table is evaluated, so the flag keeps its starting value.
  measurement empty;
  empty.tp = fixtures::operator_record();
  empty.tt = fixtures::device_record();
  flags h;
  text = drawn_text(
      [&](cairo_t* cr) { cairo_print(empty, cr, c1, 8.5, top, h.values_below_max_deviation, h.timing_violation); });
  EXPECT_EQ(text.find("Xr1"), std::string::npos) << "no table without values";
  EXPECT_TRUE(contains_in_order(text, statement));
  EXPECT_TRUE(h.values_below_max_deviation);
}

TEST(conformity, StatementFollowsTheFlag) {
  measurement m;
  for (bool within : {true, false}) {
    bool flag = within;
    double next_top = 0;
    const std::string text =
        drawn_text([&](cairo_t* cr) { next_top = cairo_print_conformity(m, cr, c1, 2.5, flag); });
    if (within)
      EXPECT_TRUE(contains_in_order(
          text, {"Konformitätsaussage", "Conformity",
                 "Messwerte liegen innerhalb der zulässigen Abweichungen nach ISO 6789:2003-10.",
                 "Measurement values within allowed error of ISO 6789:2003-10."}));
    else
      EXPECT_TRUE(contains_in_order(
          text, {"Konformitätsaussage", "Conformity",
                 "Messwerte liegen außerhalb der zulässigen Abweichungen nach ISO 6789:2003-10.",
                 "Measurement values outside allowed error of ISO 6789:2003-10."}));
    // The text block must take up more than 1 in height, or whatever follows would be set over it.
    EXPECT_GT(next_top, 2.5 + 1);
  }
}

// A statement of conformity names its decision rule: below the statement,
// in German and English, whichever way the run went.
TEST(conformity, DecisionRuleFollowsTheStatementInBothLanguages) {
  measurement m;
  for (bool within : {true, false}) {
    SCOPED_TRACE(within ? "within" : "outside");
    bool flag = within;
    std::string text = drawn_text([&](cairo_t* cr) { cairo_print_conformity(m, cr, c1, 2.5, flag); });
    // The rule is one long string in the program but several lines on paper. With blanks for the
    // line breaks it can be compared whole, wherever it was wrapped.
    for (char& ch : text)
      if (ch == '\n') ch = ' ';  // the rule's lines are wrapped to the page
    EXPECT_TRUE(contains_in_order(
        text, {"Konformitätsaussage", within ? "Messwerte liegen innerhalb" : "Messwerte liegen außerhalb",
               within ? "Measurement values within" : "Measurement values outside",
               certificate::decision_rule_german, certificate::decision_rule_english}));
  }
  // The loop above compares the page with the constants themselves and would accept any wording.
  // Here the beginning of the text, with the rule and its source, is pinned down; rfind with
  // position 0 checks the start.
  EXPECT_EQ(std::string(certificate::decision_rule_german).rfind(
                "Entscheidungsregel: einfache Akzeptanz ohne Schutzband (ILAC-G8:09/2019)", 0),
            0u);
  EXPECT_EQ(std::string(certificate::decision_rule_english).rfind(
                "Decision rule: simple acceptance without guard band (ILAC-G8:09/2019)", 0),
            0u);
}

// ------------------------------------------------------------------ quick check

TEST(quick_check_okay, EveryValueAgainstItsOwnNominalValue) {
  // The nominal value is 20 Nm throughout and the tolerance 4 %. A failure in the first or the
  // last place must count alike, a run without values passes, and a reading of zero fails.
  struct {
    const char* name;
    std::vector<double> indicated;
    bool okay;
  } cases[] = {
      {"all inside", {20.1, 19.9, 20.0}, true},
      {"one outside", {21.0, 19.9, 20.0}, false},  // 20 vs 21: 4.8 % > 4 %
      {"last outside", {20.0, 20.0, 19.0}, false},
      {"no values", {}, true},
      {"zero reading", {0.0}, false},
  };
  for (const auto& c : cases) {
    measurement m;
    m.to = fixtures::tool("I", "B", 1, 10, 50);
    for (double v : c.indicated) m.add_measurement_item("", 20, v, -1);
    // Collects the log of this case alone and has to exist before the check runs, because the
    // lines are counted afterwards.
    log_capture log;
    EXPECT_EQ(m.quick_check_okay(), c.okay) << c.name;
    // Every value is evaluated and logged, also after the first failure.
    std::size_t lines = 0, pos = 0;
    while ((pos = log.text().find("  nominal_value=", pos)) != std::string::npos) ++lines, ++pos;
    // One line per value proves that the loop does not stop at the first value outside tolerance.
    EXPECT_EQ(lines, c.indicated.size()) << c.name;
    EXPECT_NE(log.text().find("measurement::quick_check_okay num=" + std::to_string(c.indicated.size())),
              std::string::npos);
  }
}

TEST(quick_check_okay, UsesTheManufacturersAccuracyAndRefusesUnknownCodes) {
  measurement m;
  m.to = fixtures::tool("I", "B", 1, 10, 50);
  // The reading of 21 Nm deviates by 4.76 %: too much for the table's 4 %, but inside the 6 %
  // given here. Passing therefore shows that the manufacturer's figure is the one used.
  m.to.accuracy = 0.06;
  m.add_measurement_item("", 20, 21.0, -1);
  {
    log_capture quiet;
    EXPECT_TRUE(m.quick_check_okay());
  }
  // Replaces the whole tool record, including the accuracy set above, so the tolerance has to come
  // from the type code, and "IX" has none.
  m.to = fixtures::tool("IX", "", 1, 10, 50);
  log_capture quiet;
  EXPECT_THROW(m.quick_check_okay(), std::runtime_error);
}
