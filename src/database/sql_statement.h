// A prepared statement that is released on every path, so no statement
// stays open between operations, plus the error helpers all record reads
// and writes share.
#pragma once

#include <memory>
#include <string>

#include "db_connection.h"

class sql_statement {
public:
  // Prepares sql on db; returns db_ok or the connection's error code.
  int prepare(db_connection* db, const std::string& sql);
  // The same for an insert whose new key is read with last_insert_id().
  int prepare_insert(db_connection* db, const std::string& sql);
  db_statement* get() const { return stmt_.get(); }
  db_statement* operator->() const { return stmt_.get(); }
  explicit operator bool() const { return stmt_ != nullptr; }
  // Releases the statement now; harmless when nothing is prepared.
  void finalize() { stmt_.reset(); }

private:
  int take(db_connection* db, std::unique_ptr<db_statement> st);
  std::unique_ptr<db_statement> stmt_;
};

// Writes "<what> <rc> = <connection's message>" to standard error, the
// format of every SQL error line of the record layer.
void report_sql_error(const char* what, int rc, db_connection* db);

// Writes the error line like report_sql_error and throws it as a runtime
// error that also names what was being loaded ("test_object 5").
[[noreturn]] void load_failed(db_connection* db, const char* what, int rc, const std::string& loading);
