// A real PostgreSQL server for the tests and a fresh database on it per
// test. The server belongs to the build tree (see pg_test_server.sh): ctest
// starts it before the tests that need it and stops it after them; a test
// program run by hand starts it itself when it is not running.
#pragma once

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "program.h"
#include "scratch_dir.h"

namespace test_support {

inline std::string pg_test_server_dir() { return WZK_TEST_PG_DIR; }

// Starts the build tree's server unless it runs; throws with the script's
// error (for instance when PostgreSQL is not installed).
inline void start_pg_test_server(const std::string& dir = pg_test_server_dir()) {
  const program_result r = run_program({"/bin/sh", WZK_SOURCE_DIR "/tests/common/pg_test_server.sh", "start", dir});
  if (r.status != 0) throw std::runtime_error("cannot start the test's PostgreSQL server: " + r.err);
}

// Stops the server in dir as an administrator would; start_pg_test_server
// starts it again with its databases.
inline void halt_pg_test_server(const std::string& dir) {
  const program_result r = run_program({"/bin/sh", WZK_SOURCE_DIR "/tests/common/pg_test_server.sh", "halt", dir});
  if (r.status != 0) throw std::runtime_error("cannot stop the test's PostgreSQL server: " + r.err);
}

// Stops a server started with start_pg_test_server and removes its directory.
inline void stop_pg_test_server(const std::string& dir) {
  run_program({"/bin/sh", WZK_SOURCE_DIR "/tests/common/pg_test_server.sh", "stop", dir});
}

inline std::string pg_test_password(const std::string& dir = pg_test_server_dir()) {
  std::string p = read_file(dir + "/password");
  while (!p.empty() && p.back() == '\n') p.pop_back();
  return p;
}

// The setting that reaches database `name` of the server in dir, with the
// password in it as a lab might write it.
inline std::string pg_test_setting(const std::string& name, const std::string& dir = pg_test_server_dir()) {
  return "postgresql://wzk_test:" + pg_test_password(dir) + "@/" + name + "?host=" + dir + "/socket";
}

// Runs sql on database `name` of the server as its owner; false on failure.
inline bool pg_admin(const std::string& sql, std::string* error = nullptr, const std::string& name = "postgres",
                     const std::string& dir = pg_test_server_dir()) {
  PGconn* c = PQconnectdb(pg_test_setting(name, dir).c_str());
  bool ok = PQstatus(c) == CONNECTION_OK;
  if (ok) {
    PGresult* r = PQexec(c, sql.c_str());
    ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
    PQclear(r);
  }
  if (!ok && error) *error = PQerrorMessage(c);
  PQfinish(c);
  return ok;
}

// A new, empty database on the server, dropped again at the end.
class pg_test_database {
public:
  explicit pg_test_database(const std::string& dir = pg_test_server_dir()) : dir_(dir) {
    start_pg_test_server(dir_);
    static std::atomic<int> counter{0};
    name_ = "wzk_" + std::to_string(getpid()) + "_" + std::to_string(++counter);
    std::string error;
    if (!pg_admin("CREATE DATABASE " + name_ + " STRATEGY = FILE_COPY", &error, "postgres", dir_))
      throw std::runtime_error("cannot create the test database " + name_ + ": " + error);
  }
  ~pg_test_database() { pg_admin("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)", nullptr, "postgres", dir_); }
  pg_test_database(const pg_test_database&) = delete;
  pg_test_database& operator=(const pg_test_database&) = delete;

  const std::string& name() const { return name_; }
  std::string setting() const { return pg_test_setting(name_, dir_); }
  std::string password() const { return pg_test_password(dir_); }
  // Runs sql in this database as its owner.
  bool admin(const std::string& sql, std::string* error = nullptr) const { return pg_admin(sql, error, name_, dir_); }

private:
  std::string dir_;
  std::string name_;
};

}  // namespace test_support
