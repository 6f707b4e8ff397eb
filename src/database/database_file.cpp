#include "database_file.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "station_opening.h"

namespace fs = std::filesystem;

namespace {

db_connection* open_database(const std::string& setting, open_mode mode, int lock_wait_ms) {
  if (is_postgresql_setting(setting)) return open_postgresql_station(setting, mode);
  return open_sqlite_station(setting, mode, lock_wait_ms);
}

}  // namespace

db_connection* open_station_database(const std::string& file, int lock_wait_ms) {
  return open_database(file, open_mode::read_write, lock_wait_ms);
}

db_connection* open_existing_station_database(const std::string& file, int lock_wait_ms) {
  return open_database(file, open_mode::existing, lock_wait_ms);
}

db_connection* open_station_database_read_only(const std::string& file, int lock_wait_ms) {
  return open_database(file, open_mode::read_only, lock_wait_ms);
}

void require_existing_database(const std::string& setting) {
  if (is_postgresql_setting(setting) || is_private_database(setting)) return;
  std::error_code ec;
  const fs::file_status status = fs::status(setting, ec);
  if (!fs::exists(status))
    throw std::runtime_error("Can't open sqlite database " + setting + ": the file does not exist");
  if (!fs::is_regular_file(status))
    throw std::runtime_error("Can't open sqlite database " + setting + ": it is not a regular file");
}

void close_station_database(db_connection* db) { delete db; }
