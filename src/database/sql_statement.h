// A prepared statement that is finalized on every path, so no statement
// stays open between operations, plus the column and bind helpers all
// record reads and writes share.
#pragma once

#include <sqlite3.h>

#include <string>

class sql_statement {
public:
  sql_statement() = default;
  ~sql_statement() { finalize(); }
  sql_statement(const sql_statement&) = delete;
  sql_statement& operator=(const sql_statement&) = delete;

  // Prepares sql on db; returns SQLite's result code.
  int prepare(sqlite3* db, const char* sql);
  sqlite3_stmt* get() const { return stmt_; }
  explicit operator bool() const { return stmt_ != nullptr; }
  // Releases the statement now; harmless when nothing is prepared.
  void finalize();

private:
  sqlite3_stmt* stmt_ = nullptr;
};

// Text of a column; a NULL reads as the empty string.
std::string column_string(sqlite3_stmt* stmt, int col);

// Binds a text by its terminating zero. The text must stay unchanged until
// the statement has been stepped (all callers bind record fields).
int bind_string(sqlite3_stmt* stmt, int param, const std::string& text);

// Writes "<what>: <rc> = <connection's message>" to standard error, the
// format of every SQL error line of the record layer.
void report_sql_error(const char* what, int rc, sqlite3* db);

// Writes the error line like report_sql_error and throws it as a runtime
// error that also names what was being loaded ("test_object 5").
[[noreturn]] void load_failed(sqlite3* db, const char* what, int rc, const std::string& loading);
