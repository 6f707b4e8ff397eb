// The measurement steps of a calibration plan. Each step is a small state
// machine fed one torque sample at a time with the operator's confirmation
// flag; it decides from the torque curve when the operator has done what it
// asks, and supplies its instruction, description and measured values.
// Positive nominal values mean one direction of rotation, negative ones the
// other: every comparison is mirrored so that "above" means further in the
// direction of the nominal value.
#pragma once

#include <optional>
#include <string>
#include <sys/time.h>
#include <utility>
#include <vector>

class wzk_clock;
class meas_step;

enum out_cmd { NO_CMD = 0, CMD_TARA = 1, RESET_CONFIRMATION = 2 };

// The states (`int_step`) of each kind of step.
enum tare_state { TARE_SETTLING = 0, TARE_AWAITING_CONFIRMATION = 1, TARE_ZEROED = 2, TARE_DONE = 3 };
enum preload_state { PRELOAD_LOADING = 0, PRELOAD_RELEASING = 1, PRELOAD_DONE = 2 };
enum peak_state { PEAK_WAITING = 0, PEAK_LOADED = 1, PEAK_RELEASED = 2, PEAK_DONE = 3 };
enum click_state {
  CLICK_WAITING = 0,
  CLICK_RISING = 1,
  CLICK_TRIGGERED = 2,
  CLICK_DONE = 3,
  CLICK_TOO_FAST = 4,  // the repeat message stands, then the click starts afresh
  CLICK_TOO_SLOW = 5,
};

enum class step_kind { tare_torque_tester, tare_test_object, preload_torque_tester, preload_test_object, peak, click };

// What a step is and what it works towards, for those who drive or draw a
// plan without knowing the step classes.
struct step_description {
  step_kind kind;
  std::optional<double> nominal;  // none for the zeroing steps
  double start_threshold = 0;     // Nm a measurement's load must reach
  double stop_threshold = 0;      // Nm a peak's or preload's release must fall below
  double min_time = 0;            // rise-time window of a click, s
  double max_time = 0;            // infinite: no upper limit
  bool repeat_timing = false;     // a click that rose too fast is measured again
  double peak_level = 0;          // a click: the fraction of its maximum the torque falls below
  bool repeating = false;         // a click shows its repeat message and starts afresh

  bool is_zeroing() const { return kind == step_kind::tare_torque_tester || kind == step_kind::tare_test_object; }
  bool is_preload() const {
    return kind == step_kind::preload_torque_tester || kind == step_kind::preload_test_object;
  }
  bool is_click() const { return kind == step_kind::click; }
};

class step {
public:
  int int_step = 0;
  std::vector<double> v_torque;
  std::vector<double> v_time;
  bool finished = false;
  timeval t1{};

  step();
  virtual ~step();
  virtual out_cmd inout(double torque, bool confirmation);
  virtual std::string instruction() = 0;
  virtual std::string description() = 0;
  // The step's kind, targets and thresholds.
  virtual step_description describe() const = 0;

  // The torque the step works towards (a preload, a measured value); none
  // for the zeroing steps.
  virtual std::optional<double> nominal_value() const { return std::nullopt; }
  // The step as a measuring step, whose value the controller records; null
  // for the steps that measure nothing.
  virtual meas_step* measuring_step() { return nullptr; }
  virtual const meas_step* measuring_step() const { return nullptr; }

  bool is_finished() const { return finished; }
  // Frees the samples of a step the sequencer has moved past; what the
  // step measured stays readable.
  virtual void release_samples();
  // The clock that times the samples; the controller sets its own.
  void set_clock(const wzk_clock* c) { clock = c; }

protected:
  double max_torque() const;
  double min_torque() const;
  double max_abs_torque() const;
  // Time of the latest sample.
  double last_time() const { return v_time.empty() ? 0.0 : v_time.back(); }
  // Time between the two latest samples.
  double last_interval() const;
  bool samples_released = false;
  // The state machine of the zeroing steps (see step.cpp).
  out_cmd tare_states(bool confirmation, out_cmd while_unconfirmed, out_cmd on_confirmation);
  // The translation of a message of the step, looked up in the catalogue
  // once a step: the run cycle asks for the step's texts every 10 ms.
  const std::string& translated(const char* msgid);

private:
  const wzk_clock* clock;
  std::vector<std::pair<const char*, std::string>> translations;
  // The largest and smallest of the first extremes_cover samples.
  double running_max = 0;
  double running_min = 0;
  std::size_t extremes_cover = 0;
  void note_extremes();
};

class preload_step : public step {
public:
  double nominal;
  double stop_thres;

  preload_step(double nominal, double stop_threshold_factor);
  ~preload_step() override;
  out_cmd inout(double torque, bool confirmation) override;
  std::string instruction() override = 0;
  std::string description() override = 0;
  double get_nominal_value() const { return nominal; }
  std::optional<double> nominal_value() const override { return nominal; }

protected:
  // The preload machine; state 0 is left once the torque reaches
  // fraction x nominal.
  out_cmd preload_inout(double torque, bool confirmation, double fraction);
};

class preload_torque_tester_step : public preload_step {
public:
  preload_torque_tester_step(double nominal, double stop_threshold_factor);
  ~preload_torque_tester_step() override;
  std::string instruction() override;
  std::string description() override;
  step_description describe() const override;
};

class preload_test_object_step : public preload_step {
public:
  preload_test_object_step(double nominal, double stop_threshold_factor);
  ~preload_test_object_step() override;
  out_cmd inout(double torque, bool confirmation) override;
  std::string instruction() override;
  std::string description() override;
  step_description describe() const override;
};

class tare_torque_tester_step : public step {
public:
  tare_torque_tester_step();
  ~tare_torque_tester_step() override;
  out_cmd inout(double torque, bool confirmation) override;
  std::string instruction() override;
  std::string description() override;
  step_description describe() const override;
};

class tare_test_object_step : public step {
public:
  tare_test_object_step();
  ~tare_test_object_step() override;
  out_cmd inout(double torque, bool confirmation) override;
  std::string instruction() override;
  std::string description() override;
  step_description describe() const override;
};

class meas_step : public step {
public:
  double nominal;
  double start_peak_torque;

  meas_step(double nominal, double start_peak_torque_factor);
  ~meas_step() override;
  out_cmd inout(double torque, bool confirmation) override;
  std::string instruction() override = 0;
  std::string description() override = 0;
  virtual double get_peak_torque() = 0;
  // Starts the measurement afresh (the sequencer repeats a rejected value).
  virtual void reset();
  double get_nominal_value() const { return nominal; }
  std::optional<double> nominal_value() const override { return nominal; }
  meas_step* measuring_step() override { return this; }
  const meas_step* measuring_step() const override { return this; }
  // Rise time from 80 % to the click of the measured value; none for a peak.
  virtual std::optional<double> measured_rise_time() const { return std::nullopt; }
  // Whether the load has been below the start threshold since the step began
  // (or restarted): only a load that rises through the threshold is measured.
  bool is_armed() const { return armed; }

protected:
  // Records the sample once the step is armed and returns true; a sample of
  // a load still standing from before the step is dropped (false).
  bool record_when_armed(double torque, bool confirmation);
  // The step is waiting for a load from before it began to be released.
  bool waits_for_release() const { return !armed && held_load_seen; }
  // The extreme sample in the direction of the nominal value: a push the
  // other way is never the measured peak.
  double peak_in_direction() const;
  void disarm();

private:
  bool armed = false;
  bool held_load_seen = false;
};

class peak_meas_step : public meas_step {
public:
  double stop_peak_torque;
  double delay_start = 0;

  peak_meas_step(double nominal, double start_peak_torque_factor, double stop_peak_torque_factor);
  ~peak_meas_step() override;
  out_cmd inout(double torque, bool confirmation) override;
  std::string instruction() override;
  std::string description() override;
  step_description describe() const override;
  double get_peak_torque() override;
  void release_samples() override;

private:
  double kept_peak = 0;  // the peak once the samples are released
};

class peak_click_step : public meas_step {
public:
  double first_peak = 0;
  double peak_trigger2_factor;
  double peak_trigger2_threshold = 0;
  double min_time;
  double max_time;
  bool repeat_timing;
  double wait_t = 0;
  double torque_80_time = 0;
  double first_peak_time = 0;
  double rise_time = 0;
  bool rise_time_evaluated = false;  // once per trigger

  peak_click_step(double nominal, double min_time, double max_time, bool repeat_timing,
                  double start_peak_torque_factor, double peak_trigger2_factor);
  ~peak_click_step() override;
  out_cmd inout(double torque, bool confirmation) override;
  std::string instruction() override;
  std::string description() override;
  step_description describe() const override;
  double get_peak_torque() override;
  void reset() override;
  double get_rise_time() const { return rise_time; }
  std::optional<double> measured_rise_time() const override { return rise_time; }

private:
  void evaluate_rise_time();
  void restart();
};
