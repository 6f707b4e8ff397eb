// A simulated operator: writes the simulation input that carries a step plan
// to completion, as a technician at the torque tester would. Load curves are
// sampled at 900 records per second; tare waits and confirmations, preloads,
// peaks at nominal x (1 + deviation) and clicks with a trigger drop and a
// chosen rise time from 80 % to the peak follow the plan step by step. When
// the sequencer will reject a value (a repeat of an out-of-tolerance value,
// or a click that rose too fast or too slow) the operator measures again.
#pragma once

#include <ostream>
#include <random>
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
};

class simulated_operator {
public:
  simulated_operator(std::ostream& out, const simulation_settings& settings);

  // Writes the records that complete every step of the plan in order.
  void perform(const std::vector<step*>& plan);

  // Shortest decimal text that reads back as the same double.
  static std::string shortest(double v);

private:
  std::ostream& out_;
  simulation_settings cfg_;
  std::mt19937 rng_;
  std::size_t next_deviation_ = 0;
  std::size_t next_rise_ = 0;

  void emit(double torque, bool flag = false);
  void hold(double torque, double seconds, bool flag = false);
  void ramp(double from, double to, double seconds);
  double noisy(double torque, double limit);

  void tare_with_confirmation();
  void preload(double nominal);
  void peak(double nominal);
  void click(double nominal, double min_time, double max_time, bool repeat_timing, double trigger_factor);
  double take_deviation();
  double take_rise_time();
};
