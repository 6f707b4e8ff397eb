// A controller on an in-memory database with one tool, a recording
// measurement view and recording display callbacks, driven on a virtual
// clock 10 ms per cycle.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "simulated_operator.h"
#include "wzk.h"

struct recorded_table : measurement_view {
  int clears = 0;
  std::vector<double> nominals;
  struct cell {
    double value;
    bool overwrite;
    int color;
  };
  std::vector<cell> cells;
  int rows = -1, cols = -1;
  void clear() override {
    ++clears;
    nominals.clear();
    cells.clear();
  }
  void add_nominal_value(double n) override { nominals.push_back(n); }
  void add_measurement(double v, bool overwrite, int color) override { cells.push_back({v, overwrite, color}); }
  void set_rows_cols(int r, int c) override {
    rows = r;
    cols = c;
  }
};

// What the six display callbacks received.
struct display_log {
  std::vector<double> indicated, nominal, peak, progress;
  std::vector<std::string> instruction, step, result;
  void clear() { *this = display_log(); }
};
inline display_log& displays() {
  static display_log log;
  return log;
}
inline void on_indicated(double v) { displays().indicated.push_back(v); }
inline void on_nominal(double v) { displays().nominal.push_back(v); }
inline void on_peak(double v) { displays().peak.push_back(v); }
inline void on_instruction(std::string s) { displays().instruction.push_back(s); }
inline void on_step(std::string s, double p) {
  displays().step.push_back(s);
  displays().progress.push_back(p);
}
inline void on_result(std::string s) { displays().result.push_back(s); }

struct tool_setup {
  std::string type;
  int dir_of_rotation;
  double min_torque, max_torque;
  double accuracy = 0;
  double peak_trigger = 0;
  std::string manufacturer = "Maker", model = "Model";
};

class station_fixture {
public:
  virtual_clock clock;
  recorded_table table;
  std::unique_ptr<wzk> station;
  std::string input_path;

  explicit station_fixture(const tool_setup& tool, const std::string& db = ":memory:", double start_factor = 0.6) {
    displays().clear();
    station = std::make_unique<wzk>(on_indicated, on_nominal, on_peak, on_instruction, on_step, on_result, db,
                                    start_factor, 0.1, &table, clock);
    torque_tester tt;
    tt.serial_number = "simulation";
    tt.uncertainty_of_measurement = 0.002;
    tt.resolution = 0.01;
    tt.max_torque = 400;
    tt.save(station->get_db());
    // Written directly, as another program may have written it: the plans
    // must cope with tools the station's record checks would refuse.
    test_object to;
    to.active = true;
    to.equipment_number = "EQ-1";
    to.serial_number = "SN-1";
    to.manufacturer = tool.manufacturer;
    to.model = tool.model;
    to.DIN_type = tool.type.rfind("II", 0) == 0 ? "II" : "I";
    to.DIN_class = tool.type.substr(to.DIN_type.size());
    to.dir_of_rotation = tool.dir_of_rotation;
    to.lever_length = 0.3;
    to.min_torque = tool.min_torque;
    to.max_torque = tool.max_torque;
    to.resolution = 0.1;
    to.accuracy = tool.accuracy;
    to.peak_trigger2_factor = tool.peak_trigger;
    to.save(station->get_db());
    station->load_test_object(to.id);
    station->load_torque_tester();
    char name[] = "/tmp/wzk_sim_XXXXXX";
    int fd = mkstemp(name);
    close(fd);
    input_path = name;
  }
  ~station_fixture() {
    station.reset();
    std::remove(input_path.c_str());
  }

  void connect_input(const std::string& text) {
    std::ofstream(input_path) << text;
    station->connect_measurement_input(input_path);
  }

  // The simulation input a simulated operator writes for the current plan.
  std::string simulate(const simulation_settings& settings) {
    std::ostringstream os;
    simulated_operator op(os, settings);
    op.perform(station->get_steps());
    return os.str();
  }

  // Runs cycles until the plan is done (completion not included) or the
  // input ends; returns the number of cycles.
  int drive(int max_cycles = 10000000) {
    int cycles = 0;
    while (station->is_running() && station->get_current_step() < station->get_steps().size() &&
           cycles < max_cycles) {
      clock.advance_us(10000);
      station->run();
      ++cycles;
    }
    return cycles;
  }
};
