#include "run_curves.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "clock.h"
#include "layout.h"
#include "number_text.h"
#include "run_driver.h"
#include "wzk.h"

namespace {

// The samples of a raw torque log, read as the sequencer reads a simulation
// input: header and blank lines skipped, reading stops at a malformed record.
std::vector<double> read_samples(const std::string& path) {
  std::FILE* in = std::fopen(path.c_str(), "r");
  if (!in) throw std::runtime_error("cannot read the raw torque log " + path + ": " + std::strerror(errno));
  std::vector<double> torque;
  char* line = nullptr;
  std::size_t capacity = 0;
  while (getline(&line, &capacity, in) >= 0) {
    const char* first = line + std::strspn(line, " \t\r");
    if (*first == '\0' || *first == '\n' || *first == '#') continue;
    char* end = nullptr;
    const double t = c_strtod(line, &end);  // the log is written with a decimal point, whatever the locale
    if (end == line || !std::isfinite(t)) break;
    torque.push_back(t);
  }
  std::free(line);
  std::fclose(in);
  return torque;
}

// What the controller shows in its measurement table is where a replay sees
// each value taken, and whether it is measured again.
struct value_event {
  std::size_t step;
  bool measured_again;
};

class value_recorder : public measurement_view {
public:
  explicit value_recorder(const wzk*& station) : station_(station) {}
  std::vector<value_event> events;
  void clear() override {}
  void add_nominal_value(double) override {}
  void set_rows_cols(int, int) override {}
  void add_measurement(double, bool overwrite, int) override {
    events.push_back({station_->get_current_step(), overwrite});
  }

private:
  const wzk*& station_;
};

e_report_style style_of(const measurement& m) {
  e_report_style style;
  if (report_style_of_norm(m.norm, style)) return style;
  throw std::runtime_error("run " + std::to_string(m.id) + " has the unknown procedure \"" + m.norm + "\"");
}

// Whether the run measured a click again when it rose too fast: it did
// unless it stored a click faster than the time window allows.
bool repeated_fast_clicks(const measurement& m) {
  if (!m.to.is_type(2)) return true;
  for (const auto& item : m.measurement_items)
    if (item->rise_time >= 0 && item->rise_time < m.to.rise_time_window_at(item->nominal_value).min_t) return false;
  return true;
}

std::string torque_text(const measurement& m, double v) { return FloatToStr(v, "Nm", m.tt.digits()); }

// The raw log holds torques with six significant digits.
bool same_torque(double a, double b) { return std::fabs(a - b) <= 1e-5 * std::max(std::fabs(a), std::fabs(b)) + 1e-12; }
// Rise times of runs paced by a real torque tester are processing times; a
// replay reproduces them to within a few cycles.
bool same_rise_time(double a, double b) { return (a < 0 && b < 0) || std::fabs(a - b) <= 0.03; }

curves::step_kind chart_kind(const step_description& d) {
  if (d.is_zeroing()) return curves::step_kind::tare;
  if (d.is_preload()) return curves::step_kind::preload;
  return curves::step_kind::measurement;
}

struct replay_outcome {
  curves::run_curves curves;
  std::string input_error;
  std::size_t steps_done = 0, steps_total = 0;
};

// Notes, cycle by cycle, which samples each step and each try at a value took.
class attempt_tracker {
public:
  attempt_tracker(const std::vector<step*>& steps, const value_recorder& recorder)
      : steps_(steps), recorder_(recorder), step_first_(steps.size(), npos) {}

  // After a cycle of step i that took the samples before..consumed-1.
  void after_cycle(std::size_t i, std::size_t before, std::size_t consumed) {
    if (step_first_[i] == npos && consumed > before) {
      step_first_[i] = before;
      attempt_start_ = before;
      rejected_.clear();
      timing_repeat_pending_ = false;
    }
    // A click that rose too fast or too slow is started afresh after its message.
    const step_description d = steps_[i]->describe();
    if (d.is_click()) {
      if (timing_repeat_pending_ && !d.repeating && consumed > before) {
        rejected_.push_back({attempt_start_, before});
        attempt_start_ = before + 1;
      }
      timing_repeat_pending_ = d.repeating;
    }
    for (; events_seen_ < recorder_.events.size(); ++events_seen_) {
      const curves::attempt a{attempt_start_, consumed ? consumed - 1 : 0};
      attempt_start_ = consumed;
      if (recorder_.events[events_seen_].measured_again) {
        rejected_.push_back(a);
      } else {
        accepted_.push_back({a, rejected_});
        accepted_step_.push_back(recorder_.events[events_seen_].step);
        rejected_.clear();
      }
    }
  }

  // The steps and values seen, into c.
  void fill(curves::run_curves& c, const measurement& replayed) const {
    for (std::size_t i = 0; i < steps_.size(); ++i)
      if (step_first_[i] != npos) c.steps.push_back({step_first_[i], chart_kind(steps_[i]->describe())});
    const auto& items = replayed.measurement_items;
    for (std::size_t j = 0; j < items.size() && j < accepted_.size(); ++j) {
      curves::value_curve v;
      v.number = int(j + 1);
      v.nominal = items[j]->nominal_value;
      v.measured = items[j]->indicated_value;
      v.rise_time = items[j]->rise_time;
      v.click = steps_[accepted_step_[j]]->describe().is_click();
      v.accepted = accepted_[j].first;
      v.rejected = accepted_[j].second;
      c.values.push_back(v);
    }
  }

private:
  static constexpr std::size_t npos = std::size_t(-1);
  const std::vector<step*>& steps_;
  const value_recorder& recorder_;
  std::vector<std::size_t> step_first_;
  std::vector<curves::attempt> rejected_;  // of the current step
  std::vector<std::pair<curves::attempt, std::vector<curves::attempt>>> accepted_;  // per value taken
  std::vector<std::size_t> accepted_step_;
  std::size_t attempt_start_ = 0, events_seen_ = 0;
  bool timing_repeat_pending_ = false;
};

// Runs the stored run's plan over its raw log on a private station.
replay_outcome replay_run(const measurement& m, const std::string& log_path, std::size_t sample_count,
                          double start_factor, double stop_factor) {
  replay_outcome out;
  virtual_clock vclock;
  const wzk* observed = nullptr;
  value_recorder recorder(observed);
  wzk station(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, ":memory:", start_factor, stop_factor, &recorder,
              vclock);
  observed = &station;
  torque_tester tt = m.tt;
  tt.id = -1;
  tt.save(station.get_db());
  // The run's tool as it was stored, even one that the station's record
  // checks would refuse today (written by another program, say): the replay
  // must take the same plan as the run did.
  test_object to = m.to;
  to.id = -1;
  to.active = true;
  to.save(station.get_db());
  station.load_test_object(to.id);
  station.connect_measurement_input(log_path);
  const e_report_style style = style_of(m);
  // The replay reads a raw log; it writes none.
  station.set_raw_log(false);
  if (style == QUICK_CHECK_REPORT) {
    if (m.measurement_items.empty()) throw std::runtime_error("quick check run " + std::to_string(m.id) + " has no values");
    station.start_sequencer_quick_check(m.temperature, m.humidity, m.measurement_items.front()->nominal_value);
  } else {
    station.start_sequencer_ISO6789(m.temperature, m.humidity, repeated_fast_clicks(m),
                                    style == ISO6789_LIKE_REPORT_WITH_REPEATS);
  }
  const std::vector<step*>& steps = station.get_steps();
  attempt_tracker tracker(steps, recorder);
  std::size_t consumed = 0, before = 0, step = 0;
  timeval last = vclock.now();
  bool first_cycle = true;
  run_driver_hooks hooks;
  hooks.before_cycle = [&] {
    step = station.get_current_step();
    before = consumed;
  };
  hooks.after_cycle = [&] {
    // The simulation intake reads 900 records per second of the clock; its
    // first cycle only starts the clock.
    const timeval now = vclock.now();
    const std::size_t batch = first_cycle ? 0 : std::size_t(seconds_between(last, now) * 900);
    last = now;
    first_cycle = false;
    consumed = std::min(before + batch, sample_count);
    tracker.after_cycle(step, before, consumed);
  };
  drive_run(station, &vclock, drive_until::measured, hooks);

  out.steps_total = steps.size();
  out.steps_done = std::min<std::size_t>(station.get_current_step(), steps.size());
  out.input_error = station.get_input_error();
  out.curves.samples_replayed = consumed;
  tracker.fill(out.curves, station.get_measurement());
  if (station.is_running()) station.stop_sequencer();
  return out;
}

// Compares the replayed values with the stored ones; fills the notes.
void compare_with_stored(const measurement& m, replay_outcome& r) {
  curves::run_curves& c = r.curves;
  const auto& stored = m.measurement_items;
  if (!r.input_error.empty()) c.mismatches.push_back("Rohdaten / raw log: " + r.input_error);
  if (r.steps_done < r.steps_total)
    c.mismatches.push_back("Das Protokoll endet nach " + std::to_string(r.steps_done) + " von " +
                           std::to_string(r.steps_total) + " Schritten / the log ends after " +
                           std::to_string(r.steps_done) + " of " + std::to_string(r.steps_total) + " steps");
  if (c.values.size() != stored.size())
    c.mismatches.push_back("Die Auswertung ergibt " + std::to_string(c.values.size()) + " Werte, gespeichert sind " +
                           std::to_string(stored.size()) + " / the replay gives " + std::to_string(c.values.size()) +
                           " values, the run stores " + std::to_string(stored.size()));
  for (std::size_t j = 0; j < c.values.size() && j < stored.size(); ++j) {
    curves::value_curve& v = c.values[j];
    const measurement_item& s = *stored[j];
    if (v.nominal == s.nominal_value && same_torque(v.measured, s.indicated_value) && same_rise_time(v.rise_time, s.rise_time))
      continue;
    std::string stored_text = torque_text(m, s.indicated_value);
    std::string replayed_text = torque_text(m, v.measured);
    if (v.nominal != s.nominal_value) {
      stored_text += " (Xa " + torque_text(m, s.nominal_value) + ")";
      replayed_text += " (Xa " + torque_text(m, v.nominal) + ")";
    }
    if (!same_rise_time(v.rise_time, s.rise_time)) {
      char buf[64];
      std::snprintf(buf, sizeof buf, ", %.2f s", s.rise_time);
      stored_text += buf;
      std::snprintf(buf, sizeof buf, ", %.2f s", v.rise_time);
      replayed_text += buf;
    }
    v.mismatch = stored_text;
    c.mismatches.push_back("Wert / value " + std::to_string(j + 1) + ": gespeichert / stored " + stored_text +
                           ", Auswertung / replayed " + replayed_text);
  }
}

}  // namespace

std::string raw_log_of(const measurement& run) {
  if (run.raw_data_filename.empty()) throw std::runtime_error("run " + std::to_string(run.id) + " names no raw torque log");
  char resolved[PATH_MAX];
  if (!realpath(run.raw_data_filename.c_str(), resolved))
    throw std::runtime_error("cannot read the raw torque log " + run.raw_data_filename + " of run " +
                             std::to_string(run.id) + ": " + std::strerror(errno));
  return resolved;
}

peak_factors replay_peak_factors(const std::string& log_path, const peak_factors& fallback) {
  return logged_peak_factors(log_path).value_or(fallback);
}

curves::run_curves replay_run_curves(const measurement& run, const std::string& log_path, double start_factor,
                                     double stop_factor) {
  // Checked before opening: a FIFO without a writer would block the replay.
  struct stat st;
  if (stat(log_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    throw std::runtime_error("the raw torque log " + log_path + " of run " + std::to_string(run.id) +
                             " is not a readable file");
  std::vector<double> samples = read_samples(log_path);
  replay_outcome r = replay_run(run, log_path, samples.size(), start_factor, stop_factor);
  r.curves.run = &run;
  r.curves.torque = std::move(samples);
  r.curves.tolerance = run.to.get_accuracy();
  r.curves.digits = run.tt.digits();
  curves::judge_values(run.to, r.curves.values);
  compare_with_stored(run, r);
  return std::move(r.curves);
}
