// The ISO 6789 judgement of a run, from its records alone: every measured
// value against its reference value and the tool's permissible deviation,
// every click of a type II tool against its rise time window, and the run's
// verdict. The certificate's result tables, the completion of a run and the
// command line's listings all judge here and only draw or print the outcome.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "records.h"

// A run whose values do not complete the plan of its procedure: it gets no
// verdict and no certificate.
struct incomplete_run : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Throws incomplete_run "run <id> is incomplete: <why>" unless the run's
// values complete its plan (run_plan_shortfall). Every verdict starts here,
// so a run is never judged on values it lacks.
void require_complete_run(const measurement& m);

// Inclusive index ranges of the run's series: consecutive items with the same
// sign of nominal value (> 0 or not) form one series.
std::vector<std::pair<unsigned, unsigned>> split_into_series(const measurement& m);

// Tools without scale and without fixed trigger ("IIC", "IIF") have no nominal
// value of their own: each value of a series is judged against the series mean.
bool uses_mean_as_nominal_value(const test_object& to);

// Whether the tool's values are clicks whose rise time is judged: type II
// tools (the tools without scale are all of type II).
bool clicks_are_timed(const test_object& to);

// One measured value, judged.
struct value_judgement {
  double reference = 0;          // Xa: the item's nominal value, or its series' mean
  double deviation = 0;          // (Xa - Xr) / Xr, Xr the indicated value
  bool within_tolerance = false; // |deviation| within the permissible deviation (never for NaN)
  bool timing_ok = true;         // the click rose within its time window (always true for type I)
};

// The values of one series first..last (inclusive item indices), in item order.
struct series_judgement {
  unsigned first = 0;
  unsigned last = 0;
  std::vector<value_judgement> values;  // values[i - first] judges item i
};

// The two ways a run can miss ISO 6789, and its verdict.
enum class run_verdict { within_tolerance, within_tolerance_timing_violated, outside_tolerance };

struct run_judgement {
  std::vector<series_judgement> series;
  // Every value within the permissible deviation.
  bool values_below_max_deviation = true;
  // At least one click of a type II tool rose faster or slower than its window.
  bool timing_violation = false;

  run_verdict verdict() const;
};

// Judges items first..last as one series. Throws std::out_of_range when the
// range names no items of the run, and "Unknown DIN_type and DIN_class
// combination ..." for a tool outside the ISO 6789 table without an accuracy.
series_judgement judge_ISO6789_series(const measurement& m, unsigned first, unsigned last);

// Judges every series of an ISO 6789 run. Throws incomplete_run for an
// incomplete run, and like judge_ISO6789_series.
run_judgement judge_ISO6789(const measurement& m);

// The verdict from the two flags of a run.
run_verdict ISO6789_verdict_of(bool values_below_max_deviation, bool timing_violation);

// The verdict as a fixed code, the same in every language: the conformity
// words of the Digital Calibration Certificate, "pass", "conditionalPass"
// (in tolerance, a click broke its time window) and "fail". Listings print
// it beside the translated words, so a script reads the code.
const char* verdict_code(run_verdict verdict);
// The codes of a run that has no verdict: its values do not complete its
// plan, or it cannot be read or judged.
inline constexpr const char* incomplete_run_code = "incomplete";
inline constexpr const char* unreadable_run_code = "unreadable";

// The quick check: every value within the tool's accuracy against its own
// nominal value; a run without values passes. No diagnostics (see
// measurement::quick_check_okay for the logged form).
bool judge_quick_check(const measurement& m);

// Verdict messages (gettext message ids, untranslated, with their display
// marker: "*" error, "#" warning; see display_marker.h):
// "Kalibrierung innerhalb Toleranz",
// "#Kalibrierung innerhalb Toleranz jedoch Mindestzeit nicht eingehalten",
// "*Kalibrierung außerhalb Toleranz".
const char* ISO6789_verdict_message(run_verdict verdict);
// "Schnellkalibrierung innerhalb Toleranz" or "*Schnellkalibrierung außerhalb Toleranz".
const char* quick_check_verdict_message(bool okay);

// The verdict message of a stored run by its procedure (its norm). Throws
// incomplete_run for an incomplete run and std::runtime_error for a
// procedure without a plan; errors of the judgement pass through.
const char* run_verdict_message(const measurement& m);
// The same verdict as a value: a quick check is within or outside tolerance.
run_verdict verdict_of_run(const measurement& m);
