// What completes a run: the values per nominal value and direction that the
// plan of its procedure takes.
#include <gtest/gtest.h>

#include <stdexcept>

#include "run_plan.h"

namespace {

// The directions used below are 0 for both, with the positive series first, 1 for positive and 2
// for negative torques.
test_object tool(const std::string& type, const std::string& cls, int dir, double min, double max) {
  test_object to;
  to.id = 4;
  to.DIN_type = type;
  to.DIN_class = cls;
  to.dir_of_rotation = dir;
  to.min_torque = min;
  to.max_torque = max;
  return to;
}

// A run with `count` values at each nominal value.
void fill(measurement& m, const std::string& norm, const std::vector<double>& nominals, int count) {
  m.norm = norm;
  // Stores all values of one nominal value before the next, so with a count of 5 the indexes 5 to
  // 9 belong to the second one.
  for (double n : nominals)
    for (int i = 0; i < count; ++i) m.add_measurement_item("", n, n, -1);
}

}  // namespace

// With a range of 10 to 50 Nm the plan takes 20, 60 and 100 percent of the maximum: 10, 30 and 50.
// The tool whose minimum equals its maximum has a single series, and type II class F takes ten
// values at its minimum only.
TEST(RunPlan, SeriesOfEachToolFamily) {
  struct {
    test_object to;
    std::vector<std::pair<double, int>> series;
  } cases[] = {
      {tool("I", "B", 0, 10, 50), {{10, 5}, {30, 5}, {50, 5}, {-10, 5}, {-30, 5}, {-50, 5}}},
      {tool("II", "A", 2, 4, 20), {{-0.2 * 20, 5}, {-0.6 * 20, 5}, {-20, 5}}},
      {tool("II", "B", 1, 20, 20), {{20, 5}}},
      {tool("II", "F", 0, 2, 5), {{2, 10}, {-2, 10}}},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<double, int>> got;
    // Keeps the order of the plan, so a row also fails when the right series come in another
    // order. The nominal values are compared exactly, without a tolerance.
    for (const planned_series& s : ISO6789_planned_series(c.to)) got.emplace_back(s.nominal_value, s.count);
    EXPECT_EQ(got, c.series) << c.to.get_type_class();
  }
  EXPECT_THROW(ISO6789_planned_series(tool("I", "A", 5, 1, 10)), std::runtime_error);
  // out_of_range is not a runtime_error, so an unset minimum and the unknown direction above stay
  // distinguishable to a caller.
  EXPECT_THROW(ISO6789_planned_series(tool("I", "A", 1, -1, 10)), std::out_of_range);
}

TEST(RunPlan, ShortfallNamesWhatIsMissingOrForeign) {
  const test_object ib = tool("I", "B", 1, 10, 50);
  struct {
    const char* name;
    // A plain function pointer, so the lambdas in the rows cannot capture anything.
    void (*build)(measurement&);
    const char* shortfall;
  } cases[] = {
      {"complete ISO run", [](measurement& m) { fill(m, "ISO6789", {10, 30, 50}, 5); }, ""},
      {"complete run with repeats", [](measurement& m) { fill(m, "ISO6789 with repeats", {10, 30, 50}, 5); }, ""},
      {"one value lost",
       [](measurement& m) {
         fill(m, "ISO6789", {10, 30, 50}, 5);
         // Index 7 is the third of the five values at 30 Nm, which leaves 4 there and 14 of 15 in
         // all.
         m.measurement_items.erase(m.measurement_items.begin() + 7);
       },
       "4 of 5 values at 30 Nm (14 values stored)"},
      {"one value too many",
       [](measurement& m) {
         fill(m, "ISO6789", {10, 30, 50}, 5);
         m.add_measurement_item("", 50, 50, -1);
       },
       "6 of 5 values at 50 Nm (16 values stored)"},
      {"a value outside the plan",
       [](measurement& m) {
         fill(m, "ISO6789", {10, 30, 50}, 5);
         m.add_measurement_item("", 40, 40, -1);
       },
       "a value at 40 Nm, which its plan does not measure (16 values stored)"},
      {"no values", [](measurement& m) { m.norm = "ISO6789"; }, "no values (0 values stored)"},
      {"complete quick check", [](measurement& m) { fill(m, "quick-check", {-25}, 5); }, ""},
      {"short quick check", [](measurement& m) { fill(m, "quick-check", {25}, 3); },
       "3 of 5 values at 25 Nm (3 values stored)"},
      {"quick check at two values",
       [](measurement& m) {
         // Five values in all, yet still short: the count is judged per nominal value, not over
         // the run.
         fill(m, "quick-check", {25}, 4);
         m.add_measurement_item("", 26, 26, -1);
       },
       "4 of 5 values at 25 Nm (5 values stored)"},
      {"unknown procedure", [](measurement& m) { fill(m, "DIN 1", {10}, 5); },
       "the procedure \"DIN 1\" has no plan to judge the run by"},
  };
  for (const auto& c : cases) {
    measurement m;
    // All rows share a tool of direction 1, yet the quick check at -25 Nm counts as complete: its
    // plan does not follow the tool's direction.
    m.to = ib;
    c.build(m);
    EXPECT_EQ(run_plan_shortfall(m), c.shortfall) << c.name;
  }
}
