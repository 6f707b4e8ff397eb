// The verdict of a stored ISO 6789 run without drawing its certificate:
// the same evaluation the result tables make.
#pragma once

#include <stdexcept>

#include "records.h"
#include "report.h"

// A run whose values do not complete the plan of its procedure: it gets no
// verdict and no certificate.
struct incomplete_run : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Throws incomplete_run "run <id> is incomplete: <why>" unless the run's
// values complete its plan (run_plan_shortfall). Every verdict and
// certificate starts here, so a run is never judged on values it lacks.
void require_complete_run(const measurement& m);

// Throws incomplete_run for an incomplete run (see above).
report_result evaluate_ISO6789(const measurement& m);

// The judgement of the values a run holds, whether or not they complete its
// plan; callers that pass a verdict on a run use evaluate_ISO6789.
report_result judge_ISO6789_values(const measurement& m);
