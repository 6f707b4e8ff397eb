// Step plans of the three procedures, and starting and stopping a run.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <unistd.h>
#include <stdexcept>

#include <sys/stat.h>

#include "i18n.h"
#include "new_file.h"
#include "peak_factors.h"
#include "number_text.h"
#include "program_log.h"
#include "run_plan.h"
#include "wzk.h"

bool is_measured_at_set_value(const test_object& to) {
  return to.is_type(2) && to.has_no_scale() && !to.has_fixed_trigger();
}

// The set value of an adjustable tool without scale is its lower limit; a
// set value of 0 could never start a measurement.
static double set_value(const test_object& to, double sign) {
  if (!(to.min_torque > 0))
    throw std::runtime_error("the set value (lower limit) of the " + to.get_type_class() + " tool " +
                             std::to_string(to.id) + " must be greater than 0 Nm");
  return sign * to.min_torque;
}

void wzk::clear_steps() {
  trace("wzk::clear_steps\n");
  steps.clear();
  current_step = 0;
}

void wzk::add_ISO6789_steps(bool repeat_on_timing_violation) {
  const test_object& to = meas.to;
  // The plan a stored run is judged complete by is the plan measured here.
  const std::vector<planned_direction> plan = ISO6789_plan(to);
  trace("wzk::add_ISO6789_steps %s runs=%zu sign=%s\n", to.get_type_class().c_str(), plan.size(),
        number_text(to.dir_of_rotation == 2 ? -1.0 : 1.0).c_str());
  if (is_measured_at_set_value(to)) set_value(to, 1);  // refuses a set value that could never start a measurement

  const bool type1 = to.is_type(1);
  const bool type2 = to.is_type(2);
  const double peak_level = type2 ? click_peak_level() : 0;
  for (const planned_direction& direction : plan) {
    add_step(new tare_torque_tester_step());
    const int preloads = type1 ? 1 : 5;
    for (int i = 0; i < preloads; ++i) add_step(new preload_test_object_step(direction.max_torque, 0.1));
    if (type1) add_step(new tare_test_object_step());

    for (const planned_series& series : direction.series) {
      const double n = series.nominal_value;
      for (int i = 0; i < series.count; ++i) {
        if (type2) {
          const test_object::rise_time_window window = to.rise_time_window_at(n);
          add_step(new peak_click_step(n, window.min_t, window.max_t, repeat_on_timing_violation,
                                       start_peak_torque_factor, peak_level));
        } else {
          add_step(new peak_meas_step(n, start_peak_torque_factor, stop_peak_torque_factor));
        }
      }
    }
  }
}

// A click is the torque falling below this fraction of its running maximum:
// only a fraction strictly between 0 and 1 can ever detect one.
static bool usable_peak_level(double level) { return level > 0 && level < 1; }

double wzk::click_peak_level() {
  const double tool_level = meas.to.peak_trigger2_factor;
  if (usable_peak_level(tool_level)) return tool_level;
  const double device_level = get_torque_tester_peak_level();
  if (usable_peak_level(device_level)) return device_level;
  trace("wzk: neither the tool's peak trigger factor (%s) nor the torque tester's peak level (%s) lies between 0 "
        "and 1; clicks are detected at the station's default peak level %s\n",
        number_text(tool_level).c_str(), number_text(device_level).c_str(), number_text(DEFAULT_PEAK_LEVEL).c_str());
  return DEFAULT_PEAK_LEVEL;
}

void wzk::add_quick_check_steps(double nominal_value) {
  const test_object& to = meas.to;
  if (nominal_value == 0 && is_measured_at_set_value(to)) {
    // Nothing could cross a start threshold of 0: the tool is checked where
    // it is set, in its first direction of rotation, as the ISO plan does.
    nominal_value = set_value(to, to.dir_of_rotation == 2 ? -1 : 1);
    trace("wzk::add_quick_check_steps nominal value 0 taken as the set value %s\n", number_text(nominal_value).c_str());
  }
  add_step(new tare_torque_tester_step());
  if (meas.to.is_type(2)) {
    const double peak_level = click_peak_level();
    for (int i = 0; i < quick_check_value_count; ++i)
      add_step(new peak_click_step(nominal_value, 0, 10, false, start_peak_torque_factor, peak_level));
  } else {
    for (int i = 0; i < quick_check_value_count; ++i)
      add_step(new peak_meas_step(nominal_value, start_peak_torque_factor, stop_peak_torque_factor));
  }
}

void wzk::refuse_retired_tool() const {
  if (meas.to.id != 0 && !meas.to.active)
    throw std::runtime_error("wzk::start_sequencer: the tool " + std::to_string(meas.to.id) +
                             " is retired and cannot be calibrated");
}

void wzk::start_sequencer_quick_check(double temperature, double humidity, double nominal_value) {
  if (sequencer_is_running) throw std::runtime_error("Sequencer is already running. Please stop it first");
  refuse_retired_tool();
  clear_steps();
  add_quick_check_steps(nominal_value);
  report_style = QUICK_CHECK_REPORT;
  start_sequencer(temperature, humidity);
}

void wzk::start_sequencer_ISO6789(double temperature, double humidity, bool repeat_on_timing_violation,
                                  bool repeat_on_tolerance_violation) {
  if (sequencer_is_running) throw std::runtime_error("Sequencer is already running. Please stop it first");
  refuse_retired_tool();
  clear_steps();
  add_ISO6789_steps(repeat_on_timing_violation);
  report_style = repeat_on_tolerance_violation ? ISO6789_LIKE_REPORT_WITH_REPEATS : ISO6789_REPORT;
  start_sequencer(temperature, humidity);
}

// The folder of the raw torque logs in the working directory; a missing one
// is created, so that a fresh working directory never costs a run its log.
static const char* const RAW_LOG_FOLDER = "./logfiles";

// Throws the refusal of a run whose raw log cannot be created at path.
[[noreturn]] static void refuse_without_raw_log(const std::string& path, int error) {
  const char* format = translated_format(N_("Die Rohdatendatei %s kann nicht angelegt werden: %s"));
  const char* reason = std::strerror(error);
  const int size = std::snprintf(nullptr, 0, format, path.c_str(), reason);
  std::string message(size > 0 ? std::size_t(size) : 0, '\0');
  std::snprintf(message.data(), message.size() + 1, format, path.c_str(), reason);
  throw std::runtime_error(message);
}

// The run's raw torque log, created under a name of its own: when a log of
// the same second exists (another run, another station), a number is added.
// A log that cannot be created refuses the run: measured values whose
// samples are nowhere could not be checked later.
void wzk::open_raw_log() {
  const test_object& to = meas.to;
  // Long record texts are cut so that the name fits the file system; the
  // torque tester's serial number stays at its end.
  const std::string device_part = pwzk ? "_" + file_name_safe(device_serial()) : "";
  const std::string path =
      std::string(RAW_LOG_FOLDER) + "/" +
      fitted_file_name(get_time_for_filename() + "_" +
                           file_name_safe(to.serial_number + "_" + to.manufacturer + "_" + to.model),
                       device_part + ".log");
  raw_log_error.clear();
  if (::mkdir(RAW_LOG_FOLDER, 0755) != 0 && errno != EEXIST) refuse_without_raw_log(path, errno);
  std::string created;
  const int fd = create_new_file(path, created);
  if (fd < 0) refuse_without_raw_log(path, errno);
  measurement_output = ::fdopen(fd, "w");
  if (!measurement_output) {
    const int error = errno;
    ::close(fd);
    std::remove(created.c_str());
    refuse_without_raw_log(created, error);
  }
  meas.raw_data_filename = created;
  if (pwzk) {
    const bool written =
        std::fprintf(measurement_output, "# WZK serial           = %s\n", device_serial().c_str()) >= 0 &&
        std::fprintf(measurement_output, "# WZK cal_date         = %s\n", device_calibration_date().c_str()) >= 0;
    if (!written) note_raw_log_failure();
  }
  // The factors the peaks are found with, so that a replay of the log finds
  // them as the run did.
  const std::string factors = peak_factors_line({start_peak_torque_factor, stop_peak_torque_factor});
  if (std::fputs(factors.c_str(), measurement_output) < 0) note_raw_log_failure();
}

// A run that never started leaves no log: it holds no sample.
void wzk::discard_raw_log() {
  if (!measurement_output) return;
  std::fclose(measurement_output);
  measurement_output = nullptr;
  std::remove(meas.raw_data_filename.c_str());
  meas.raw_data_filename.clear();
}

table_layout lay_out_measurement_table(const std::vector<step*>& steps, measurement_view* view) {
  table_layout layout;
  int column = 0;
  double old_nom = 0;
  for (step* s : steps) {
    const meas_step* ms = s->measuring_step();
    if (!ms) continue;
    const double nom = ms->get_nominal_value();
    trace("configure measurement_table nom=%s old_nom=%s\n", number_text(nom).c_str(), number_text(old_nom).c_str());
    if (nom != old_nom) {
      if (view) view->add_nominal_value(nom);
      ++layout.rows;
      column = 1;
    } else {
      ++column;
    }
    layout.cols = std::max(layout.cols, column);
    old_nom = nom;
  }
  trace("cfg m_table rows=%d cols=%d\n", layout.rows, layout.cols);
  return layout;
}

void wzk::configure_measurement_table() {
  m_table->clear();
  const table_layout layout = lay_out_measurement_table(get_steps(), m_table);
  m_table->set_rows_cols(layout.rows, layout.cols);
}

void wzk::start_sequencer(double temperature, double humidity) {
  if (sequencer_is_running || job) throw std::runtime_error("Sequencer is already running. Please stop it first");
  if (meas.to.id == 0) throw std::runtime_error("wzk::start_sequencer: No valid test object selected");
  refuse_retired_tool();
  if (!measurement_output) {
    meas.raw_data_filename.clear();
    if (keep_raw_log) open_raw_log();
  }
  meas.clear_measurement_items();
  meas.id = -1;  // set when this run is stored
  meas.temperature = temperature;
  meas.humidity = humidity;
  meas.start_time = get_localtime();
  meas.norm = norm_of(report_style);
  input_ended = false;
  if (!pwzk) measurement_input->rewind();
  recovery_filename.clear();
  last_completion = completion_result();
  outcome.reset();
  lost_samples_per_step.assign(steps.size(), 0);
  lost_in_attempt = 0;
  steps_measured_again_for_lost_samples = 0;
  if (m_table) configure_measurement_table();
  if (pwzk) {
    try {
      device_start();
    } catch (...) {
      discard_raw_log();
      throw;
    }
  }
  current_step = 0;
  confirmation = false;  // a press before the start answers nothing of this run
  print_peak_torque(0);
  print_indicated_torque(0);
  print_nominal_torque(0);
  sequencer_is_running = true;
}

void wzk::stop_sequencer() {
  // A run being completed has stopped measuring; its worker stops the torque tester.
  if (job) return;
  // A zeroing on the worker ends before the torque tester is stopped; its
  // error no longer matters to a run that stops.
  if (tare.valid()) {
    try {
      tare.get();
    } catch (const std::exception& e) {
      trace("wzk::stop_sequencer: the zeroing failed: %s\n", e.what());
    }
  }
  trace("wzk::stop_sequencer ()\n");
  // A log that ends early says why, so that it is not taken for a whole run.
  if (sequencer_is_running && current_step < steps.size()) {
    note_run_stopped_in_raw_log();
    outcome = run_outcome::stopped;
  }
  close_raw_log();
  sequencer_is_running = false;
  if (pwzk) device_stop();
}

void wzk::print_result() {
  const std::size_t n = steps.size();
  for (std::size_t i = 0; i < n; ++i) {
    step* s = steps[i].get();
    trace("step %zu/%zu %s", i + 1, n, s->description().c_str());
    if (meas_step* ms = s->measuring_step()) {
      trace(" nominal=%s peak=%s", number_text(ms->get_nominal_value()).c_str(), number_text(ms->get_peak_torque()).c_str());
      if (const std::optional<double> rise = ms->measured_rise_time()) trace(" rise_time=%s", number_text(*rise).c_str());
    }
    trace("\n");
  }
}
