// The SQLite backend: a database file opened with the SQLite library.
#pragma once

#include <sqlite3.h>

#include "db_connection.h"

class sqlite_connection : public db_connection {
public:
  // Takes over an open handle; closing the connection closes it.
  sqlite_connection(sqlite3* handle, const std::string& file);
  ~sqlite_connection() override;
  sqlite_connection(const sqlite_connection&) = delete;
  sqlite_connection& operator=(const sqlite_connection&) = delete;

  const sql_dialect& dialect() const override { return sqlite_dialect(); }
  std::unique_ptr<db_statement> prepare(const std::string& sql) override;
  std::unique_ptr<db_statement> prepare_insert(const std::string& sql) override { return prepare(sql); }
  long long last_insert_id() const override { return sqlite3_last_insert_rowid(db_); }
  bool exec(const std::string& sql) override;
  bool begin() override { return exec("BEGIN;"); }
  bool begin_write() override { return exec("BEGIN IMMEDIATE;"); }
  bool in_transaction() const override { return !sqlite3_get_autocommit(db_); }
  int error_code() const override { return sqlite3_errcode(db_); }
  std::string error_message() const override { return sqlite3_errmsg(db_); }
  std::string failure_words() const override {
    return error_message() + " (SQLite code " + std::to_string(sqlite3_extended_errcode(db_)) + ")";
  }
  bool failure_is_transient() const override { return false; }

  // For the SQLite-only parts of the library (opening, the table check).
  sqlite3* handle() const { return db_; }

private:
  sqlite3* db_;
};
