// The controller's run cycle: torque intake, step feeding, tare, recording
// of measured values and display refresh.
#include "wzk.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <algorithm>
#include <chrono>
#include <future>
#include <cstdio>
#include <stdexcept>

#include "i18n.h"
#include "number_text.h"
#include "program_log.h"
#include "wzk_device.h"

namespace {
const int COLOR_WHITE = 255;
const int COLOR_RED = 88;
}  // namespace

wzk::wzk(cb_display_double* cb_ind, cb_display_double* cb_nom, cb_display_double* cb_pt, cb_display_string* cb_i,
         cb_display_string_double* cb_s, cb_display_string* cb_r, std::string database_fn, double start_peak,
         double stop_peak, measurement_view* mt, const wzk_clock& clock_, own_connection connection)
    : start_peak_torque_factor(start_peak),
      stop_peak_torque_factor(stop_peak),
      m_table(mt),
      cb_indicated_torque(cb_ind),
      cb_nominal_torque(cb_nom),
      cb_peak_torque(cb_pt),
      cb_instruction(cb_i),
      cb_step(cb_s),
      cb_result(cb_r),
      clock(clock_) {
  this->database_fn = database_fn;
  measurement_input = std::make_unique<simulation_input>(clock, meas.tt);
  print_indicated_torque(0);
  print_nominal_torque(0);
  print_peak_torque(0);
  print_instruction("");
  print_step("idle", 0);
  print_result("");
  if (connection == own_connection::open) open_database(database_fn);
}

wzk::~wzk() {
  trace("wzk d'Tor\n");
  // Nothing may escape a destructor; a failing stop of the device is reported.
  try {
    // A record being saved is saved before the connection goes.
    if (record_save.valid()) record_save.wait();
    // A completion in progress finishes first: the run it stores is not given up.
    if (job) {
      wait_for_completion();
      take_finished_completion();
    }
    if (sequencer_is_running) stop_sequencer();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ERROR: %s\n", e.what());
  }
  close_raw_log();
  steps.clear();
  disconnect_measurement_input();
  disconnect_WZK();
  close_database();
}

// ------------------------------------------------------------ torque source

void wzk::connect_measurement_input(std::string fn) {
  if (measurement_input->is_open())
    std::fprintf(stderr, "ERROR: measurement_input already connected\n");
  else
    measurement_input->open(fn);
  if (torque_tester_on_connect) load_torque_tester();
}

void wzk::disconnect_measurement_input() { measurement_input->close(); }

const std::string& wzk::get_input_error() const { return measurement_input->error(); }

torque_source* wzk::connected_source() {
  if (device_source) return device_source.get();
  if (measurement_input->is_open()) return measurement_input.get();
  return nullptr;
}

std::string wzk::get_time_for_filename() { return format_localtime("%Y-%m-%d_%H_%M_%S"); }

// --------------------------------------------------------------- run cycle

void wzk::add_step(step* s) {
  std::unique_ptr<step> owned(s);
  owned->set_clock(&clock);
  steps.push_back(std::move(owned));
}

std::vector<step*> wzk::get_steps() const {
  std::vector<step*> plan;
  plan.reserve(steps.size());
  for (const auto& s : steps) plan.push_back(s.get());
  return plan;
}

out_cmd wzk::sequencer_inout(double torque, bool confirmation_) {
  out_cmd cmd = steps[current_step]->inout(torque, confirmation_);
  if (cmd == RESET_CONFIRMATION) confirmation = false;
  return cmd;
}

bool wzk::run() {
  if (job) return !take_finished_completion();
  if (current_step >= steps.size() && sequencer_is_running) {
    complete_run();
    return job != nullptr;
  }
  if (!sequencer_is_running) return false;

  out_cmd cmd = NO_CMD;
  torque_source* source = connected_source();
  step* s = steps[current_step].get();
  if (tare.valid()) {
    // The torque tester zeroes on the worker; no sample is taken meanwhile.
    if (tare.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return true;
    tare.get();  // throws the torque tester's error
    s->inout(0.0, true);
  } else {
    if (source)
      cmd = intake_from(*source);
    else
      std::fprintf(stderr, "ERROR: No source for torque measurements specified\n");
    // The step asked for a zero: a source that can be zeroed is, and the step
    // is told so with a confirmed sample of 0 Nm (not logged). The torque
    // tester's exchanges may wait for its replies: in the window they run
    // on a worker thread and the cycle that finds them done goes on.
    if (cmd == CMD_TARA && source) {
      if (complete_in_background && source == device_source.get()) {
        tare = std::async(std::launch::async, [source] { source->tare(); });
        return true;
      }
      if (source->tare()) s->inout(0.0, true);
    }
  }
  if (const std::optional<double> nominal = s->nominal_value()) print_nominal_torque(*nominal);
  if (meas_step* ms = s->measuring_step()) {
    print_peak_torque(ms->get_peak_torque());
    if (ms->is_finished()) record_measured_value(ms);
  }
  print_instruction(s->instruction());
  print_step(s->description(), double(current_step) / double(steps.size()));
  if (s->is_finished()) {
    // Memory follows the current step only: a finished step's samples are not needed again.
    s->release_samples();
    ++current_step;
    lost_in_attempt = 0;
    // A press during the finished step (a zeroing of the torque tester, a
    // measurement) was no answer to the next one.
    confirmation = false;
  }
  // The input ended in this cycle: a run whose last step has finished is
  // completed in the next cycle, whatever followed; any other run stops.
  if (input_ended && current_step < steps.size()) stop_sequencer();
  return sequencer_is_running;
}

out_cmd wzk::intake_from(torque_source& source) {
  intake.clear();
  const bool going_on = source.take_samples(intake);
  // Samples lost before these belong to the step that was taking them.
  if (const long lost = source.take_lost_samples()) note_lost_samples(lost);
  out_cmd cmd = NO_CMD;
  for (const torque_sample& sample : intake) {
    // A live sample takes the confirmation as it stands now (a step may
    // just have consumed it); a recorded one carries its own.
    const bool flag = sample.confirmation.value_or(confirmation);
    log_sample(sample.torque, flag);
    cmd = sequencer_inout(sample.torque, flag);
  }
  if (!going_on) {
    // The run is stopped at the end of this cycle, unless its last step has
    // finished by then: a finished run is completed.
    input_ended = true;
    print_indicated_torque(0);
  } else if (!intake.empty()) {
    print_indicated_torque(intake.back().torque);
  }
  return cmd;
}

void wzk::log_sample(double torque, bool flag) {
  if (!measurement_output) return;
  if (std::fprintf(measurement_output, "%s\t%d\n", number_text(torque).c_str(), flag ? 1 : 0) < 0) note_raw_log_failure();
}

void wzk::note_raw_log_failure() {
  if (raw_log_error.empty())
    raw_log_error = "the raw log " + meas.raw_data_filename + " could not be written completely: " + std::strerror(errno);
}

void wzk::note_run_stopped_in_raw_log() {
  if (!measurement_output) return;
  if (std::fprintf(measurement_output, "# run stopped before it was complete at %s\n", get_localtime().c_str()) < 0)
    note_raw_log_failure();
}

void wzk::close_raw_log() {
  if (!measurement_output) return;
  // Closing writes what is still buffered.
  const bool written = !std::ferror(measurement_output);
  const bool closed = std::fclose(measurement_output) == 0;
  measurement_output = nullptr;
  if (!written || !closed) note_raw_log_failure();
}

void wzk::record_measured_value(meas_step* s) {
  const double rise_time = s->measured_rise_time().value_or(-1);
  auto item = std::make_unique<measurement_item>(get_localtime(), s->get_nominal_value(), s->get_peak_torque(),
                                                 rise_time);

  double accuracy = meas.to.accuracy;
  if (accuracy == 0) accuracy = meas.to.get_accuracy_from_DIN();
  const bool in = item->is_in(accuracy);
  trace("wzk::run:%d accuracy=%s peak_torque=%s is_in=%d\n", 346, number_text(accuracy).c_str(),
        number_text(s->get_peak_torque()).c_str(), in);

  // Tools judged on the mean of their series are never marked per value.
  const bool use_mean_as_nominal_value = meas.to.has_no_scale() && !meas.to.has_fixed_trigger();
  const int cell_color = (!use_mean_as_nominal_value && !in) ? COLOR_RED : COLOR_WHITE;
  // A value taken while samples were lost may have missed its peak: it is measured again.
  const bool samples_lost = lost_in_attempt > 0;
  if (samples_lost) {
    std::fprintf(stderr, "ERROR: step %u lost %ld samples of the torque tester; its value %s Nm is measured again\n",
                 current_step + 1, lost_in_attempt, number_text(s->get_peak_torque()).c_str());
    ++steps_measured_again_for_lost_samples;
    lost_in_attempt = 0;
  }
  const bool overwrite_measurement = (!in && report_style == ISO6789_LIKE_REPORT_WITH_REPEATS) || samples_lost;
  if (m_table) m_table->add_measurement(s->get_peak_torque(), overwrite_measurement, cell_color);
  if (overwrite_measurement)
    s->reset();  // the item is discarded
  else
    meas.add_measurement_item(std::move(item));
}

// ------------------------------------------------------------ displays

void wzk::print_indicated_torque(double v) {
  if (cb_indicated_torque) cb_indicated_torque(v);
}
void wzk::print_nominal_torque(double v) {
  if (cb_nominal_torque) cb_nominal_torque(v);
}
void wzk::print_peak_torque(double v) {
  if (cb_peak_torque) cb_peak_torque(v);
}
void wzk::print_instruction(std::string s) {
  if (cb_instruction) cb_instruction(s);
}
void wzk::print_step(std::string s, double progress) {
  if (cb_step) cb_step(s, progress);
}
void wzk::print_result(std::string s) {
  if (cb_result) cb_result(s);
}
