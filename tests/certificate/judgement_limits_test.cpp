// The limits a run is judged by: a deviation exactly at the permissible one
// of every type and class on both sides of 10 Nm, the rise time window's
// ends, and the red marks of tools with a fixed trigger.
#include <gtest/gtest.h>

#include "quiet_stdout.h"
#include "evaluation.h"
#include "fixtures.h"
#include "result_tables.h"

namespace {

using test_support::quiet_stdout;

struct code_limits {
  const char* code;
  double up_to_10;   // max_torque <= 10 Nm
  double above_10;   // max_torque > 10 Nm
};

const code_limits limits[] = {
    {"IA", 0.06, 0.06},  {"IB", 0.06, 0.04},  {"IC", 0.06, 0.04},  {"ID", 0.06, 0.06},
    {"IE", 0.06, 0.04},  {"IIA", 0.06, 0.04}, {"IIB", 0.06, 0.04}, {"IIC", 0.06, 0.04},
    {"IID", 0.06, 0.06}, {"IIE", 0.06, 0.06}, {"IIF", 0.06, 0.06}, {"IIG", 0.06, 0.06},
};

test_object tool_of(const std::string& code, double max) {
  const std::string type = code.rfind("II", 0) == 0 ? "II" : "I";
  return fixtures::tool(type, code.substr(type.size()), 1, max, max);
}

// Readings whose deviation from the reference lies exactly at the tolerance:
// 1/25 and 3/50 are the doubles nearest 4 % and 6 %, as the table's values.
// Tools judged on the mean of a series get two readings whose mean (26, 53)
// deviates from the lower one by exactly the tolerance.
struct readings {
  double nominal;
  std::vector<double> values;
};

readings at_limit(bool judged_on_mean, double tolerance, double beyond) {
  if (tolerance == 0.04) return judged_on_mean ? readings{26, {25, 27 + 2 * beyond}} : readings{26 + beyond, {25}};
  return judged_on_mean ? readings{53, {50, 56 + 2 * beyond}} : readings{53 + beyond, {50}};
}

// The judgement of the values alone, for runs of a value or two that no
// procedure's plan would complete.
report_result judge_values(const measurement& m) {
  report_result r;
  for (const auto& [first, last] : split_into_series(m))
    for (const value_judgement& v : judge_ISO6789_series(m, first, last).values) {
      r.values_below_max_deviation = r.values_below_max_deviation && v.within_tolerance;
      r.timing_violation = r.timing_violation || !v.timing_ok;
    }
  return r;
}

}  // namespace

// A deviation exactly at the permissible one is inside; a hundredth of a
// newton metre further is outside. Judged as the certificate and the quick
// check judge, for every code on both sides of 10 Nm.
TEST(judgement_limits, DeviationExactlyAtTheLimitIsInside) {
  for (const auto& l : limits) {
    for (double max : {10.0, 60.0}) {
      SCOPED_TRACE(std::string(l.code) + " max " + std::to_string(max));
      const test_object to = tool_of(l.code, max);
      const double tolerance = max > 10 ? l.above_10 : l.up_to_10;
      const bool judged_on_mean = to.has_no_scale() && !to.has_fixed_trigger();
      for (double beyond : {0.0, 0.01}) {
        const readings r = at_limit(judged_on_mean, tolerance, beyond);
        measurement m;
        m.tt = fixtures::device_record();
        m.tp = fixtures::operator_record();
        m.to = to;
        for (double v : r.values) m.add_measurement_item("", r.nominal, v, 1.0);
        quiet_stdout quiet;
        const report_result verdict = judge_values(m);
        EXPECT_EQ(verdict.values_below_max_deviation, beyond == 0) << "beyond " << beyond;
        EXPECT_FALSE(verdict.timing_violation);
        if (!judged_on_mean) {
          EXPECT_EQ(m.measurement_items[0]->is_in(tolerance), beyond == 0);
          EXPECT_EQ(m.quick_check_okay(), beyond == 0);
        }
      }
    }
  }
}

// The rise time window of every click tool includes both its ends.
TEST(judgement_limits, RiseTimeAtTheEndsOfItsWindowIsInside) {
  const struct {
    double rise;
    bool violation;
  } rises[] = {{0.5, false}, {4.0, false}, {0.49, true}, {4.01, true}};
  for (const auto& l : limits) {
    const std::string code = l.code;
    if (code.rfind("II", 0) != 0) continue;
    for (const auto& r : rises) {
      SCOPED_TRACE(code + " rise " + std::to_string(r.rise));
      measurement m;
      m.tt = fixtures::device_record();
      m.to = tool_of(code, 20);
      m.add_measurement_item("", 20, 20, r.rise);
      quiet_stdout quiet;
      const report_result verdict = judge_values(m);
      EXPECT_EQ(verdict.timing_violation, r.violation);
      EXPECT_TRUE(verdict.values_below_max_deviation) << "the verdict on the value is its deviation alone";
    }
  }
}

// Tools with a fixed trigger are judged per value against their set value:
// a value out of tolerance is red on the certificate and fails the run.
TEST(judgement_limits, FixedTriggerToolsOutOfToleranceAreRed) {
  for (const char* code : {"IIB", "IIE"}) {
    SCOPED_TRACE(code);
    measurement m;
    m.tt = fixtures::device_record();
    m.tp = fixtures::operator_record();
    m.to = tool_of(code, 20);
    m.add_measurement_item("", 20, 20.1, 1.0);
    m.add_measurement_item("", 20, 18.0, 1.0);  // 11 % off
    bool within = true, timing = false;
    quiet_stdout quiet;
    const certificate::table_drawing t = certificate::layout_1_meas_table(m, 1.5, 3, 0.5, 0, 1, within, timing);
    EXPECT_FALSE(within);
    bool red_fail = false, red_pass = false;
    for (const auto& p : t.texts) {
      if (p.text == "fail") red_fail = p.red;
      if (p.text == "pass") red_pass = p.red;
      if (p.text == "18.00 Nm") {
        EXPECT_TRUE(p.red);
      }
      if (p.text == "20.10 Nm") {
        EXPECT_FALSE(p.red);
      }
    }
    EXPECT_TRUE(red_fail);
    EXPECT_FALSE(red_pass);
  }
}
