/*
 * Turns the null a connection returns for a failed prepare into an error code, and the
 * connection's last error into the exceptions that record reads and writes throw.
 */
#include "sql_statement.h"

#include <stdexcept>

#include "sql_error.h"

int sql_statement::take(db_connection* db, std::unique_ptr<db_statement> st) {
  stmt_ = std::move(st);
  if (stmt_) return db_ok;
  // An empty statement prepares to nothing without an error of its own.
  return db->error_code() != db_ok ? db->error_code() : db_error;
}

int sql_statement::prepare(db_connection* db, const std::string& sql) {
  // The old statement is released before the new one is prepared, so the two are never open
  // together.
  finalize();
  return take(db, db->prepare(sql));
}

int sql_statement::prepare_insert(db_connection* db, const std::string& sql) {
  finalize();
  return take(db, db->prepare_insert(sql));
}

std::string database_failure(db_connection* db, const std::string& doing) {
  return doing + " in " + db->name() + ": " + db->failure_words();
}

void read_failed(db_connection* db, const std::string& doing) { throw sql_error(database_failure(db, doing)); }

void write_failed(db_connection* db, const std::string& doing) { throw std::runtime_error(database_failure(db, doing)); }
