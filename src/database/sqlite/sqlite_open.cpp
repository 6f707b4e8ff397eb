// Opening an SQLite file as a station database.
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "schema.h"
#include "sqlite_connection.h"
#include "database_file.h"
#include "station_opening.h"

namespace fs = std::filesystem;

namespace {

bool writes(open_mode mode) { return mode != open_mode::read_only; }

std::string directory_of(const std::string& file) {
  fs::path dir = fs::path(file).parent_path();
  return dir.empty() ? std::string(".") : dir.string();
}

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

}  // namespace

db_connection* open_sqlite_station(const std::string& file, open_mode mode, int lock_wait_ms) {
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

void let_page_caches_grow_on_demand() { sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0); }
