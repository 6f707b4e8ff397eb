// The controller's run cycle: torque intake, step feeding, tare, recording
// of measured values and display refresh.
#include "wzk.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <algorithm>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>

#include "i18n.h"

namespace {
const int COLOR_WHITE = 255;
const int COLOR_RED = 88;
}  // namespace

wzk::wzk(cb_display_double* cb_ind, cb_display_double* cb_nom, cb_display_double* cb_pt, cb_display_string* cb_i,
         cb_display_string_double* cb_s, cb_display_string* cb_r, std::string database_fn, double start_peak,
         double stop_peak, measurement_view* mt, const wzk_clock& clock_)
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
  print_indicated_torque(0);
  print_nominal_torque(0);
  print_peak_torque(0);
  print_instruction("");
  print_step("idle", 0);
  print_result("");
  open_database(database_fn);
}

wzk::~wzk() {
  std::cout << "wzk d'Tor" << std::endl;
  // Nothing may escape a destructor; a failing stop of the device is reported.
  try {
    if (sequencer_is_running) stop_sequencer();
  } catch (const std::exception& e) {
    std::cerr << "ERROR: " << e.what() << std::endl;
  }
  for (step* s : steps) delete s;
  steps.clear();
  disconnect_measurement_input();
  disconnect_WZK();
  close_database();
}

// ------------------------------------------------------------ torque source

void wzk::connect_measurement_input(std::string fn) {
  if (measurement_input.is_open()) {
    std::cerr << "ERROR: measurement_input already connected" << std::endl;
  } else {
    // Opening a FIFO without a writer would block for ever, and a device or
    // directory is no recorded run: only regular files (or links to one) are read.
    struct stat st;
    if (::stat(fn.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
      throw std::runtime_error("the simulation input " + fn + " is not a regular file");
    measurement_input.open(fn);
    input_name = fn;
    input_line = 0;
    input_error.clear();
  }
  load_torque_tester();
}

void wzk::disconnect_measurement_input() {
  if (measurement_input.is_open()) measurement_input.close();
}

std::string wzk::get_time_for_filename() { return format_localtime("%Y-%m-%d_%H_%M_%S"); }

// --------------------------------------------------------------- run cycle

void wzk::add_step(step* s) {
  s->set_clock(&clock);
  steps.push_back(s);
}

out_cmd wzk::sequencer_inout(double torque, bool confirmation_) {
  out_cmd cmd = steps[current_step]->inout(torque, confirmation_);
  if (cmd == RESET_CONFIRMATION) confirmation = false;
  return cmd;
}

bool wzk::run() {
  if (current_step >= steps.size() && sequencer_is_running) {
    complete_run();
    return sequencer_is_running;
  }
  if (!sequencer_is_running) return false;

  out_cmd cmd = NO_CMD;
  if (pwzk) {
    cmd = intake_from_device();
  } else if (!measurement_input.is_open()) {
    std::cerr << "ERROR: No source for torque measurements specified" << std::endl;
  } else if (sim_first_run) {
    sim_first_run = false;
    sim_t1 = clock.now();
  } else {
    cmd = intake_from_simulation();
  }
  step* s = steps[current_step];
  if (pwzk && cmd == CMD_TARA) {
    device_tare();
    s->inout(0.0, true);
  }
  if (auto* ms = dynamic_cast<meas_step*>(s)) {
    print_nominal_torque(ms->get_nominal_value());
    print_peak_torque(ms->get_peak_torque());
    if (ms->is_finished()) record_measured_value(ms);
  }
  if (auto* ps = dynamic_cast<preload_step*>(s)) print_nominal_torque(ps->get_nominal_value());
  print_instruction(s->instruction());
  print_step(s->description(), double(current_step) / double(steps.size()));
  if (s->is_finished()) {
    // Memory follows the current step only: a finished step's samples are not needed again.
    s->release_samples();
    ++current_step;
    lost_in_attempt = 0;
  }
  // The input ended in this cycle: a run whose last step has finished is
  // completed in the next cycle, whatever followed; any other run stops.
  if (input_ended && current_step < steps.size()) stop_sequencer();
  return sequencer_is_running;
}

void wzk::log_sample(double torque, bool flag) {
  if (!measurement_output.is_open()) return;
  measurement_output << torque << "\t" << (flag ? 1 : 0) << "\n";
  if (!measurement_output) note_raw_log_failure();
}

void wzk::note_raw_log_failure() {
  if (raw_log_error.empty())
    raw_log_error = "the raw log " + meas.raw_data_filename + " could not be written completely: " + std::strerror(errno);
}

void wzk::close_raw_log() {
  if (!measurement_output.is_open()) return;
  measurement_output.close();  // writes what is still buffered
  if (!measurement_output) note_raw_log_failure();
}

out_cmd wzk::intake_from_simulation() {
  out_cmd cmd = NO_CMD;
  timeval t2 = clock.now();
  const double diff = seconds_between(sim_t1, t2);
  sim_t1 = t2;
  const long num_samples = diff > 0 ? long(diff * 900) : 0;
  double torque = 0;
  for (long i = 0; i < num_samples; ++i) {
    bool flag = false;
    if (!read_simulation_record(torque, flag)) {
      torque = 0;
      // The run is stopped at the end of this cycle, unless its last step
      // has finished by then: a finished run is completed.
      input_ended = true;
      break;
    }
    cmd = sequencer_inout(torque, flag);
    log_sample(torque, flag);
  }
  if (num_samples >= 1) print_indicated_torque(torque);
  return cmd;
}

namespace {

// Longest simulation record read; a longer line is malformed, so a file
// without line breaks never fills the memory.
const std::size_t max_record_length = 1024;
// Characters of a malformed record shown in its message.
const std::size_t echoed_record_length = 80;

// The start of a malformed record for a message: at most 80 characters,
// control and non-ASCII bytes escaped so nothing reaches a terminal raw.
std::string echo_record(const std::string& line, bool cut) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  const std::size_t n = std::min(line.size(), echoed_record_length);
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    if (c == '\\') out += "\\\\";
    else if (c == '\t') out += "\\t";
    else if (c == '\r') out += "\\r";
    else if (c >= 0x20 && c < 0x7f) out += char(c);
    else out += std::string("\\x") + hex[c >> 4] + hex[c & 15];
  }
  if (cut || line.size() > n) out += "...";
  return out;
}

}  // namespace

// Reads one line of at most max_record_length characters. Returns 1 for a
// line, 0 at the end of the input (a last line without its line break does
// not count), -1 for a longer line, of which line holds the start.
int wzk::read_input_line(std::string& line) {
  line.clear();
  std::streambuf* in = measurement_input.rdbuf();
  while (true) {
    const int c = in->sbumpc();
    if (c == std::char_traits<char>::eof()) {
      measurement_input.setstate(std::ios::eofbit);
      return 0;
    }
    if (c == '\n') return 1;
    if (line.size() == max_record_length) return -1;
    line += char(c);
  }
}

// Reads the next "torque flag" record. Returns false at the end of the input
// and on a malformed record, which is kept in input_error with file and line.
bool wzk::read_simulation_record(double& torque, bool& flag) {
  std::string line;
  int got;
  while (true) {
    got = read_input_line(line);
    if (got == 0) {
      std::cerr << "ERROR: EOF measurement_input" << std::endl;
      return false;
    }
    ++input_line;
    if (got < 0) break;
    std::size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == '#') continue;  // blank, or a raw log's header
    break;
  }
  std::string why = "expected a torque in Nm, white space and a flag 0 or 1";
  bool ok = got > 0;
  if (!ok) why = "longer than " + std::to_string(max_record_length) + " characters";
  const char* p = line.c_str();
  char* end = nullptr;
  if (ok) {
    // Out of range means overflow (not finite) or underflow; a subnormal
    // torque such as 1e-320 is still a number.
    torque = std::strtod(p, &end);
    ok = end != p && std::isfinite(torque);
  }
  if (ok) {
    p = end + std::strspn(end, " \t");
    ok = end != p && (*p == '0' || *p == '1');
    if (ok) {
      flag = *p == '1';
      ++p;
      ok = p[std::strspn(p, " \t\r")] == '\0';
    }
  }
  const double limit = 10 * meas.tt.max_torque;
  if (ok && limit > 0 && std::fabs(torque) > limit) {
    ok = false;
    std::ostringstream os;
    os << "the torque lies beyond ten times the torque tester's maximum of " << meas.tt.max_torque << " Nm";
    why = os.str();
  }
  if (!ok) {
    input_error = input_name + ":" + std::to_string(input_line) + ": malformed record '" + echo_record(line, got < 0) +
                  "' (" + why + ")";
    return false;
  }
  return true;
}

void wzk::record_measured_value(meas_step* s) {
  double rise_time = -1;
  if (auto* click = dynamic_cast<peak_click_step*>(s)) rise_time = click->get_rise_time();
  auto* item = new measurement_item(get_localtime(), s->get_nominal_value(), s->get_peak_torque(), rise_time);

  double accuracy = meas.to.accuracy;
  if (accuracy == 0) accuracy = meas.to.get_accuracy_from_DIN();
  const bool in = item->is_in(accuracy);
  std::cout << "wzk::run:" << 346 << " accuracy=" << accuracy << " peak_torque=" << s->get_peak_torque()
            << " is_in=" << in << std::endl;

  // Tools judged on the mean of their series are never marked per value.
  const bool use_mean_as_nominal_value = meas.to.has_no_scale() && !meas.to.has_fixed_trigger();
  const int cell_color = (!use_mean_as_nominal_value && !in) ? COLOR_RED : COLOR_WHITE;
  // A value taken while samples were lost may have missed its peak: it is measured again.
  const bool samples_lost = lost_in_attempt > 0;
  if (samples_lost) {
    std::cerr << "ERROR: step " << current_step + 1 << " lost " << lost_in_attempt
              << " samples of the torque tester; its value " << s->get_peak_torque() << " Nm is measured again"
              << std::endl;
    ++steps_measured_again_for_lost_samples;
    lost_in_attempt = 0;
  }
  const bool overwrite_measurement = (!in && report_style == ISO6789_LIKE_REPORT_WITH_REPEATS) || samples_lost;
  if (m_table) m_table->add_measurement(s->get_peak_torque(), overwrite_measurement, cell_color);
  if (overwrite_measurement) {
    s->reset();
    delete item;
  } else {
    meas.add_measurement_item(item);
  }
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
