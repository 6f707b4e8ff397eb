// A simulated operator: writes the simulation input that carries a step plan
// to completion, as a technician at the torque tester would. Load curves are
// sampled at 900 records per second; tare waits and confirmations, preloads,
// peaks at nominal x (1 + deviation) and clicks with a trigger drop and a
// chosen rise time from 80 % to the peak follow the plan step by step. When
// the sequencer will reject a value (a repeat of an out-of-tolerance value,
// or a click that rose too fast or too slow) the operator measures again.
// A value that the sequencer would reject every time (the last of a list
// repeats) is refused with simulation_refused before the run goes on forever.
#pragma once

#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

class step;

struct simulation_settings {
  std::vector<double> deviations{0.0};  // per measured value in order; the last one repeats
  std::vector<double> rise_times{1.0};  // seconds from 80 % to the click, per click; the last repeats
  double noise = 0.0;                   // Nm, uniform +-noise on every sample that is not a peak
  unsigned seed = 1;
  double accuracy = 0.06;               // permissible deviation the sequencer judges with
  bool repeats_on_tolerance = false;    // out-of-tolerance values are measured again
  double preload_release = 0.6;         // seconds from the preload down to 0
};

// A value the operator applied that the sequencer keeps: the nominal value,
// the peak and the rise time from 80 % to the click (-1 for a peak).
struct performed_value {
  double nominal;
  double peak;
  double rise_time;
  bool in_tolerance;
};

// The settings would make the operator repeat one measurement forever.
class simulation_refused : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class simulated_operator {
public:
  simulated_operator(std::ostream& out, const simulation_settings& settings);

  // Writes the records that complete every step of the plan in order.
  // Throws simulation_refused when a value can never be accepted.
  void perform(const std::vector<step*>& plan);

  // The values the sequencer stores from the records written, in order.
  const std::vector<performed_value>& performed() const { return performed_; }

  // Shortest decimal text that reads back as the same double.
  static std::string shortest(double v);

private:
  std::ostream& out_;
  simulation_settings cfg_;
  std::mt19937 rng_;
  std::size_t next_deviation_ = 0;
  std::size_t next_rise_ = 0;
  std::vector<performed_value> performed_;

  void emit(double torque, bool flag = false);
  void hold(double torque, double seconds, bool flag = false);
  void ramp(double from, double to, double seconds);
  double noisy(double torque, double limit);

  void tare_with_confirmation();
  void preload(double nominal);
  void peak(double nominal, double start_threshold);
  void click(double nominal, double start_threshold, double min_time, double max_time, bool repeat_timing,
             double trigger_factor);
  // The next value of a list and whether it is the last one, which repeats.
  double take_deviation(bool& repeats);
  double take_rise_time(bool& repeats);
  // The load at nominal x (1 + deviation) must reach the step's start threshold.
  double target_of(double nominal, double deviation, double start_threshold) const;
  // Records a value the sequencer judges; returns whether it is kept, and
  // refuses a rejected value that would come again and again.
  bool judged(double nominal, double peak, double rise_time, double deviation, bool deviation_repeats);
};
