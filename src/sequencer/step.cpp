/*
 * Feeds torque samples through the state machines of a calibration plan's steps: zeroing, preload,
 * peak and click. Each call of inout takes one sample, stores it with its time through
 * step::inout, lets the current int_step state judge it and returns a command for the caller. At
 * most one state change happens per sample, and the last one sets finished. Measuring steps put a
 * gate before the recording, so their samples, times and extremes begin only once an earlier load
 * has gone. Instructions are derived from int_step, so they follow the machine without a state of
 * their own.
 */
#include "step.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "clock.h"
#include "i18n.h"
#include "number_text.h"
#include "program_log.h"

namespace {

// +1 when the nominal value is positive, -1 otherwise.
double direction_of(double nominal) { return nominal > 0 ? 1.0 : -1.0; }

// The torque has reached a threshold in its direction (>=, <= mirrored).
bool reached(double torque, double threshold) {
  // A threshold of 0 has no direction, so it counts as neither reached nor fallen below. With a
  // threshold of -20, a torque of -20 or -25 has reached it and +25 has not.
  return (threshold > 0 && torque >= threshold) || (threshold < 0 && torque <= threshold);
}

// The torque has fallen below a threshold in its direction (strict).
bool fallen_below(double torque, double threshold) {
  // A torque exactly on the threshold has not fallen below it, so the two tests never hold
  // together. A push the other way does count as below: -5 is below a threshold of 20.
  return (threshold > 0 && torque < threshold) || (threshold < 0 && torque > threshold);
}

// Formats the two values into a translated message of at most 99 characters.
std::string format_two(const char* msgid, double a, double b) {
  char buf[100];
  // Both values are passed as double, so the message and its translations need two floating-point
  // conversions in the order a, b. Longer text is cut to fit the buffer.
  std::snprintf(buf, sizeof buf, translated_format(msgid), a, b);
  return buf;
}

}  // namespace

// --------------------------------------------------------------------- step

step::step() : clock(&default_clock()) {}
step::~step() = default;

const std::string& step::translated(const char* msgid) {
  // Compares the pointers, not the characters, which suits the string literals the steps pass.
  // Equal text at another address would only add a second entry.
  for (const auto& [id, text] : translations)
    if (id == msgid) return text;
  // The text is kept as first looked up for the life of the step. Adding an entry can move the
  // earlier ones, so a returned reference should be copied before the next call, as the callers do
  // by returning a std::string.
  translations.emplace_back(msgid, _(msgid));
  return translations.back().second;
}

out_cmd step::inout(double torque, bool) {
  v_torque.push_back(torque);
  timeval t = clock->now();
  // The first stored sample sets the zero of the time axis, so v_time starts at 0 and every wait
  // in the state machines counts from there. After the samples are cleared, the next one sets a
  // new zero.
  if (v_time.empty()) t1 = t;
  v_time.push_back(seconds_between(t1, t));
  note_extremes();
  return NO_CMD;
}

// The extremes follow the samples as they come, so that the live peak of a
// long load costs nothing per cycle.
void step::note_extremes() {
  const std::size_t n = v_torque.size();
  const double torque = v_torque.back();
  // Clearing the samples leaves extremes_cover at its old count, so a first sample always starts
  // the extremes afresh. Without the n == 1 test a fresh step would compare with the initial 0,
  // and a first sample of -5 would give a maximum of 0. A count that does not match means the
  // samples were changed elsewhere, and all are scanned again.
  if (n == 1 || extremes_cover != n - 1) {
    running_max = running_min = v_torque[0];
    for (double v : v_torque) {
      running_max = v > running_max ? v : running_max;
      running_min = v < running_min ? v : running_min;
    }
  } else {
    running_max = torque > running_max ? torque : running_max;
    running_min = torque < running_min ? torque : running_min;
  }
  extremes_cover = n;
}

void step::release_samples() {
  samples_released = true;
  // Swapping with an empty vector gives the memory back, whereas clear() would keep the capacity.
  // From here on max_torque and min_torque return 0, so a value still needed must be saved first.
  std::vector<double>().swap(v_torque);
  std::vector<double>().swap(v_time);
}

double step::max_torque() const {
  if (v_torque.empty()) return 0;
  // The running value is valid only while it covers exactly the stored samples; otherwise the scan
  // below finds the maximum.
  if (extremes_cover == v_torque.size()) return running_max;
  double m = v_torque[0];
  for (double v : v_torque) m = v > m ? v : m;
  return m;
}

double step::min_torque() const {
  if (v_torque.empty()) return 0;
  if (extremes_cover == v_torque.size()) return running_min;
  double m = v_torque[0];
  for (double v : v_torque) m = v < m ? v : m;
  return m;
}

double step::max_abs_torque() const {
  double hi = max_torque(), lo = min_torque();
  // The result keeps its sign: extremes of -80 and 50 give -80. On equal magnitudes the maximum is
  // returned.
  return std::fabs(lo) > std::fabs(hi) ? lo : hi;
}

double step::last_interval() const {
  const std::size_t n = v_time.size();
  return n < 2 ? 0.0 : v_time[n - 1] - v_time[n - 2];
}

// ------------------------------------------------------------- preload steps

preload_step::preload_step(double nominal_, double stop_threshold_factor)
    : nominal(nominal_), stop_thres(nominal_ * stop_threshold_factor) {}
preload_step::~preload_step() = default;

out_cmd preload_step::preload_inout(double torque, bool confirmation, double fraction) {
  step::inout(torque, confirmation);
  if (int_step == PRELOAD_LOADING) {
    // The sample that reaches the load only changes the state; the release is looked for from the
    // next sample on. With a nominal value of 100 and a fraction of 0.8 the load counts from 80.
    if (reached(torque, fraction * nominal)) int_step = PRELOAD_RELEASING;
  } else if (int_step == PRELOAD_RELEASING) {
    if (fallen_below(torque, stop_thres)) {
      int_step = PRELOAD_DONE;
      finished = true;
    }
  }
  return NO_CMD;
}

out_cmd preload_step::inout(double torque, bool confirmation) { return preload_inout(torque, confirmation, 1.0); }

preload_torque_tester_step::preload_torque_tester_step(double nominal, double stop_threshold_factor)
    : preload_step(nominal, stop_threshold_factor) {
  trace("c'tor preload_torque_tester_step nominal=%s stop_threshold_factor=%s\n", number_text(nominal).c_str(),
        number_text(stop_threshold_factor).c_str());
}
preload_torque_tester_step::~preload_torque_tester_step() = default;

std::string preload_torque_tester_step::instruction() {
  switch (int_step) {
    case PRELOAD_LOADING: return translated(N_("+Messgerät mit Nominalwert vorbelasten"));
    case PRELOAD_RELEASING: return translated(N_("Messgerät entlasten"));
    default: return "";
  }
}

std::string preload_torque_tester_step::description() { return translated(N_("Vorbereitung des Messgeräts")); }

step_description preload_torque_tester_step::describe() const {
  step_description d{step_kind::preload_torque_tester, nominal};
  d.stop_threshold = stop_thres;
  return d;
}

preload_test_object_step::preload_test_object_step(double nominal, double stop_threshold_factor)
    : preload_step(nominal, stop_threshold_factor) {
  trace("c'tor preload_test_object_step nominal=%s stop_threshold_factor=%s\n", number_text(nominal).c_str(),
        number_text(stop_threshold_factor).c_str());
}
preload_test_object_step::~preload_test_object_step() = default;

out_cmd preload_test_object_step::inout(double torque, bool confirmation) {
  // The tool's preload is accepted at 80 % of the nominal value, while the base class asks for all
  // of it. The release threshold is the same for both.
  return preload_inout(torque, confirmation, 0.8);
}

std::string preload_test_object_step::instruction() {
  switch (int_step) {
    case PRELOAD_LOADING: return translated(N_("+Drehmoment-Schraubwerkzeug mit Nominalwert vorbelasten"));
    case PRELOAD_RELEASING: return translated(N_("Drehmoment-Schraubwerkzeug entlasten"));
    default: return "";
  }
}

std::string preload_test_object_step::description() { return translated(N_("Vorbereitung des Drehmoment-Schraubwerkzeugs")); }

step_description preload_test_object_step::describe() const {
  step_description d{step_kind::preload_test_object, nominal};
  d.stop_threshold = stop_thres;
  return d;
}

// ---------------------------------------------------------------- tare steps

tare_torque_tester_step::tare_torque_tester_step() { trace("c'tor tare_torque_tester_step\n"); }
tare_torque_tester_step::~tare_torque_tester_step() = default;

// Both zeroing steps: wait more than five seconds, then wait for the
// operator's confirmation, then finish on the next sample.
out_cmd step::tare_states(bool confirmation, out_cmd while_unconfirmed, out_cmd on_confirmation) {
  switch (int_step) {
    case TARE_SETTLING:
      // A confirmation given while settling has no effect here. The sample that ends the wait
      // still returns NO_CMD; the next one is the first to look at the confirmation.
      if (last_time() > 5.0) int_step = TARE_AWAITING_CONFIRMATION;
      return NO_CMD;
    case TARE_AWAITING_CONFIRMATION:
      if (!confirmation) return while_unconfirmed;
      int_step = TARE_ZEROED;
      return on_confirmation;
    // Finishing one sample later lets the caller receive on_confirmation while the step is still
    // unfinished.
    case TARE_ZEROED:
      int_step = TARE_DONE;
      finished = true;
      return NO_CMD;
    default:
      return NO_CMD;
  }
}

out_cmd tare_torque_tester_step::inout(double torque, bool confirmation) {
  step::inout(torque, confirmation);
  // Asks for the tare on every sample until confirmed, the confirming one included.
  return tare_states(confirmation, CMD_TARA, CMD_TARA);
}

std::string tare_torque_tester_step::instruction() {
  switch (int_step) {
    case TARE_SETTLING: return translated(N_("Drehmoment-Schraubwerkzeug entfernen und Messgerät für Tara nicht bewegen"));
    case TARE_AWAITING_CONFIRMATION: return translated(N_("Messgerät nicht bewegen, Tara läuft"));
    default: return "";
  }
}

std::string tare_torque_tester_step::description() { return translated(N_("Nullstellung des Messgeräts")); }

step_description tare_torque_tester_step::describe() const { return {step_kind::tare_torque_tester, std::nullopt}; }

tare_test_object_step::tare_test_object_step() { trace("c'tor tare_test_object_step\n"); }
tare_test_object_step::~tare_test_object_step() = default;

out_cmd tare_test_object_step::inout(double torque, bool confirmation) {
  step::inout(torque, confirmation);
  // Nothing is requested while waiting; the confirming sample alone returns RESET_CONFIRMATION.
  return tare_states(confirmation, NO_CMD, RESET_CONFIRMATION);
}

std::string tare_test_object_step::instruction() {
  switch (int_step) {
    case TARE_SETTLING: return translated(N_("Drehmoment-Schraubwerkzeug aus dem Messgerät entnehmen und 5s warten"));
    case TARE_AWAITING_CONFIRMATION:
      return translated(N_("Drehmoment-Schraubwerkzeug tarieren, wieder in das Messgerät einsetzen und die "
                           "Schaltfläche 'Bestätigung' drücken"));
    default: return "";
  }
}

std::string tare_test_object_step::description() { return translated(N_("Nullstellung des Drehmoment-Schraubwerkzeugs")); }

step_description tare_test_object_step::describe() const { return {step_kind::tare_test_object, std::nullopt}; }

// ----------------------------------------------------------- measuring steps

meas_step::meas_step(double nominal_, double start_peak_torque_factor)
    : nominal(nominal_), start_peak_torque(nominal_ * start_peak_torque_factor) {}
meas_step::~meas_step() = default;

// The peak and click steps call record_when_armed themselves, because they must leave their state
// machine alone when a sample was dropped.
out_cmd meas_step::inout(double torque, bool confirmation) {
  record_when_armed(torque, confirmation);
  return NO_CMD;
}

// A step that begins on the tail of the previous load (a preload released
// slowly, a tool still held) would take that tail for its own load: its
// fall for a click, its height for a peak. So the step first waits for the
// torque to be below its start threshold; what came before is no part of it.
bool meas_step::record_when_armed(double torque, bool confirmation) {
  if (!armed) {
    // With a start threshold of 20, samples of 35 and 20 are dropped, and 19 arms the step and
    // becomes its first sample at time 0. Once armed, the step records every sample whatever its
    // height, until disarm().
    if (!fallen_below(torque, start_peak_torque)) {
      held_load_seen = true;
      return false;
    }
    armed = true;
    held_load_seen = false;
  }
  step::inout(torque, confirmation);
  return true;
}

double meas_step::peak_in_direction() const { return nominal > 0 ? max_torque() : min_torque(); }

void meas_step::disarm() {
  armed = false;
  held_load_seen = false;
}

void meas_step::reset() {
  // Makes a peak step read its peak from the live samples again instead of from the value kept at
  // release.
  samples_released = false;
  int_step = PEAK_WAITING;  // the first state of every measurement
  finished = false;
  v_torque.clear();
  v_time.clear();
  disarm();
}

peak_meas_step::peak_meas_step(double nominal, double start_peak_torque_factor, double stop_peak_torque_factor)
    : meas_step(nominal, start_peak_torque_factor), stop_peak_torque(nominal * stop_peak_torque_factor) {
  trace("c'tor peak_meas_step nominal=%s start_peak_torque_factor=%s stop_peak_torque=%s\n",
        number_text(nominal).c_str(), number_text(start_peak_torque_factor).c_str(),
        number_text(stop_peak_torque).c_str());
}
peak_meas_step::~peak_meas_step() = default;

out_cmd peak_meas_step::inout(double torque, bool confirmation) {
  if (!record_when_armed(torque, confirmation)) return NO_CMD;
  switch (int_step) {
    case PEAK_WAITING:
      if (reached(torque, start_peak_torque)) int_step = PEAK_LOADED;
      break;
    case PEAK_LOADED:
      if (fallen_below(torque, stop_peak_torque)) {
        // The limit is the stop threshold, not the start threshold, so the load may sag between
        // the two without ending the measurement. A torque that rises again after this does not
        // lead back to PEAK_LOADED.
        int_step = PEAK_RELEASED;
        delay_start = last_time();
      }
      break;
    case PEAK_RELEASED:
      // The half second after the release stays part of the step, so a late
      // maximum still counts.
      if (last_time() - delay_start > 0.5) {
        int_step = PEAK_DONE;
        finished = true;
      }
      break;
    default:
      break;
  }
  return NO_CMD;
}

std::string peak_meas_step::instruction() {
  // This comes before the states because a step that is not armed is still in its waiting state
  // and would otherwise ask for a load while the old one is still on.
  if (waits_for_release()) return translated(N_("Drehmoment-Schraubwerkzeug entlasten"));
  switch (int_step) {
    case PEAK_WAITING: return translated(N_("+Drehmoment-Schraubwerkzeug mit Nominalwert belasten"));
    case PEAK_LOADED: return translated(N_("Drehmoment-Schraubwerkzeug mit Nominalwert belasten und anschließend entlasten"));
    default: return "";
  }
}

std::string peak_meas_step::description() { return translated(N_("Peakmessung Typ I")); }

step_description peak_meas_step::describe() const {
  step_description d{step_kind::peak, nominal};
  d.start_threshold = start_peak_torque;
  d.stop_threshold = stop_peak_torque;
  return d;
}

double peak_meas_step::get_peak_torque() { return samples_released ? kept_peak : peak_in_direction(); }

void peak_meas_step::release_samples() {
  // The peak must be read before the samples go, since it is 0 without them.
  kept_peak = peak_in_direction();
  step::release_samples();
}

peak_click_step::peak_click_step(double nominal, double min_time_, double max_time_, bool repeat_timing_,
                                 double start_peak_torque_factor, double peak_trigger2_factor_)
    : meas_step(nominal, start_peak_torque_factor),
      peak_trigger2_factor(peak_trigger2_factor_),
      min_time(min_time_),
      max_time(max_time_),
      repeat_timing(repeat_timing_) {
  trace("c'tor peak_click_step nominal=%s min_time=%s max_time=%s repeat_timing=%d start_peak_torque_factor=%s "
        "peak_trigger2_factor=%s\n",
        number_text(nominal).c_str(), number_text(min_time).c_str(), number_text(max_time).c_str(), repeat_timing,
        number_text(start_peak_torque_factor).c_str(), number_text(peak_trigger2_factor).c_str());
}
peak_click_step::~peak_click_step() = default;

// Measures the time from the first sample at 80 % of the peak to the first sample at the peak.
// Multiplying by s turns negative curves upright. For a peak of 100 with samples 50, 85 and 100 at
// 0.1, 0.2 and 0.3 s, the times are 0.2 and 0.3 and the rise time is 0.1 s. The second search goes
// on from where the first stopped, so the result is never negative while the times ascend.
void peak_click_step::evaluate_rise_time() {
  const double s = direction_of(nominal);
  const std::size_t n = v_torque.size();
  // Both searches stop at the trigger sample at the latest; the clamp keeps
  // them inside the samples whatever the curve.
  std::size_t k = 0;
  while (k < n && s * v_torque[k] < 0.8 * s * first_peak) ++k;
  if (k >= n) k = n - 1;
  torque_80_time = v_time[k];
  while (k < n && s * first_peak > s * v_torque[k]) ++k;
  if (k >= n) k = n - 1;
  first_peak_time = v_time[k];
  rise_time = first_peak_time - torque_80_time;
  // A fast rise is rejected only with repeat_timing, a slow one regardless of it. An infinite
  // max_time never rejects. If neither applies, the state stays CLICK_TRIGGERED and the step waits
  // for the release.
  if (repeat_timing && min_time > rise_time) int_step = CLICK_TOO_FAST;
  if (rise_time > max_time) int_step = CLICK_TOO_SLOW;
}

// Leaves finished and samples_released alone, because a rejected click has not finished yet. A
// full reset() clears those as well.
void peak_click_step::restart() {
  wait_t = 0;
  first_peak = 0;
  peak_trigger2_threshold = 0;
  torque_80_time = 0;
  first_peak_time = 0;
  rise_time = 0;
  rise_time_evaluated = false;
  int_step = CLICK_WAITING;
  v_torque.clear();
  v_time.clear();
  // The tool may still be loaded when the repeat message ends, so the load must first drop below
  // the start threshold again.
  disarm();
}

out_cmd peak_click_step::inout(double torque, bool confirmation) {
  if (!record_when_armed(torque, confirmation)) return NO_CMD;
  const bool positive = nominal > 0;
  switch (int_step) {
    case CLICK_WAITING:
      if (reached(torque, start_peak_torque)) int_step = CLICK_RISING;
      break;
    case CLICK_RISING: {
      // The threshold only moves further in the direction of the nominal value. With a factor of
      // 0.9, a maximum of 100 sets it to 90, a dip to 95 leaves it there, and 89 triggers the
      // click.
      const double candidate = peak_trigger2_factor * torque;
      if ((positive && candidate > peak_trigger2_threshold) || (!positive && candidate < peak_trigger2_threshold))
        peak_trigger2_threshold = candidate;
      // The trigger: the first sample below factor x the running maximum.
      if ((positive && torque < peak_trigger2_threshold) || (!positive && torque > peak_trigger2_threshold)) {
        // The peak is fixed at the trigger, so a higher torque during the release does not change
        // the measured value.
        first_peak = peak_in_direction();
        int_step = CLICK_TRIGGERED;
      }
      break;
    }
    case CLICK_TRIGGERED:
      if (!rise_time_evaluated) {
        // Once per trigger: both times may well be 0 when the whole rise
        // arrived with the step's first batch.
        rise_time_evaluated = true;
        evaluate_rise_time();
      } else {
        // For a click at 100, the torque must stay below 10 for more than 0.5 s without a break;
        // one sample at 10 or above starts the wait again.
        const double stop_thres = 0.1 * first_peak;
        if ((positive && torque < stop_thres) || (!positive && torque > stop_thres))
          wait_t += last_interval();
        else
          wait_t = 0;
        if (wait_t > 0.5) {
          int_step = CLICK_DONE;
          finished = true;
        }
      }
      break;
    case CLICK_TOO_FAST:
    case CLICK_TOO_SLOW:
      // The repeat message stands for 3 s; the torque is not looked at.
      wait_t += last_interval();
      // wait_t also times the release, but a rejected click never got that far, so the count
      // begins at 0.
      if (wait_t > 3.0) restart();
      break;
    default:
      break;
  }
  return NO_CMD;
}

std::string peak_click_step::instruction() {
  if (waits_for_release()) return translated(N_("Drehmoment-Schraubwerkzeug entlasten"));
  switch (int_step) {
    case CLICK_WAITING:
    case CLICK_RISING: return translated(N_("+Drehmoment-Schraubwerkzeug belasten bis es auslöst"));
    case CLICK_TRIGGERED: return translated(N_("Drehmoment-Schraubwerkzeug entlasten"));
    // Formatted on each call rather than kept by translated(), because the rise time differs from
    // one attempt to the next.
    case CLICK_TOO_FAST: return format_two(N_("*Drehmomentanstieg war zu schnell (%.2fs < %.2fs). Wiederholung"), rise_time, min_time);
    case CLICK_TOO_SLOW: return format_two(N_("*Drehmomentanstieg war zu langsam (%.2fs > %.2fs). Wiederholung"), rise_time, max_time);
    default: return "";
  }
}

std::string peak_click_step::description() { return translated(N_("Peakmessung Typ II")); }

step_description peak_click_step::describe() const {
  step_description d{step_kind::click, nominal};
  d.start_threshold = start_peak_torque;
  d.min_time = min_time;
  d.max_time = max_time;
  d.repeat_timing = repeat_timing;
  d.peak_level = peak_trigger2_factor;
  d.repeating = int_step == CLICK_TOO_FAST || int_step == CLICK_TOO_SLOW;
  return d;
}

// Held in a field of its own, so it outlives release_samples(). It is 0 until a click has
// triggered, and again after a restart.
double peak_click_step::get_peak_torque() { return first_peak; }

void peak_click_step::reset() {
  // The base class clears finished and samples_released; restart() then clears the click's own
  // values, which the base does not know.
  meas_step::reset();
  restart();
}
