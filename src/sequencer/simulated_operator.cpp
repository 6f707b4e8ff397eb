/*
 * Writes the torque records an operator would produce while working through a plan of steps, with
 * no feedback from a sequencer. perform picks a routine for each step; the routines build their
 * curves from ramp and hold, which add noise, and from emit for samples that must be exact.
 * Deviations and rise times come from two lists whose positions run on across the steps, one entry
 * per try. A try that would be measured again is followed by another, and simulation_refused ends
 * the work where the same entry would fail forever.
 */
#include "simulated_operator.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "number_text.h"
#include "records.h"
#include "step.h"

namespace {
const double RATE = 900.0;  // records per second
}

simulated_operator::simulated_operator(std::ostream& out, const simulation_settings& settings)
    : out_(out), cfg_(settings), rng_(settings.seed) {
  // The take functions index with size() - 1, so neither list may be empty. The defaults hit the
  // nominal value exactly and rise in one second.
  if (cfg_.deviations.empty()) cfg_.deviations.push_back(0.0);
  if (cfg_.rise_times.empty()) cfg_.rise_times.push_back(1.0);
}

std::string simulated_operator::shortest(double v) {
  char buf[64];
  auto result = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, result.ptr);
}

void simulated_operator::emit(double torque, bool flag) { out_ << shortest(torque) << '\t' << (flag ? 1 : 0) << '\n'; }

// Noise never carries a sample to or beyond limit (in magnitude), so the
// peak of a measurement is always the sample placed there on purpose.
double simulated_operator::noisy(double torque, double limit) {
  if (cfg_.noise <= 0) return torque;
  std::uniform_real_distribution<double> d(-cfg_.noise, cfg_.noise);
  double v = torque + d(rng_);
  v = std::round(v * 1e4) / 1e4;  // an instrument shows a few decimals, not seventeen
  // Capped after the rounding, which could otherwise lift a value back to the limit: with limit
  // 50, a noisy 50.02 becomes 49.95.
  const double bound = std::fabs(limit) * 0.999;
  if (std::fabs(v) > bound) v = std::copysign(bound, v);
  return v;
}

// 5.5 s make 4950 records. The huge limit leaves the noise uncapped, since a hold has no peak to
// protect.
void simulated_operator::hold(double torque, double seconds, bool flag) {
  const int n = int(std::lround(seconds * RATE));
  for (int i = 0; i < n; ++i) emit(noisy(torque, 1e9), flag);
}

// Sends the samples after from, up to and including to. At least one is sent, so the ramp arrives
// even when its time rounds to no record.
void simulated_operator::ramp(double from, double to, double seconds) {
  const int n = std::max(1, int(std::lround(seconds * RATE)));
  const double limit = std::max(std::fabs(from), std::fabs(to));
  for (int i = 1; i <= n; ++i) emit(noisy(from + (to - from) * i / n, limit));
}

// repeats tells that the last entry is reached and later tries get the same one. With {0.1, 0} the
// calls give 0.1 (false), 0 (true), 0 (true).
double simulated_operator::take_deviation(bool& repeats) {
  repeats = next_deviation_ + 1 >= cfg_.deviations.size();
  const double d = cfg_.deviations[std::min(next_deviation_, cfg_.deviations.size() - 1)];
  ++next_deviation_;
  return d;
}

double simulated_operator::take_rise_time(bool& repeats) {
  repeats = next_rise_ + 1 >= cfg_.rise_times.size();
  const double r = cfg_.rise_times[std::min(next_rise_, cfg_.rise_times.size() - 1)];
  ++next_rise_;
  return r;
}


double simulated_operator::target_of(double nominal, double deviation, double start_threshold) const {
  const double target = nominal * (1 + deviation);
  // Magnitudes are compared, so negative torques work too; the negated form also refuses a NaN.
  if (!(std::fabs(target) >= std::fabs(start_threshold)))
    throw simulation_refused("the deviation " + number_text(deviation) + " gives a load of " + number_text(target) +
                             " Nm, which never reaches the start threshold " + number_text(start_threshold) +
                             " Nm of the measurement at " + number_text(nominal) + " Nm");
  return target;
}

// Returns true when the value stands, and notes it in performed_; false asks the caller for
// another try. Without repeats_on_tolerance a value outside the tolerance stands as well.
bool simulated_operator::judged(double nominal, double peak, double rise_time, double deviation,
                                bool deviation_repeats) {
  const measurement_item item("", nominal, peak, rise_time);
  const bool in = item.is_in(cfg_.accuracy);
  if (in || !cfg_.repeats_on_tolerance) {
    performed_.push_back({nominal, peak, rise_time, in});
    return true;
  }
  if (deviation_repeats)
    throw simulation_refused("the deviation " + number_text(deviation) + " lies outside the permissible deviation of " +
                             number_text(cfg_.accuracy * 100) +
                             " %: with repeats the value would be measured again forever");
  return false;
}

// Zeroing steps wait five seconds, then want the confirmation.
void simulated_operator::tare_with_confirmation() {
  hold(0, 5.5);
  hold(0, 0.1, true);
  hold(0, 0.3);
}

void simulated_operator::preload(double nominal) {
  ramp(0, nominal, 0.8);
  hold(nominal, 0.2);
  ramp(nominal, 0, cfg_.preload_release);
  hold(0, 0.4);
}

void simulated_operator::peak(double nominal, double start_threshold) {
  for (;;) {
    bool deviation_repeats;
    const double deviation = take_deviation(deviation_repeats);
    const double target = target_of(nominal, deviation, start_threshold);
    // The ramps stop at 95 %, so for a target of 100 their samples stay at or below 95 and cannot
    // rival the peak.
    ramp(0, 0.95 * target, 1.2);
    emit(target);  // the peak, exact
    ramp(0.95 * target, 0, 0.5);
    hold(0, 0.9);  // released for more than half a second
    if (judged(nominal, target, -1, deviation, deviation_repeats)) return;
  }
}

// Each try takes a new deviation along with a new rise time, even when only the timing was
// refused; such a try is not noted in performed_.
void simulated_operator::click(double nominal, double start_threshold, double min_time, double max_time,
                               bool repeat_timing, double trigger_factor) {
  for (;;) {
    bool deviation_repeats, rise_repeats;
    const double deviation = take_deviation(deviation_repeats);
    const double rise = take_rise_time(rise_repeats);
    const double target = target_of(nominal, deviation, start_threshold);
    // Up to 80 % in 0.6 s; the 80 % sample itself exact, so that the rise
    // time the sequencer measures starts there.
    const int n80 = int(std::lround(0.6 * RATE));
    for (int i = 1; i < n80; ++i) emit(noisy(0.8 * target * i / n80, 0.8 * target));
    emit(0.8 * target);
    // From 80 % to the click in the chosen time, the click sample exact.
    const int n = std::max(1, int(std::lround(rise * RATE)));
    // A rise of 1 s gives n = 900: 899 noisy samples, then the exact click 900 records after the
    // 80 % sample.
    for (int i = 1; i < n; ++i) emit(noisy(0.8 * target + 0.2 * target * i / n, target));
    emit(target);
    // The trigger: the torque drops below the trigger factor of the peak.
    emit(target * trigger_factor * 0.8);
    // Falls on from the sample just sent: a target of 100 and a trigger factor of 0.9 put it at
    // 72.
    ramp(target * trigger_factor * 0.8, 0, 0.2);
    hold(0, 0.9);
    // A fast click is refused only when the step repeats its timing, a slow one in either case.
    const bool too_fast = repeat_timing && rise < min_time;
    const bool too_slow = rise > max_time;
    if (too_fast || too_slow) {
      if (rise_repeats)
        throw simulation_refused("the rise time " + number_text(rise) + " s lies outside the " + number_text(min_time) +
                                 " s to " + number_text(max_time) +
                                 " s a click may take: the click would be measured again forever");
      hold(0, 3.2);  // the repeat message stands for three seconds
      continue;
    }
    if (judged(nominal, target, rise, deviation, deviation_repeats)) return;
  }
}

// The peak routine takes whatever the earlier tests leave over. Every step except a zeroing one
// must carry a nominal value, as it is dereferenced unchecked.
void simulated_operator::perform(const std::vector<step*>& plan) {
  hold(0, 0.2);
  for (const step* s : plan) {
    const step_description d = s->describe();
    if (d.is_zeroing())
      tare_with_confirmation();
    else if (d.is_preload())
      preload(*d.nominal);
    else if (d.is_click())
      click(*d.nominal, d.start_threshold, d.min_time, d.max_time, d.repeat_timing, d.peak_level);
    else
      peak(*d.nominal, d.start_threshold);
  }
  // Time for the last step to finish and the run to complete.
  hold(0, 1.0);
}
