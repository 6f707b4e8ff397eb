// Fuzz target: the station's configuration wzk_gui.conf as both programs
// read it at start (read_station_config, libconfuse underneath). The
// configuration in force is then written back as the window does at its
// end and read again: the station must find the same configuration.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "gui_config.h"
#include "scratch_dir.h"

namespace {

bool same(const dcc_contact& a, const dcc_contact& b) {
  return a.name == b.name && a.email == b.email && a.city == b.city && a.country == b.country;
}

bool same(const gui_config& a, const gui_config& b) {
  return a.database == b.database && a.start_peak_torque_factor == b.start_peak_torque_factor &&
         a.stop_peak_torque_factor == b.stop_peak_torque_factor &&
         a.initial_test_person_id == b.initial_test_person_id &&
         a.initial_test_object_id == b.initial_test_object_id && a.database_timeout == b.database_timeout &&
         same(a.laboratory, b.laboratory) && same(a.customer, b.customer);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::scratch_dir& dir = fuzz::scratch_dir::get();
  const std::string file = dir.write("wzk_gui.conf", data, size);
  gui_config cfg;
  std::vector<std::string> warnings;
  std::string fault;
  const config_read read = read_station_config(file, cfg, warnings, &fault);
  if (read != config_read::refused) {
    const std::string written = dir.path() + "/written.conf";
    if (!write_gui_config(written, cfg)) std::abort();
    gui_config again;
    std::vector<std::string> warnings_again;
    if (read_station_config(written, again, warnings_again) != config_read::whole) std::abort();
    if (!same(cfg, again) || !warnings_again.empty()) std::abort();
  }
  dir.empty();
  return 0;
}
