/*
 * Derives the series a tool must be measured at and checks a stored run against them. ISO6789_plan
 * builds them per direction from the tool's limits and type, and ISO6789_planned_series flattens
 * that, dropping the preload torque. run_plan_shortfall chooses the plan by the run's norm text
 * and passes it to compare_with_plan, where an empty text means complete. Nominal values are
 * compared as exact doubles, so changing how a step is computed here can make stored runs count as
 * incomplete.
 */
#include "run_plan.h"

#include <cmath>
#include <stdexcept>

#include "number_text.h"
#include "run_procedure.h"

std::vector<planned_direction> ISO6789_plan(const test_object& to) {
  int directions;
  double sign;
  switch (to.dir_of_rotation) {
    case 0: directions = 2; sign = 1; break;
    case 1: directions = 1; sign = 1; break;
    case 2: directions = 1; sign = -1; break;
    default: throw std::runtime_error(unknown_dir_of_rotation_message(to));
  }
  const bool type1 = to.is_type(1);
  const bool type2 = to.is_type(2);
  std::vector<planned_direction> plan;
  // With code 0 the sign is 1, then -1: a maximum of 100 is planned as 100 first and as -100
  // second.
  for (int d = 0; d < directions; ++d, sign = -sign) {
    const double min = sign * to.min_torque;
    const double max = sign * to.max_torque;
    // The sign cancels out in the product, so this tests the limits themselves; a limit of 0
    // passes.
    if (min * max < 0)
      throw std::out_of_range("wzk::add_ISO6789_steps: min_torque and max_torque must have the same sign");
    planned_direction direction{max, {}};
    if (type1 || (type2 && !to.has_no_scale())) {
      // A maximum of 100 gives five values each at 20, 60 and 100, or at -20, -60 and -100
      // counter-clockwise.
      for (double n : {0.2 * max, 0.6 * max, max}) direction.series.push_back({n, 5});
    } else if (to.has_fixed_trigger()) {
      direction.series.push_back({max, 5});
    } else {
      // Adjustable tools without a scale are measured ten times where they are set.
      direction.series.push_back({min, type2 ? 10 : 5});
    }
    plan.push_back(direction);
  }
  return plan;
}

std::vector<planned_series> ISO6789_planned_series(const test_object& to) {
  std::vector<planned_series> series;
  for (const planned_direction& d : ISO6789_plan(to)) series.insert(series.end(), d.series.begin(), d.series.end());
  return series;
}

namespace {

std::string torque_text(double v) { return number_text(v) + " Nm"; }

std::size_t values_at(const measurement& m, double nominal) {
  std::size_t n = 0;
  for (const auto& item : m.measurement_items) n += item->nominal_value == nominal;
  return n;
}

// Compares the values with the plan: each planned series must be there with
// its count, and no value may stand outside the plan.
std::string compare_with_plan(const measurement& m, const std::vector<planned_series>& plan) {
  if (m.measurement_items.empty()) return "no values";
  for (const planned_series& s : plan) {
    const std::size_t found = values_at(m, s.nominal_value);
    // Too many values fail as well as too few: "6 of 5 values".
    if (found != static_cast<std::size_t>(s.count))
      return std::to_string(found) + " of " + std::to_string(s.count) + " values at " + torque_text(s.nominal_value);
  }
  for (const auto& item : m.measurement_items) {
    bool planned = false;
    for (const planned_series& s : plan) planned = planned || item->nominal_value == s.nominal_value;
    if (!planned) return "a value at " + torque_text(item->nominal_value) + ", which its plan does not measure";
  }
  return "";
}

}  // namespace

std::string run_plan_shortfall(const measurement& m) {
  std::string why;
  e_report_style style;
  if (!report_style_of_norm(m.norm, style)) return "the procedure \"" + m.norm + "\" has no plan to judge the run by";
  if (style == QUICK_CHECK_REPORT) {
    // The nominal value of a quick check is the operator's; the plan fixes the count.
    const double nominal = m.measurement_items.empty() ? 0 : m.measurement_items.front()->nominal_value;
    // Values at a second nominal value lower the count: four at 20 and one at 30 give "4 of 5
    // values at 20 Nm". The 0 for an empty run is never reported, as "no values" comes first.
    why = compare_with_plan(m, {{nominal, quick_check_value_count}});
  } else {
    why = compare_with_plan(m, ISO6789_planned_series(m.to));
  }
  if (why.empty()) return "";
  return why + " (" + std::to_string(m.measurement_items.size()) + " values stored)";
}
