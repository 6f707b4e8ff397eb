// Opening a database on a PostgreSQL server as a station database.
#include <memory>
#include <stdexcept>

#include "pg_connection.h"
#include "schema.h"
#include "station_opening.h"

// Connects, makes the tables of an empty schema (read-write only) and checks
// them. Every failure names the database without its password.
db_connection* open_postgresql_station(const std::string& setting, open_mode mode) {
  std::string reason;
  std::unique_ptr<pg_connection> connection;
  try {
    connection = std::make_unique<pg_connection>(setting);
    if (mode == open_mode::read_only && !connection->exec("SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY"))
      throw std::runtime_error("making the session read-only: " + connection->failure_words());
    if (mode == open_mode::read_write) create_missing_schema(connection.get());
    reason = schema_problem(connection.get());
  } catch (const std::exception& e) {
    reason = e.what();
  }
  if (reason.empty()) return connection.release();
  throw std::runtime_error("Can't open PostgreSQL database " + masked_database_setting(setting) + ": " + reason);
}
