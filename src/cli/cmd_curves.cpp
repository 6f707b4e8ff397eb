// wzk_cli curves --run ID [--db FILE] [--out FILE.pdf] [--png DIR]: replays a
// stored run's raw torque log through the steps the run used and draws the
// torque curves of the run and of every measured value. Exit status 1 when
// the replayed values differ from the stored ones (an edited or cut log).
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "command.h"
#include "curves.h"
#include "database_file.h"
#include "layout.h"
#include "station_options.h"

namespace cli {
namespace {

const char* SUMMARY = "draw the torque curves of a stored run from its raw torque log (PDF, optionally PNG)";

const std::vector<option_spec> curves_options = {
    {"db", true, "database file holding the run (default kalvimo.db)"},
    {"run", true, "id of the stored run"},
    {"out", true, "PDF file to write (default run<ID>_curves.pdf)"},
    {"png", true, "also write the charts as PNG files into this directory"},
    {"start-factor", true, "start peak torque factor the run used (default 0.6)"},
    {"stop-factor", true, "stop peak torque factor the run used (default 0.1)"},
};

// The samples of a raw torque log, read as the sequencer reads a simulation
// input: header and blank lines skipped, reading stops at a malformed record.
std::vector<double> read_samples(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read the raw torque log " + path + ": " + std::strerror(errno));
  std::vector<double> torque;
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == '#') continue;
    const char* p = line.c_str();
    char* end = nullptr;
    const double t = std::strtod(p, &end);
    if (end == p || !std::isfinite(t)) break;
    torque.push_back(t);
  }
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

// Makes sure the PNG files can go to dir before anything is written: a
// missing directory is created (its parent must exist), an existing one must
// be a directory that takes a new file. Throws naming dir and the reason.
void prepare_png_directory(const std::string& dir) {
  const std::string refusal = "cannot write PNG files to " + dir + ": ";
  struct stat st;
  if (stat(dir.c_str(), &st) != 0) {
    if (errno != ENOENT || mkdir(dir.c_str(), 0755) != 0)
      throw std::runtime_error(refusal + "cannot create the directory: " + std::strerror(errno));
  } else if (!S_ISDIR(st.st_mode)) {
    throw std::runtime_error(refusal + "not a directory");
  }
  // A trial file tells what permission bits cannot: a read-only filesystem,
  // quotas, a user (root) whom the bits do not bind.
  std::string trial = dir + "/.wzk_png_trial_XXXXXX";
  const int fd = mkstemp(trial.data());
  if (fd < 0) throw std::runtime_error(refusal + std::strerror(errno));
  close(fd);
  unlink(trial.c_str());
}

e_report_style style_of(const measurement& m) {
  if (m.norm == "ISO6789") return ISO6789_REPORT;
  if (m.norm == "ISO6789 with repeats") return ISO6789_LIKE_REPORT_WITH_REPEATS;
  if (m.norm == "quick-check") return QUICK_CHECK_REPORT;
  throw std::runtime_error("run " + std::to_string(m.id) + " has the unknown procedure \"" + m.norm + "\"");
}

// Whether the run measured a click again when it rose too fast: it did
// unless it stored a click faster than the time window allows.
bool repeated_fast_clicks(const measurement& m) {
  if (!m.to.is_type(2)) return true;
  for (const auto& item : m.measurement_items) {
    double min_t = 0, max_t = 0;
    test_object::get_timing_from_DIN(m.to.get_type_class(), item->nominal_value, min_t, max_t);
    if (item->rise_time >= 0 && item->rise_time < min_t) return false;
  }
  return true;
}

std::string torque_text(const measurement& m, double v) { return FloatToStr(v, "Nm", m.tt.digits()); }

// The raw log holds torques with six significant digits.
bool same_torque(double a, double b) { return std::fabs(a - b) <= 1e-5 * std::max(std::fabs(a), std::fabs(b)) + 1e-12; }
// Rise times of runs paced by a real torque tester are processing times; a
// replay reproduces them to within a few cycles.
bool same_rise_time(double a, double b) { return (a < 0 && b < 0) || std::fabs(a - b) <= 0.03; }

struct replay_outcome {
  curves::run_curves curves;
  std::string input_error;
  std::size_t steps_done = 0, steps_total = 0;
};

// Runs the stored run's plan over its raw log on a private station and notes
// which samples each step and each try at a value took.
replay_outcome replay_run(const measurement& m, const std::string& log_path, const std::vector<double>& samples,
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
  const std::size_t npos = std::size_t(-1);
  std::vector<std::size_t> step_first(steps.size(), npos);
  std::vector<curves::attempt> rejected;  // of the current step
  std::vector<std::pair<curves::attempt, std::vector<curves::attempt>>> accepted;  // per value taken
  std::vector<std::size_t> accepted_step;
  std::size_t consumed = 0, attempt_start = 0, events_seen = 0;
  bool timing_repeat_pending = false;
  timeval last = vclock.now();
  bool first_cycle = true;

  while (station.is_running() && station.get_current_step() < steps.size()) {
    const std::size_t i = station.get_current_step();
    const std::size_t before = consumed;
    vclock.advance_us(10000);
    station.run();
    // The simulation intake reads 900 records per second of the clock; its
    // first cycle only starts the clock.
    const timeval now = vclock.now();
    const std::size_t batch = first_cycle ? 0 : std::size_t(seconds_between(last, now) * 900);
    last = now;
    first_cycle = false;
    consumed = std::min(before + batch, samples.size());
    if (step_first[i] == npos && consumed > before) {
      step_first[i] = before;
      attempt_start = before;
      rejected.clear();
      timing_repeat_pending = false;
    }
    // A click that rose too fast or too slow is started afresh after its message.
    if (auto* click = dynamic_cast<peak_click_step*>(steps[i])) {
      const bool in_repeat = click->int_step == 4 || click->int_step == 5;
      if (timing_repeat_pending && !in_repeat && consumed > before) {
        rejected.push_back({attempt_start, before});
        attempt_start = before + 1;
      }
      timing_repeat_pending = in_repeat;
    }
    for (; events_seen < recorder.events.size(); ++events_seen) {
      const curves::attempt a{attempt_start, consumed ? consumed - 1 : 0};
      attempt_start = consumed;
      if (recorder.events[events_seen].measured_again) {
        rejected.push_back(a);
      } else {
        accepted.push_back({a, rejected});
        accepted_step.push_back(recorder.events[events_seen].step);
        rejected.clear();
      }
    }
  }
  out.steps_total = steps.size();
  out.steps_done = std::min<std::size_t>(station.get_current_step(), steps.size());
  out.input_error = station.get_input_error();

  curves::run_curves& c = out.curves;
  c.samples_replayed = consumed;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (step_first[i] == npos) continue;
    curves::step_kind kind = curves::step_kind::measurement;
    if (dynamic_cast<tare_torque_tester_step*>(steps[i]) || dynamic_cast<tare_test_object_step*>(steps[i]))
      kind = curves::step_kind::tare;
    else if (dynamic_cast<preload_step*>(steps[i]))
      kind = curves::step_kind::preload;
    c.steps.push_back({step_first[i], kind});
  }
  const auto& items = station.get_measurement().measurement_items;
  for (std::size_t j = 0; j < items.size() && j < accepted.size(); ++j) {
    curves::value_curve v;
    v.number = int(j + 1);
    v.nominal = items[j]->nominal_value;
    v.measured = items[j]->indicated_value;
    v.rise_time = items[j]->rise_time;
    v.click = dynamic_cast<peak_click_step*>(steps[accepted_step[j]]) != nullptr;
    v.accepted = accepted[j].first;
    v.rejected = accepted[j].second;
    c.values.push_back(v);
  }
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

int run_curves_command(const std::vector<std::string>& argv) {
  args a(argv, curves_options);
  if (a.help_requested) {
    out() << usage_text("curves", SUMMARY, curves_options);
    return EXIT_OK;
  }
  if (!a.positionals.empty()) throw usage_error("unexpected argument '" + a.positionals[0] + "'");
  const int run_id = a.id("run");
  const std::string db_file = a.str("db", "kalvimo.db");
  const std::string pdf = a.str("out", "run" + std::to_string(run_id) + "_curves.pdf");
  if (pdf.empty()) throw usage_error("--out needs a file name");
  const std::string png_dir = a.str("png", "");
  if (a.has("png") && png_dir.empty()) throw usage_error("--png needs a directory");
  const double start_factor = a.num("start-factor", 0.6);
  const double stop_factor = a.num("stop-factor", 0.1);
  if (start_factor <= 0 || start_factor > 1) throw usage_error("--start-factor must lie in (0, 1]");
  if (stop_factor <= 0 || stop_factor >= 1) throw usage_error("--stop-factor must lie in (0, 1)");
  divert_diagnostics();

  measurement run;
  {
    station_database db(open_station_database_read_only(db_file));
    try {
      run.load_with_id(db.get(), run_id);
    } catch (const std::exception& e) {
      throw std::runtime_error("run " + std::to_string(run_id) + " in " + db_file + ": " + e.what());
    }
  }
  if (run.raw_data_filename.empty()) throw std::runtime_error("run " + std::to_string(run_id) + " names no raw torque log");
  char resolved[PATH_MAX];
  if (!realpath(run.raw_data_filename.c_str(), resolved))
    throw std::runtime_error("cannot read the raw torque log " + run.raw_data_filename + " of run " +
                             std::to_string(run_id) + ": " + std::strerror(errno));
  require_simulation_input(resolved);
  const std::vector<double> samples = read_samples(resolved);

  if (!png_dir.empty()) prepare_png_directory(png_dir);

  replay_outcome r = replay_run(run, resolved, samples, start_factor, stop_factor);
  r.curves.run = &run;
  r.curves.torque = samples;
  r.curves.tolerance = run.to.get_accuracy();
  r.curves.digits = run.tt.digits();
  curves::judge_values(run.to, r.curves.tolerance, r.curves.values);
  compare_with_stored(run, r);

  const std::string pdf_error = curves::write_pdf(r.curves, pdf);
  if (!pdf_error.empty()) throw std::runtime_error(pdf_error);
  out() << "curves: " << pdf << "\n";
  if (!png_dir.empty()) {
    const std::string png_error = curves::write_pngs(r.curves, png_dir);
    if (!png_error.empty()) throw std::runtime_error(png_error);
    out() << "png: " << png_dir << " (" << r.curves.values.size() + 1 << " files)\n";
  }
  flush_out("curves of run " + std::to_string(run_id) + " written to " + pdf);
  if (!r.curves.mismatches.empty()) {
    std::cerr << "wzk_cli curves: the replayed raw torque log does not give the stored values of run " << run_id << ":\n";
    for (const std::string& line : r.curves.mismatches) std::cerr << "  " << line << "\n";
    return EXIT_OUT_OF_TOLERANCE;
  }
  return EXIT_OK;
}

command_registration reg("curves", SUMMARY, run_curves_command);

}  // namespace
}  // namespace cli
