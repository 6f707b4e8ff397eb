#include "gui_config.h"

#include <confuse.h>

#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "db_connection.h"

namespace {

// Switches the numeric locale to "C" for its lifetime: libconfuse reads and
// prints floats through the C library, which follows LC_NUMERIC, so a German
// locale would reject "0.6" and write "0,600000".
class c_numeric_locale {
public:
  c_numeric_locale() {
    const char* current = std::setlocale(LC_NUMERIC, nullptr);
    saved_ = current ? current : "C";
    std::setlocale(LC_NUMERIC, "C");
  }
  ~c_numeric_locale() { std::setlocale(LC_NUMERIC, saved_.c_str()); }
  c_numeric_locale(const c_numeric_locale&) = delete;
  c_numeric_locale& operator=(const c_numeric_locale&) = delete;

private:
  std::string saved_;
};

// Faults in the file are not reported (the defaults stay in force).
void quiet(cfg_t*, const char*, va_list) {}

// The options as the parser confirms them. libconfuse stores a value before
// it has checked it, so a wrong type ("two" for an id) would leave 0 in the
// option; only values that were set without a fault are taken.
gui_config* confirmed = nullptr;

int confirm(cfg_t* c, cfg_opt_t* opt) {
  if (!confirmed) return 0;
  const std::string name = cfg_opt_name(opt);
  if (name == "database") {
    if (const char* db = cfg_getstr(c, "database")) confirmed->database = db;
  } else if (name == "start_peak_torque_factor") {
    confirmed->start_peak_torque_factor = cfg_getfloat(c, "start_peak_torque_factor");
  } else if (name == "stop_peak_torque_factor") {
    confirmed->stop_peak_torque_factor = cfg_getfloat(c, "stop_peak_torque_factor");
  } else if (name == "selected_test_person") {
    confirmed->initial_test_person_id = cfg_getint(c, "selected_test_person");
  } else if (name == "selected_test_object") {
    confirmed->initial_test_object_id = cfg_getint(c, "selected_test_object");
  }
  return 0;
}

struct confuse_options {
  cfg_opt_t opts[6];
  explicit confuse_options(const gui_config& d)
      : opts{CFG_STR("database", const_cast<char*>(d.database.c_str()), CFGF_NONE),
             CFG_FLOAT("start_peak_torque_factor", d.start_peak_torque_factor, CFGF_NONE),
             CFG_FLOAT("stop_peak_torque_factor", d.stop_peak_torque_factor, CFGF_NONE),
             CFG_INT("selected_test_person", d.initial_test_person_id, CFGF_NONE),
             CFG_INT("selected_test_object", d.initial_test_object_id, CFGF_NONE), CFG_END()} {}
};

}  // namespace

bool read_gui_config(const std::string& path, gui_config& cfg) {
  c_numeric_locale c_locale;
  confuse_options options(cfg);
  cfg_t* c = cfg_init(options.opts, CFGF_NONE);
  if (!c) return false;
  cfg_set_error_function(c, quiet);
  for (const char* name : {"database", "start_peak_torque_factor", "stop_peak_torque_factor",
                           "selected_test_person", "selected_test_object"})
    cfg_set_validate_func(c, name, confirm);
  // Values confirmed before a fault are kept, like the defaults.
  gui_config read = cfg;
  confirmed = &read;
  const int result = cfg_parse(c, path.c_str());
  confirmed = nullptr;
  cfg_free(c);
  cfg = read;
  return result == CFG_SUCCESS;
}

bool write_gui_config(const std::string& path, const gui_config& cfg) {
  c_numeric_locale c_locale;
  confuse_options options(cfg);
  cfg_t* c = cfg_init(options.opts, CFGF_NONE);
  if (!c) return false;
  const std::string fresh = path + ".new";
  FILE* f = std::fopen(fresh.c_str(), "w");
  bool ok = f != nullptr;
  if (f) {
    ok = cfg_print(c, f) == 0;
    ok = std::fclose(f) == 0 && ok;
  }
  cfg_free(c);
  if (ok) ok = std::rename(fresh.c_str(), path.c_str()) == 0;
  if (!ok) std::remove(fresh.c_str());
  return ok;
}

void print_gui_config(const gui_config& cfg) {
  // A password in a server setting is never echoed.
  std::printf("database: %s\n", masked_database_setting(cfg.database).c_str());
  std::printf("start_peak_torque_factor: %f\n", cfg.start_peak_torque_factor);
  std::printf("stop_peak_torque_factor: %f\n", cfg.stop_peak_torque_factor);
  std::printf("initial_test_person_id: %li\n", cfg.initial_test_person_id);
  std::printf("initial_test_object_id: %li\n", cfg.initial_test_object_id);
}
