#include "database_file.h"

#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "pg_connection.h"
#include "schema.h"
#include "sqlite_connection.h"

namespace fs = std::filesystem;

namespace {

// read_write creates the five tables in a database without any; existing
// writes only into a database that holds them already.
enum class open_mode { read_write, existing, read_only };

bool writes(open_mode mode) { return mode != open_mode::read_only; }

std::string directory_of(const std::string& file) {
  fs::path dir = fs::path(file).parent_path();
  return dir.empty() ? std::string(".") : dir.string();
}

// SQLite's names for a private database in memory (":memory:") or in a
// temporary file (""): no file or directory of ours is involved.
bool is_private_database(const std::string& file) { return file.empty() || file == ":memory:"; }

// Everything that can go wrong between opening and handing out the
// connection; returns "" when the connection is ready.
std::string prepare_connection(sqlite_connection& connection, open_mode mode, const std::string& dir,
                               int lock_wait_ms) {
  sqlite3* db = connection.handle();
  // Wait a little for a writer of another program to finish its commit.
  sqlite3_busy_timeout(db, lock_wait_ms);
  try {
    if (mode == open_mode::read_write) create_missing_schema(&connection);
    std::string problem = schema_problem(&connection);
    if (!problem.empty()) return problem;
  } catch (const std::runtime_error& e) {
    if (sqlite3_errcode(db) == SQLITE_BUSY)
      return std::string("the database is locked by another program: ") + e.what();
    return e.what();
  }
  if (writes(mode)) {
    if (sqlite3_db_readonly(db, "main") == 1) return "the file is read-only";
    // SQLite writes its journal next to the file; without that no run can be saved.
    if (!dir.empty() && access(dir.c_str(), W_OK) != 0) return "directory " + dir + " is not writable";
  }
  // From here on the record layer meets a lock at once and decides itself
  // whether to wait (the run save does).
  sqlite3_busy_timeout(db, 0);
  sqlite3_exec(db, "PRAGMA foreign_keys = ON;", nullptr, nullptr, nullptr);
  // A listing reads each page of a table about once, in order. A cache
  // beyond the few pages its cursors stand on buys nothing, and every page
  // it holds is fresh memory: on the due list over ten years that was a
  // quarter of the time. 256 KiB holds the paths of a dozen cursors.
  if (mode == open_mode::read_only) sqlite3_exec(db, "PRAGMA cache_size = -256;", nullptr, nullptr, nullptr);
  return "";
}

db_connection* open_checked(const std::string& file, open_mode mode, int lock_wait_ms) {
  std::error_code ec;
  const bool is_private = is_private_database(file);
  const bool existed = is_private || fs::exists(file, ec);
  const std::string dir = is_private ? std::string() : directory_of(file);
  // A reading connection serves one thread at a time and takes no lock of
  // its own for each of the many column reads of a listing.
  const int flags = mode == open_mode::read_write ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE
                    : mode == open_mode::existing ? SQLITE_OPEN_READWRITE
                                                  : SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX;
  std::string reason;
  sqlite3* db = nullptr;
  std::unique_ptr<sqlite_connection> connection;

  if (!is_private && !fs::is_directory(dir, ec)) {
    reason = "directory " + dir + " does not exist";
  } else if (fs::is_directory(file, ec)) {
    reason = "it is a directory";
  } else if (existed && !is_private && !fs::is_regular_file(file, ec)) {
    // A FIFO would hold the open until something writes to it.
    reason = "it is not a regular file";
  } else if (mode != open_mode::read_write && !existed) {
    reason = "the file does not exist";
  } else if (sqlite3_open_v2(file.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    reason = db ? sqlite3_errmsg(db) : "out of memory";
    if (!existed && access(dir.c_str(), W_OK) != 0) reason += " (directory " + dir + " is not writable)";
    sqlite3_close(db);
  } else {
    connection = std::make_unique<sqlite_connection>(db, file);
    reason = prepare_connection(*connection, mode, dir, lock_wait_ms);
  }
  if (reason.empty()) return connection.release();

  connection.reset();
  // A file this call created holds nothing of anyone's; take it away again.
  if (!existed && fs::exists(file, ec) && fs::file_size(file, ec) == 0) fs::remove(file, ec);
  throw std::runtime_error("Can't open sqlite database " + file + ": " + reason);
}

// Connects, makes the tables of an empty schema (read-write only) and checks
// them. Every failure names the database without its password.
db_connection* open_postgresql(const std::string& setting, open_mode mode) {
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

db_connection* open_database(const std::string& setting, open_mode mode, int lock_wait_ms) {
  if (is_postgresql_setting(setting)) return open_postgresql(setting, mode);
  return open_checked(setting, mode, lock_wait_ms);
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
