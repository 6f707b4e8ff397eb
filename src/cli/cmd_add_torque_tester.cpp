// wzk_cli add-torque-tester: stores a torque tester record typed in, as a
// station that calibrates on simulation inputs needs one (a connected
// instrument registers itself). Checked as an instrument's calibration data
// are, and refused in the same words.
#include "cli_text.h"
#include "command.h"
#include "station_options.h"

namespace cli {
namespace {

const char* SUMMARY = CN_("store a new torque tester record; prints its id");

int run_add_torque_tester(const std::vector<std::string>& argv) {
  const std::vector<option_spec> opts = {
      {"db", true, CN_("database file (default kalvimo.db)")},
      {"serial", true, CN_("serial number")},
      {"manufacturer", true, CN_("manufacturer")},
      {"model", true, CN_("model designation")},
      {"max", true, CN_("nominal value (upper limit of the range), Nm")},
      {"resolution", true, CN_("resolution, Nm")},
      {"uncertainty", true, CN_("expanded uncertainty of measurement (k=2), a fraction above 0 and below 1")},
      {"calibration-date", true, CN_("date of its calibration, YYYY-MM-DD (default: none)")},
      {"next-calibration-date", true, CN_("recommended recalibration, YYYY-MM-DD or YYYY-MM (default: none)")},
      {"calibration-number", true, CN_("number of its calibration certificate (default: none)")},
  };
  args a(argv, opts);
  if (a.help_requested) {
    out() << usage_text("add-torque-tester", SUMMARY, opts);
    return EXIT_OK;
  }
  if (!a.positionals.empty()) throw usage_error(translated_text("unexpected argument '%s'", {a.positionals[0]}));
  // Only what cannot be read is refused here; the values are the record check's.
  torque_tester candidate;
  candidate.serial_number = a.str("serial");
  candidate.manufacturer = a.str("manufacturer");
  candidate.model = a.str("model");
  candidate.max_torque = a.num_as_written("max");
  candidate.resolution = a.num_as_written("resolution");
  candidate.uncertainty_of_measurement = a.num_as_written("uncertainty");
  candidate.calibration_date = a.str("calibration-date", "");
  candidate.next_calibration_date = a.str("next-calibration-date", "");
  candidate.calibration_number = a.str("calibration-number", "");
  divert_diagnostics();
  wzk station(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, a.str("db", "kalvimo.db"), 0.6, 0.1, nullptr);
  const int id = station.new_torque_tester(candidate);
  out() << id << "\n";
  flush_out("torque tester " + std::to_string(id) + " was stored");
  return EXIT_OK;
}

command_registration reg("add-torque-tester", SUMMARY, run_add_torque_tester);

}  // namespace
}  // namespace cli
