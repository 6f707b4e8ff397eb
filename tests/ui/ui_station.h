// A scratch working directory for the window: the station's database with
// an operator, the simulated torque tester (row 1) and tools, the built
// translations as ./po, a logfiles/ folder and a short simulation input.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "database_file.h"

// The leak checker of the sanitizer build is not told about the X server
// connection's and the font libraries' process-lifetime caches.
extern "C" __attribute__((used, visibility("default"))) inline const char* __lsan_default_suppressions() {
  return "leak:libX11.so\nleak:libXft.so\nleak:libfontconfig.so\nleak:libxcb.so\nleak:libXrender.so\n"
         "leak:libXext.so\nleak:libXfixes.so\nleak:libXcursor.so\nleak:libXinerama.so\n";
}

struct ui_station {
  std::filesystem::path dir;

  ui_station() {
    char pattern[] = "/tmp/wzk_ui_XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    dir = pattern;
    std::filesystem::create_directory(dir / "logfiles");
    std::filesystem::create_directory_symlink(std::filesystem::path(WZK_BINARY_DIR) / "po", dir / "po");
    db_connection* db = open_station_database((dir / "kalvimo.db").string());
    exec(db,
         "INSERT INTO test_person (id, name, supervisor, uncertainty) VALUES (1, 'Erika Mustermann', 'Max', 0.002);"
         "INSERT INTO torque_tester (id, serial_number, manufacturer, model, next_calibration_date, "
         "calibration_date, calibration_number, max_torque, resolution, uncertainty_of_measurement) VALUES "
         "(1, 'SIM-0001', 'Vantrel', 'WZK-300', '2027-06-30', '2026-06-30', 'K-7', 300, 0.01, 0.002);"
         "INSERT INTO test_object VALUES (1, 1, 'PM-0101', 'A-1/2', 'Demo', 'Beam 100', 'I', 'A', 0, 0.42, 10, "
         "100, 0.5, '', 0, 0);"
         "INSERT INTO test_object VALUES (2, 1, 'PM-0102', 'K-2207', 'Demo', 'Click 60', 'II', 'A', 1, 0.35, 12, "
         "60, 0.2, '', 0, 0.5);");
    close_station_database(db);
    std::ofstream(dir / "run.sim") << "0 0\n0.1 0\n0.2 1\n";
  }
  ~ui_station() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  std::string path(const std::string& name) const { return (dir / name).string(); }

  void sql(const std::string& statements) const {
    db_connection* db = open_station_database(path("kalvimo.db"));
    exec(db, statements);
    close_station_database(db);
  }

  std::string read(const std::string& name) const {
    std::ifstream in(dir / name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  static void exec(db_connection* db, const std::string& statements) {
    if (!db->exec(statements)) throw std::runtime_error("SQL failed: " + db->error_message());
  }
};
