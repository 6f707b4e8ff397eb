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

// "<doing> in <database>: <the database's words and code>", the one form of
// every database failure's message: what the station was doing ("loading
// tool 5"), the database as the operator set it with its password masked,
// and what the database said.
std::string database_failure(db_connection* db, const std::string& doing);

// Throws database_failure as an sql_error: a read that failed, which a
// caller listing what it can read must still stop at.
[[noreturn]] void read_failed(db_connection* db, const std::string& doing);

// Throws database_failure as a std::runtime_error: a change that failed.
[[noreturn]] void write_failed(db_connection* db, const std::string& doing);
