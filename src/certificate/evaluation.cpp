#include "evaluation.h"

report_result evaluate_ISO6789(const measurement& m) {
  const run_judgement judged = judge_ISO6789(m);
  report_result result;
  result.values_below_max_deviation = judged.values_below_max_deviation;
  result.timing_violation = judged.timing_violation;
  return result;
}
