/*
 * Turns the values of a run into the two flags of its verdict by running the layout code of the
 * result tables over each series. The completeness check comes first and throws, so an incomplete
 * run never reaches the judgement through evaluate_ISO6789.
 */
#include "evaluation.h"

#include "result_tables.h"
#include "run_plan.h"

void require_complete_run(const measurement& m) {
  // An empty text means the plan is complete; otherwise it becomes the reason in the exception.
  const std::string why = run_plan_shortfall(m);
  if (!why.empty()) throw incomplete_run("run " + std::to_string(m.id) + " is incomplete: " + why);
}

report_result evaluate_ISO6789(const measurement& m) {
  require_complete_run(m);
  return judge_ISO6789_values(m);
}

report_result judge_ISO6789_values(const measurement& m) {
  report_result result;
  const bool one_value_table = m.to.has_no_scale();
  for (const auto& [first, last] : certificate::split_into_series(m)) {
    // Only the flags are wanted; the geometry arguments do not matter.
    if (one_value_table)
      certificate::layout_1_meas_table(m, 0, 0, 1, first, last, result.values_below_max_deviation,
                                       result.timing_violation);
    else
      certificate::layout_5_meas_table(m, 0, 0, 1, first, last, result.values_below_max_deviation,
                                       result.timing_violation);
  }
  return result;
}
