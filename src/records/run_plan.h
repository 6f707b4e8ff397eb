// What a complete run of a tool consists of: the measured values that the
// step plans of the procedures take, counted per nominal value and
// direction. The judgement of a stored run starts from it, so a run whose
// values were lost is never judged on the ones that are left.
#pragma once

#include <string>
#include <vector>

#include "records.h"

// One series of a plan: `count` values at `nominal_value` (negative for
// counter-clockwise).
struct planned_series {
  double nominal_value;
  int count;
};

// Values a quick check takes, all at its one nominal value.
constexpr int quick_check_value_count = 5;

// One direction of rotation of the ISO 6789 plan: the tool is preloaded to
// `max_torque` (negative for counter-clockwise), then measured series by series.
struct planned_direction {
  double max_torque;
  std::vector<planned_series> series;
};

// The ISO 6789 plan of `to`, clockwise first: the station measures it step
// by step and a stored run is judged complete against it. Throws "Unknown
// dir_of_rotation ..." and a range error for limits of opposite sign.
std::vector<planned_direction> ISO6789_plan(const test_object& to);

// The series of the ISO 6789 plan of `to`, in the order the plan measures them.
std::vector<planned_series> ISO6789_planned_series(const test_object& to);

// "" when the run's values complete the plan of its procedure (its norm),
// else why not, for example "2 of 5 values at 20 Nm" or "no values". The
// procedure with repeats keeps only accepted values, so its plan is the
// same. A run of an unknown procedure has no plan and is never complete.
std::string run_plan_shortfall(const measurement& m);
