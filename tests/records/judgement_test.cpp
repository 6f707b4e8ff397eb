// The ISO 6789 judgement of a run from its records alone, the verdict
// messages, the display markers the front ends split off and the norm text
// of each procedure.
#include <gtest/gtest.h>

#include <cmath>

#include "display_marker.h"
#include "judgement.h"
#include "log_capture.h"
#include "run_procedure.h"

namespace {

test_object tool(const std::string& code, int dir, double min, double max) {
  test_object to;
  to.id = 3;
  // "II" has to be looked for first, because those codes begin with "I" too. What follows the type
  // becomes the class, so "IIC" gives "II" and "C", and "IX" gives "I" and the unknown class "X".
  to.DIN_type = code.rfind("II", 0) == 0 ? "II" : "I";
  to.DIN_class = code.substr(to.DIN_type.size());
  to.dir_of_rotation = dir;
  to.min_torque = min;
  to.max_torque = max;
  to.accuracy = 0;
  return to;
}

// A run that completes the ISO 6789 plan of its tool: five values (ten for
// "IIC"/"IIF") at every planned nominal value, each nominal x (1 + deviation).
void complete_ISO6789_run(measurement& m, const test_object& to, double deviation, double rise_time) {
  m.norm = "ISO6789";
  m.to = to;
  // Direction 2 is stored with negative torques, both nominal and indicated. The deviation is
  // applied as a factor and so means the same in both directions.
  const double sign = to.dir_of_rotation == 2 ? -1 : 1;
  const double min = sign * to.min_torque, max = sign * to.max_torque;
  std::vector<double> nominals;
  int count = 5;
  // Tools with a scale are run at 20, 60 and 100 % of max_torque; for 60 Nm that is 12, 36 and 60
  // Nm, 15 values in all. The scale is asked about first, since the fixed trigger only matters
  // among tools without one: those run at max_torque, the rest at min_torque with ten values.
  if (!to.has_no_scale()) nominals = {0.2 * max, 0.6 * max, max};
  else if (to.has_fixed_trigger()) nominals = {max};
  else nominals = {min}, count = 10;
  for (double n : nominals)
    for (int i = 0; i < count; ++i) m.add_measurement_item("", n, n * (1 + deviation), rise_time);
}

}  // namespace

// The deviation is taken relative to the indicated value, not the reference: 20 against 19 is
// 1/19, about 5.3 %, and passes at 6 %, while 20 against 18 is 11.1 % and fails. For IIC the mean
// of 30, 29.5 and 27.5 is 29, so 27.5 is off by 1.5/27.5, about 5.5 %, and fails at 4 %.
TEST(judgement, ValuesAgainstTheirNominalValueOrTheSeriesMean) {
  // IA above 10 Nm: 6 %; IIB: 4 %; IIC is judged on the mean of its series.
  struct {
    const char* name;
    test_object to;
    std::vector<std::pair<double, double>> values;  // nominal, indicated
    std::vector<double> references;
    std::vector<bool> within;
  } cases[] = {
      {"nominal value", tool("IA", 1, 10, 100), {{20, 20}, {20, 19}, {20, 18}}, {20, 20, 20}, {true, true, false}},
      {"set value of a fixed trigger", tool("IIB", 1, 25, 25), {{25, 25.5}, {25, 23}}, {25, 25}, {true, false}},
      {"series mean", tool("IIC", 1, 20, 100), {{20, 30}, {20, 29.5}, {20, 27.5}}, {29, 29, 29}, {true, true, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    measurement m;
    m.to = c.to;
    for (const auto& [nominal, indicated] : c.values) m.add_measurement_item("", nominal, indicated, 1.0);
    // Both indices are inclusive, hence size() - 1 for the last value.
    const series_judgement s = judge_ISO6789_series(m, 0, unsigned(c.values.size() - 1));
    // Must stop the test on a mismatch, as the loop below indexes c.values and the expected lists
    // by the size of s.values.
    ASSERT_EQ(s.values.size(), c.values.size());
    for (std::size_t i = 0; i < s.values.size(); ++i) {
      EXPECT_DOUBLE_EQ(s.values[i].reference, c.references[i]) << i;
      EXPECT_DOUBLE_EQ(s.values[i].deviation, (c.references[i] - c.values[i].second) / c.values[i].second) << i;
      EXPECT_EQ(s.values[i].within_tolerance, c.within[i]) << i;
    }
  }
}

TEST(judgement, TimingCountsForClicksOfTypeTwoOnly) {
  const struct {
    const char* code;
    double rise;
    bool timing_ok;
  } cases[] = {{"IIA", 0.3, false}, {"IIA", 0.5, true}, {"IIA", 4.0, true}, {"IIA", 4.2, false},
               {"IIB", 0.3, false}, {"IA", 0.3, true},  {"IA", -1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.code) + " rise " + std::to_string(c.rise));
    measurement m;
    m.to = tool(c.code, 1, 20, 20);
    m.add_measurement_item("", 20, 20, c.rise);
    EXPECT_EQ(judge_ISO6789_series(m, 0, 0).values[0].timing_ok, c.timing_ok);
  }
}

TEST(judgement, RunVerdictOverBothDirections) {
  // A value outside tolerance outranks a timing violation, so the last case gets the same verdict
  // as the one before it. With a deviation of -0.05 the indicated value is 0.95 of the nominal
  // one, 0.05/0.95 or about 5.3 % off, beyond the 4 % of IIA above 10 Nm.
  const struct {
    const char* name;
    double deviation_ccw;
    double rise_ccw;
    run_verdict verdict;
    const char* message;
  } cases[] = {
      {"all within", 0.01, 1.0, run_verdict::within_tolerance, "Kalibrierung innerhalb Toleranz"},
      {"a click too fast", 0.01, 0.3, run_verdict::within_tolerance_timing_violated,
       "#Kalibrierung innerhalb Toleranz jedoch Mindestzeit nicht eingehalten"},
      {"outside in the second direction", -0.05, 1.0, run_verdict::outside_tolerance,
       "*Kalibrierung außerhalb Toleranz"},
      {"outside and too fast", -0.05, 0.3, run_verdict::outside_tolerance, "*Kalibrierung außerhalb Toleranz"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    measurement m;
    complete_ISO6789_run(m, tool("IIA", 1, 12, 60), 0.01, 1.0);
    measurement ccw;
    complete_ISO6789_run(ccw, tool("IIA", 2, 12, 60), c.deviation_ccw, c.rise_ccw);
    // Appended behind the 15 clockwise values, so the second series has the indices 15 to 29.
    for (auto& item : ccw.measurement_items) m.add_measurement_item(std::move(item));
    // Zero makes it a tool for both directions. This has to come after complete_ISO6789_run, which
    // copies a tool with a single direction into m.
    m.to.dir_of_rotation = 0;
    const run_judgement r = judge_ISO6789(m);
    ASSERT_EQ(r.series.size(), 2u);
    EXPECT_EQ(r.series[1].first, 15u);
    EXPECT_EQ(r.series[1].last, 29u);
    EXPECT_EQ(r.verdict(), c.verdict);
    EXPECT_STREQ(run_verdict_message(m), c.message);
  }
}

TEST(judgement, IncompleteRunsAndUnknownProceduresGetNoVerdict) {
  measurement m;
  m.id = 7;
  complete_ISO6789_run(m, tool("IA", 1, 10, 100), 0, -1);
  // Leaves 14 values: five each at 20 and 60 Nm, but four at 100 Nm, which is the gap the message
  // below names.
  m.measurement_items.pop_back();
  EXPECT_THROW(judge_ISO6789(m), incomplete_run);
  EXPECT_THROW(run_verdict_message(m), incomplete_run);
  try {
    require_complete_run(m);
    FAIL() << "an incomplete run passed";
  } catch (const incomplete_run& e) {
    EXPECT_STREQ(e.what(), "run 7 is incomplete: 4 of 5 values at 100 Nm (14 values stored)");
  }
  measurement other;
  complete_ISO6789_run(other, tool("IA", 1, 10, 100), 0, -1);
  // The values are complete here, so the norm alone is the reason for the exception.
  other.norm = "DIN 51309";
  EXPECT_THROW(run_verdict_message(other), incomplete_run);
}

TEST(judgement, QuickCheckEveryValueAgainstItsOwnNominalValue) {
  const struct {
    std::vector<double> indicated;
    bool okay;
  } cases[] = {{{40, 40.5, 39.8, 41, 40}, true}, {{40, 40, 40, 40, 43}, false}, {{40, 40, 40, 40, std::nan("")}, false}};
  // One bad value fails the whole check: 43 against 40 is about 7 % off, beyond the 6 % of ID. A
  // NaN has to fail too, although a test for "deviation greater than permitted" would be false for
  // it and let it pass.
  for (const auto& c : cases) {
    measurement m;
    m.norm = "quick-check";
    m.to = tool("ID", 1, 10, 60);  // 6 %
    for (double v : c.indicated) m.add_measurement_item("", 40, v, -1);
    EXPECT_EQ(judge_quick_check(m), c.okay);
    // Set up before quick_check_okay() runs, since it is that call whose log line is looked for.
    test_support::log_capture log;
    EXPECT_EQ(m.quick_check_okay(), c.okay);
    EXPECT_NE(log.text().find("measurement::quick_check_okay num=5"), std::string::npos);
    EXPECT_STREQ(run_verdict_message(m), c.okay ? "Schnellkalibrierung innerhalb Toleranz"
                                                : "*Schnellkalibrierung außerhalb Toleranz");
  }
  measurement unknown;
  // There is no class X, hence no permissible deviation to judge by, and the check throws rather
  // than giving a verdict.
  unknown.to = tool("IX", 1, 10, 60);
  unknown.add_measurement_item("", 40, 40, -1);
  EXPECT_THROW(judge_quick_check(unknown), std::runtime_error);
}

TEST(display_marker, SplitByTheKindOfText) {
  using k = marked_text_kind;
  using d = display_marker;
  // A leading character of a text: split off as a marker, or kept as text.
  const struct {
    k kind;
    const char* lead;
    d marker;
  } cases[] = {{k::instruction, "+", d::along}, {k::instruction, "-", d::against}, {k::instruction, "*", d::error},
               {k::instruction, "#", d::none},  {k::instruction, "K", d::none},      {k::verdict, "#", d::warning},
               {k::verdict, "*", d::error},     {k::verdict, "+", d::none},          {k::verdict, "-", d::none},
               {k::verdict, "K", d::none}};
  for (const auto& c : cases) {
    // The empty rest makes a text of the lead character alone, which must split into a marker and
    // an empty text.
    for (const std::string rest : {"Kalibrierung außerhalb Toleranz", ""}) {
      const std::string text = c.lead + rest;
      SCOPED_TRACE(text);
      const marked_text t = split_display_marker(text, c.kind);
      EXPECT_EQ(t.marker, c.marker);
      EXPECT_EQ(t.text, c.marker == d::none ? text : rest);
    }
  }
  EXPECT_EQ(split_display_marker("", k::verdict).marker, d::none);
  EXPECT_TRUE(is_failure_or_warning(display_marker::error));
  EXPECT_TRUE(is_failure_or_warning(display_marker::warning));
  EXPECT_FALSE(is_failure_or_warning(display_marker::none));
}

TEST(run_procedure, NormTextsBothWays) {
  const struct {
    e_report_style style;
    const char* norm;
  } cases[] = {{QUICK_CHECK_REPORT, "quick-check"},
               {ISO6789_REPORT, "ISO6789"},
               {ISO6789_LIKE_REPORT_WITH_REPEATS, "ISO6789 with repeats"}};
  for (const auto& c : cases) {
    EXPECT_STREQ(norm_of(c.style), c.norm);
    // No valid style, so a lookup that returns true without setting it is caught.
    e_report_style back = e_report_style(-1);
    EXPECT_TRUE(report_style_of_norm(c.norm, back));
    EXPECT_EQ(back, c.style);
  }
  e_report_style untouched = ISO6789_REPORT;
  // Norm texts match exactly, including case and trailing blanks. A refused one must leave the
  // caller's style as it was.
  for (const char* foreign : {"", "iso6789", "ISO6789 ", "undefined"}) {
    EXPECT_FALSE(report_style_of_norm(foreign, untouched)) << foreign;
    EXPECT_EQ(untouched, ISO6789_REPORT);
  }
}
