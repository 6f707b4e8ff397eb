/*
 * Turns the records of a run into a verdict. An ISO 6789 run is checked for completeness, split
 * into series by the sign of the nominal value, judged value by value, and reduced to two flags
 * from which the verdict follows. A quick check skips the series and compares each value with its
 * own nominal value. run_verdict_message and verdict_of_run choose between the two paths by the
 * run's norm, one returning a message id and the other the enum value.
 */
#include "judgement.h"

#include "i18n.h"
#include "number_text.h"
#include "program_log.h"
#include "run_plan.h"
#include "run_procedure.h"

// An empty shortfall text means the plan is complete; any other text becomes the reason in the
// exception.
void require_complete_run(const measurement& m) {
  const std::string why = run_plan_shortfall(m);
  if (!why.empty()) throw incomplete_run("run " + std::to_string(m.id) + " is incomplete: " + why);
}

// A series closes where the sign changes, and zero counts as not positive. Nominal values 10, 20,
// -10, -20 change at i = 2, giving (0,1) and then (2,3).
std::vector<std::pair<unsigned, unsigned>> split_into_series(const measurement& m) {
  std::vector<std::pair<unsigned, unsigned>> series;
  const unsigned n = static_cast<unsigned>(m.measurement_items.size());
  unsigned start = 0;
  for (unsigned i = 1; i < n; ++i) {
    const bool positive = m.measurement_items[i]->nominal_value > 0;
    const bool previous_positive = m.measurement_items[i - 1]->nominal_value > 0;
    if (positive != previous_positive) {
      series.emplace_back(start, i - 1);
      start = i;
    }
  }
  // The last series has no sign change after it, so it is closed here. The guard keeps n - 1 from
  // wrapping around for a run without items, which yields no series.
  if (n > 0) series.emplace_back(start, n - 1);
  return series;
}

bool clicks_are_timed(const test_object& to) { return to.is_type(2) || to.has_no_scale(); }

bool uses_mean_as_nominal_value(const test_object& to) { return to.has_no_scale() && !to.has_fixed_trigger(); }

namespace {

// Needs first <= last, which judge_ISO6789_series checks before calling, so the divisor is at
// least 1. Indicated values 98, 100 and 102 give 100.
double mean_indicated_value(const measurement& m, unsigned first, unsigned last) {
  double sum = 0;
  for (unsigned i = first; i <= last; ++i) sum += m.measurement_items[i]->indicated_value;
  return sum / (last - first + 1);
}

// A click must rise from 80 % to the click within the time window.
bool rise_time_compliant(const test_object& to, const measurement_item& item) {
  return to.rise_time_window_at(item.nominal_value).holds(item.rise_time);
}

}  // namespace

series_judgement judge_ISO6789_series(const measurement& m, unsigned first, unsigned last) {
  // With first <= last established, testing last alone covers both indices. A run without items
  // fails for every range.
  if (first > last || last >= m.measurement_items.size())
    throw std::out_of_range("judge_ISO6789_series: items " + std::to_string(first) + ".." + std::to_string(last) +
                            " outside the run's " + std::to_string(m.measurement_items.size()) + " items");
  const double tolerance = m.to.get_accuracy();
  const bool timed = clicks_are_timed(m.to);
  const bool use_mean = uses_mean_as_nominal_value(m.to);
  const double mean = use_mean ? mean_indicated_value(m, first, last) : 0;
  series_judgement s;
  s.first = first;
  s.last = last;
  s.values.reserve(last - first + 1);
  for (unsigned i = first; i <= last; ++i) {
    const measurement_item& item = *m.measurement_items[i];
    value_judgement v;
    // Deviation and tolerance must use this same reference, or the reported deviation could
    // contradict the judgement beside it.
    v.reference = use_mean ? mean : item.nominal_value;
    v.deviation = item.rel_deviation(v.reference);
    v.within_tolerance = item.is_in(tolerance, v.reference);
    // The time window is looked up by the item's own nominal value, even where the deviation is
    // taken from the series mean.
    v.timing_ok = !timed || rise_time_compliant(m.to, item);
    s.values.push_back(v);
  }
  return s;
}

run_verdict run_judgement::verdict() const { return ISO6789_verdict_of(values_below_max_deviation, timing_violation); }

run_judgement judge_ISO6789(const measurement& m) {
  // Must come first: a run without items has no series, so both flags would keep their defaults
  // and read as within tolerance.
  require_complete_run(m);
  run_judgement r;
  for (const auto& [first, last] : split_into_series(m)) {
    r.series.push_back(judge_ISO6789_series(m, first, last));
    for (const value_judgement& v : r.series.back().values) {
      // Each flag only moves away from its default, so a single bad value in any series decides
      // for the whole run.
      if (!v.within_tolerance) r.values_below_max_deviation = false;
      if (!v.timing_ok) r.timing_violation = true;
    }
  }
  return r;
}

// The order of the tests sets the rank: a value out of tolerance outweighs a timing violation, so
// a run with both is outside tolerance.
run_verdict ISO6789_verdict_of(bool values_below_max_deviation, bool timing_violation) {
  if (!values_below_max_deviation) return run_verdict::outside_tolerance;
  if (timing_violation) return run_verdict::within_tolerance_timing_violated;
  return run_verdict::within_tolerance;
}

const char* verdict_code(run_verdict verdict) {
  switch (verdict) {
    case run_verdict::within_tolerance: return "pass";
    case run_verdict::within_tolerance_timing_violated: return "conditionalPass";
    // Leaves the switch for the shared return below, so a value outside the enumeration also reads
    // as "fail".
    case run_verdict::outside_tolerance: break;
  }
  return "fail";
}

bool judge_quick_check(const measurement& m) {
  const double tolerance = m.to.get_accuracy();
  bool okay = true;
  for (const auto& item : m.measurement_items) okay = okay && item->is_in(tolerance, item->nominal_value);
  return okay;
}

bool measurement::quick_check_okay() const {
  const double tolerance = to.get_accuracy();
  const std::size_t num = measurement_items.size();
  double sum = 0;
  for (const auto& item : measurement_items) sum += item->indicated_value;
  // The mean is only logged and plays no part in the result; the test on num avoids dividing by
  // zero for a run without values.
  trace("measurement::quick_check_okay num=%zu mean=%s\n", num, number_text(num ? sum / num : 0.0).c_str());
  // Every value is logged; the judgement itself is judge_quick_check's.
  for (const auto& item : measurement_items)
    trace("  nominal_value=%s indicated_value=%s accuracy=%s okay=%d\n", number_text(item->nominal_value).c_str(),
          number_text(item->indicated_value).c_str(), number_text(tolerance).c_str(),
          item->is_in(tolerance, item->nominal_value) ? 1 : 0);
  return judge_quick_check(*this);
}

const char* ISO6789_verdict_message(run_verdict verdict) {
  switch (verdict) {
    case run_verdict::within_tolerance: return N_("Kalibrierung innerhalb Toleranz");
    case run_verdict::within_tolerance_timing_violated:
      return N_("#Kalibrierung innerhalb Toleranz jedoch Mindestzeit nicht eingehalten");
    case run_verdict::outside_tolerance: break;
  }
  return N_("*Kalibrierung außerhalb Toleranz");
}

const char* quick_check_verdict_message(bool okay) {
  return okay ? N_("Schnellkalibrierung innerhalb Toleranz") : N_("*Schnellkalibrierung außerhalb Toleranz");
}

// Whether m is a quick check; throws as run_verdict_message does for a
// procedure without a plan and for an incomplete quick check.
static bool judged_as_quick_check(const measurement& m) {
  e_report_style style;
  // style is read only after this call succeeds, since the failing branch leaves by an exception
  // either way.
  if (!report_style_of_norm(m.norm, style)) {
    require_complete_run(m);  // a procedure without a plan is never complete: this throws
    throw std::runtime_error("the procedure \"" + m.norm + "\" has no verdict");
  }
  if (style != QUICK_CHECK_REPORT) return false;
  require_complete_run(m);
  return true;
}

const char* run_verdict_message(const measurement& m) {
  if (judged_as_quick_check(m)) return quick_check_verdict_message(judge_quick_check(m));
  return ISO6789_verdict_message(judge_ISO6789(m).verdict());  // requires a complete run itself
}

// Branches exactly as run_verdict_message does; a change to one belongs in the other, or a run's
// message and its code would disagree.
run_verdict verdict_of_run(const measurement& m) {
  if (judged_as_quick_check(m)) return judge_quick_check(m) ? run_verdict::within_tolerance : run_verdict::outside_tolerance;
  return judge_ISO6789(m).verdict();
}
