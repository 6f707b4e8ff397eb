// wzk_cli calibrate: a calibration run on the station, headless.
#include <csignal>
#include <cstring>
#include <poll.h>
#include <sys/stat.h>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <unistd.h>

#include "calendar_date.h"
#include "cli_text.h"
#include "command.h"
#include "db_connection.h"
#include "run_driver.h"
#include "display_marker.h"
#include "database_file.h"
#include "gui_config.h"
#include "i18n.h"
#include "start_checks.h"
#include "station_options.h"

namespace cli {
namespace {

const char* SUMMARY = CN_("calibrate a stored tool: checks, run, stored run, certificate (PDF and DCC) and verdict");

// What the controller's displays sent, for the terminal.
struct terminal_display {
  std::string step;
  int percent = -1;
  std::string instruction;
  std::string result;
  bool interactive = false;  // instructions shown (a real torque tester)
  bool tty = false;
} display;

void show_progress(std::string description, double fraction) {
  const int percent = int(std::lround(fraction * 100));
  if (description == "idle") return;  // the controller's idle state, before the start
  if (description == display.step && percent == display.percent) return;
  display.step = description;
  display.percent = percent;
  const int filled = percent / 5;
  std::string bar = "[" + std::string(filled, '#') + std::string(20 - filled, '.') + "]";
  std::fprintf(stdout, display.tty ? "\r%s %3d%%  %-48s" : "%s %3d%%  %s\n", bar.c_str(), percent,
               description.c_str());
  std::fflush(stdout);
}

void show_instruction(std::string text) {
  if (!display.interactive || text == display.instruction) return;
  display.instruction = text;
  const marked_text shown = split_display_marker(text, marked_text_kind::instruction);
  const std::string arrow = shown.marker == display_marker::along
                                ? std::string(C_("(in the direction of the nominal value)")) + " "
                            : shown.marker == display_marker::against
                                ? std::string(C_("(against the nominal value)")) + " "
                                : std::string();
  if (!shown.text.empty()) std::fprintf(stdout, "\n>> %s%s\n", arrow.c_str(), shown.text.c_str());
  std::fflush(stdout);
}

void keep_result(std::string text) { display.result = text; }

// Why the station's configuration could not be read whole, for the note on a
// missing laboratory identity.
std::string config_fault;

volatile std::sig_atomic_t stop_requested = 0;
void on_interrupt(int) { stop_requested = 1; }

// Ctrl-C, SIGTERM and SIGHUP end the run between two cycles, so the
// instrument is restored and nothing is stored by half. A reader that goes
// away (calibrate | head -1) does not end the run: its output errors are
// reported at the end.
void handle_signals() {
  std::signal(SIGINT, on_interrupt);
  std::signal(SIGTERM, on_interrupt);
  std::signal(SIGHUP, on_interrupt);
  std::signal(SIGPIPE, SIG_IGN);
}


// With a torque tester the operator confirms with Enter; standard input is
// read without waiting so the cycle keeps its pace.
void take_confirmation(wzk& station, bool& input_open) {
  if (!input_open) return;
  pollfd p{STDIN_FILENO, POLLIN, 0};
  if (poll(&p, 1, 0) <= 0) return;
  char buf[256];
  const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
  if (n <= 0) {
    input_open = false;  // no operator at the keyboard: nothing more to read
    return;
  }
  if (std::memchr(buf, '\n', std::size_t(n))) station.set_confirmation();
}

// Drives the cycle every 10 ms (of the virtual or the wall clock) until
// the run is completed or stopped; Ctrl-C stops the run.
void drive(wzk& station, virtual_clock* vclock, bool confirm_from_keyboard) {
  bool input_open = confirm_from_keyboard;
  run_driver_hooks hooks;
  hooks.stop_requested = [] { return stop_requested != 0; };
  hooks.before_cycle = [&] { take_confirmation(station, input_open); };
  drive_run(station, vclock, drive_until::ended, hooks);
}

// What became of the run, on standard output (the stored run, its
// certificate and verdict) and standard error (everything that went wrong),
// and the exit status.
int report_outcome(const wzk& station, const start_request& request, const std::string& db,
                   const std::string& run_error) {
  const measurement& run = station.get_measurement();
  const bool stored = run.id > 0;
  // The same words as the window's alert: what became of the values.
  const completion_result& done = station.get_last_completion();
  const std::string summary = done.error.empty() ? "" : run_end_summary(done, stored ? run.id : 0);
  if (!stored) {
    if (!run_error.empty()) {
      std::cerr << "wzk_cli calibrate: " << run_error << "\n";
      if (!summary.empty()) std::cerr << "wzk_cli calibrate: " << summary << "\n";
      return EXIT_USAGE;
    }
    if (!station.get_input_error().empty()) {
      std::cerr << "wzk_cli calibrate: " << station.get_input_error() << "\n";
      return EXIT_USAGE;
    }
    if (stop_requested) {
      std::cerr << "wzk_cli calibrate: " << C_("the run was stopped; nothing was stored") << "\n";
      return EXIT_INCOMPLETE;
    }
    std::cerr << "wzk_cli calibrate: " << C_("the input ended before the run was completed; nothing was stored")
              << "\n";
    return EXIT_INCOMPLETE;
  }

  out() << "run " << run.id << " stored in " << masked_database_setting(db) << "\n";
  if (request.procedure != QUICK_CHECK_REPORT && station.get_last_completion().certificate_written) {
    char cwd[4096];
    const std::string dir = getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" : "";
    out() << "certificate: " << dir << station.get_report_filename() << "\n";
    const std::string& dcc = station.get_last_completion().dcc_filename;
    if (!dcc.empty()) out() << "dcc: " << dir << dcc << "\n";
  }
  if (station.get_lost_samples() > 0)
    out() << "samples lost in transfer: " << station.get_lost_samples() << " (values measured again: "
          << station.get_steps_measured_again_for_lost_samples() << ")\n";
  const marked_text shown = split_display_marker(display.result, marked_text_kind::verdict);
  const std::string& verdict = shown.text;
  if (!display.result.empty()) out() << "verdict: " << verdict << "\n";
  out().flush();

  // A stored run without a verdict was not judged in tolerance.
  const bool in_tolerance = station.get_outcome() == run_outcome::within_tolerance;
  int status = in_tolerance ? EXIT_OK : EXIT_OUT_OF_TOLERANCE;
  if (stop_requested)
    std::cerr << "wzk_cli calibrate: "
              << C_("the stop request came after the run's last step; the run was completed and stored") << "\n";
  if (!station.get_input_error().empty())
    std::cerr << "wzk_cli calibrate: "
              << translated_text("note: after the run's last step the simulation input went on with %s",
                                 {station.get_input_error()})
              << "\n";
  if (!station.get_raw_log_error().empty()) {
    std::cerr << "wzk_cli calibrate: " << station.get_raw_log_error() << "\n";
    status = EXIT_USAGE;
  }
  if (!run_error.empty()) {
    std::cerr << "wzk_cli calibrate: " << run_error << "\n";
    if (!summary.empty()) std::cerr << "wzk_cli calibrate: " << summary << "\n";
    status = EXIT_USAGE;
  }
  // The run and its PDF stand; the station is told what its configuration lacks.
  const std::string& dcc_note = station.get_last_completion().dcc_note;
  if (!dcc_note.empty())
    std::cerr << "wzk_cli calibrate: " << translated_text("note: %s", {dcc_note})
              << (config_fault.empty() ? "" : " (" + config_fault + ")") << "\n";
  const std::string output_problem = standard_output_problem();
  if (!output_problem.empty()) {
    std::cerr << "wzk_cli calibrate: "
              << translated_text("run %s was stored in %s, but writing to standard output failed: %s",
                                 {std::to_string(run.id), masked_database_setting(db), output_problem})
              << (display.result.empty() ? std::string() : " (" + translated_text("verdict: %s", {verdict}) + ")")
              << "\n";
    std::clearerr(stdout);  // reported here, with what was stored
    status = EXIT_USAGE;
  }
  return status;
}

int run_calibrate(const std::vector<std::string>& argv) {
  const std::vector<option_spec> opts = {
      {"db", true, CN_("database file (default kalvimo.db)")},
      {"tool", true, CN_("id of the tool record")},
      {"operator", true, CN_("id of the operator record")},
      {"procedure", true, CN_("quick, iso6789 or iso6789-repeats")},
      {"nominal", true, CN_("nominal value of a quick check, Nm")},
      {"temperature", true, CN_("ambient temperature, degrees Celsius")},
      {"humidity", true, CN_("relative humidity, percent")},
      {"timing-repeat", true, CN_("yes: a click that rises too fast is measured again (default yes)")},
      {"sim", true, CN_("simulation input file in place of a torque tester")},
      {"device", true, CN_("the connected torque tester (the one with this serial number when given)"), true},
      {"realtime", false, CN_("pace a simulated run by the wall clock")},
      {"no-open", false, CN_("do not open the certificate in the desktop's viewer")},
  };
  args a(argv, opts);
  if (a.help_requested) {
    out() << usage_text("calibrate", SUMMARY, opts);
    return EXIT_OK;
  }
  if (!a.positionals.empty()) throw usage_error(translated_text("unexpected argument '%s'", {a.positionals[0]}));
  const std::string db = a.str("db", "kalvimo.db");
  const int tool = a.id("tool");
  const int person = a.id("operator");
  start_request request;
  const std::string procedure = a.str("procedure");
  if (procedure == "quick") request.procedure = QUICK_CHECK_REPORT;
  else if (procedure == "iso6789") request.procedure = ISO6789_REPORT;
  else if (procedure == "iso6789-repeats") request.procedure = ISO6789_LIKE_REPORT_WITH_REPEATS;
  else throw usage_error(translated_text("--procedure must be quick, iso6789 or iso6789-repeats, not '%s'", {procedure}));
  if (request.procedure == QUICK_CHECK_REPORT) request.quick_nominal = a.num("nominal");
  else if (a.has("nominal")) throw usage_error(C_("--nominal belongs to the quick check"));
  request.temperature = a.num("temperature");
  request.humidity = a.num("humidity");
  request.repeat_on_timing = a.yes_no("timing-repeat", true);
  const bool device = a.has("device");
  if (device == a.has("sim")) throw usage_error(C_("give either --sim FILE or --device [SERIAL]"));
  const std::string sim = a.str("sim", "");
  if (!device) require_simulation_input(sim);
  if (device && a.has("realtime"))
    throw usage_error(C_("--realtime belongs to --sim; a torque tester is always real time"));
  require_existing_database(db);
  // A run is stored into a station that exists: a server database of
  // another program is refused by name, not given the station's tables.
  { const station_database existing(open_existing_station_database(db)); }
  const bool realtime = device || a.has("realtime");
  divert_diagnostics();
  display.tty = isatty(fileno(stdout));
  display.interactive = device;

  handle_signals();

  // The station's configuration, read as the window reads it: the run is
  // measured with its peak factors.
  gui_config cfg;
  std::vector<std::string> config_warnings;
  read_station_config("wzk_gui.conf", cfg, config_warnings, &config_fault);
  for (const std::string& w : config_warnings)
    std::cerr << "wzk_cli calibrate: " << translated_text("warning: %s", {w}) << "\n";

  virtual_clock vclock;
  const wzk_clock& clock = realtime ? default_clock() : static_cast<const wzk_clock&>(vclock);
  wzk station(nullptr, nullptr, nullptr, show_instruction, show_progress, keep_result, db,
              cfg.start_peak_torque_factor, cfg.stop_peak_torque_factor, nullptr, clock);
  station.set_open_certificates(!a.has("no-open"));
  station.set_dcc_parties(cfg.parties());
  station.load_test_person(person);
  station.load_test_object(tool);
  if (device) {
    const std::string serial = a.str("device");
    if (serial.empty())
      station.connect_WZK();
    else
      station.connect_WZK(serial);
    out() << translated_text("torque tester %s %s (record %s)",
                             {station.get_torque_tester_model(), station.get_torque_tester_serial(),
                              std::to_string(station.get_torque_tester_id())})
          << "\n";
    out().flush();
  } else {
    station.connect_measurement_input(sim);
  }
  // A torque tester past its recommended recalibration still measures; the operator is told, not stopped.
  if (recalibration_date_state(station.get_torque_tester_next_cal_date(), local_today()) == recalibration_state::passed)
    std::cerr << "wzk_cli calibrate: "
              << translated_text("warning: the recommended recalibration date %s of the torque tester %s has passed",
                                 {station.get_torque_tester_next_cal_date(), station.get_torque_tester_serial()})
              << "\n";

  std::string refused;
  try {
    refused = check_and_start(station, request);
  } catch (const std::exception& e) {
    // The controller refused to start (no raw log, no room for another run, ...): nothing was measured.
    refused = e.what();
  }
  if (!refused.empty()) {
    std::cerr << "wzk_cli calibrate: " << translated_text("start refused: %s", {refused}) << "\n";
    return EXIT_USAGE;
  }
  if (device)
    std::fprintf(stdout, "%s\n", C_("Press Enter to confirm when an instruction asks for it; Ctrl-C stops the run."));
  std::string run_error;
  try {
    drive(station, realtime ? nullptr : &vclock, device);
  } catch (const std::exception& e) {
    // Reported below, after what was stored (the run may be stored, with
    // its certificate or its torque tester failing afterwards).
    run_error = e.what();
  }
  if (display.tty) std::fputc('\n', stdout);
  return report_outcome(station, request, db, run_error);
}

command_registration reg("calibrate", SUMMARY, run_calibrate);

}  // namespace
}  // namespace cli
