// Shared pieces of the database tests: a fresh station database in its own
// temporary directory, a second connection for looking at the file from
// outside, and capture of the program log.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "busy_retry.h"
#include "database_file.h"
#include "sqlite_connection.h"
#include "log_capture.h"
#include "scratch_dir.h"

namespace dbtest {

namespace fs = std::filesystem;

// Executes sql on db and fails the test on an error.
inline void exec(sqlite3* db, const std::string& sql) {
  char* err = nullptr;
  int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
  ASSERT_EQ(rc, SQLITE_OK) << sql << ": " << (err ? err : "");
  sqlite3_free(err);
}

// First column of the first row of a query, as an integer (-1 without a row).
inline long long query_int(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
    return -1;
  }
  long long v = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
  sqlite3_finalize(st);
  return v;
}

// The same on an open station connection, whichever its backend.
inline void exec(db_connection* db, const std::string& sql) {
  ASSERT_TRUE(db->exec(sql)) << sql << ": " << db->error_message();
}

inline long long query_int(db_connection* db, const std::string& sql) {
  std::unique_ptr<db_statement> st = db->prepare(sql);
  const int rc = st ? st->step() : db->error_code();
  if (rc != db_row && rc != db_done) {
    ADD_FAILURE() << sql << ": " << db->error_message();
    return -1;
  }
  return rc == db_row ? st->column_int(0) : -1;
}

// First column of the first row as a text ("" for NULL; "<no row>" without a row).
inline std::string query_text(db_connection* db, const std::string& sql) {
  std::unique_ptr<db_statement> st = db->prepare(sql);
  const int rc = st ? st->step() : db->error_code();
  if (rc != db_row && rc != db_done) {
    ADD_FAILURE() << sql << ": " << db->error_message();
    return "<error>";
  }
  return rc == db_row ? st->column_text(0) : "<no row>";
}

// The SQLite handle under a station connection, for what only SQLite has.
inline sqlite3* sqlite_handle(db_connection* db) { return static_cast<sqlite_connection*>(db)->handle(); }

// A station connection over a plain SQLite handle, which it closes.
inline std::unique_ptr<sqlite_connection> wrap(sqlite3* handle) {
  return std::make_unique<sqlite_connection>(handle, "test database");
}

// A plain connection to a file, as another program would have it.
inline sqlite3* open_plain(const fs::path& file) {
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) ADD_FAILURE() << "open " << file;
  return db;
}

using test_support::log_capture;

// Tool rows inserted with only the columns a test is about get numbers and
// a type code in the others, as every loadable tool row has them.
template <class Connection>
void complete_tool_rows(Connection* db) {
  exec(db,
       "UPDATE test_object SET active = COALESCE(active, 1), DIN_type = COALESCE(DIN_type, 'I'), "
       "DIN_class = COALESCE(DIN_class, 'A'), dir_of_rotation = COALESCE(dir_of_rotation, 1), "
       "lever_length = COALESCE(lever_length, 0), min_torque = COALESCE(min_torque, 0), "
       "max_torque = COALESCE(max_torque, 10), resolution = COALESCE(resolution, 0.1), "
       "accuracy = COALESCE(accuracy, 0), peak_trigger2_factor = COALESCE(peak_trigger2_factor, 0);");
}

// A new station database file in a temporary directory, opened as the
// station opens it, for tests of programs that read the file. Busy waits are
// shortened to a thousandth. (The database tests run on both backends with
// station_db_fixture.h.)
class station_file_test : public ::testing::Test {
protected:
  void SetUp() override {
    scratch.emplace("wzk_db_test");
    dir = scratch->path();
    file = dir / "kalvimo.db";
    db = open_station_database(file.string());
    set_busy_retry_delay_scale(0.001);
  }
  void TearDown() override {
    if (!scratch) return;  // skipped before SetUp made anything
    set_busy_retry_delay_scale(1.0);
    close_station_database(db);
    scratch.reset();
  }

  long long count(const std::string& table) { return query_int(db, "SELECT count(*) FROM " + table); }

  log_capture out;  // keeps the diagnostics for the test to read
  std::optional<test_support::scratch_dir> scratch;
  fs::path dir;
  fs::path file;
  db_connection* db = nullptr;
};

}  // namespace dbtest
