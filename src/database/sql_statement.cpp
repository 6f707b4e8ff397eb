#include "sql_statement.h"

#include "sql_error.h"

#include <cstdio>
#include <stdexcept>

int sql_statement::prepare(sqlite3* db, const char* sql) {
  finalize();
  return sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr);
}

void sql_statement::finalize() {
  // The result repeats the last step's error, which the caller has already seen.
  sqlite3_finalize(stmt_);
  stmt_ = nullptr;
}

std::string column_string(sqlite3_stmt* stmt, int col) {
  const unsigned char* text = sqlite3_column_text(stmt, col);
  if (!text) return std::string();
  return std::string(reinterpret_cast<const char*>(text), sqlite3_column_bytes(stmt, col));
}

int bind_string(sqlite3_stmt* stmt, int param, const std::string& text) {
  return sqlite3_bind_text(stmt, param, text.c_str(), -1, SQLITE_STATIC);
}

void report_sql_error(const char* what, int rc, sqlite3* db) {
  fprintf(stderr, "%s %i = %s\n", what, rc, sqlite3_errmsg(db));
}

void load_failed(sqlite3* db, const char* what, int rc, const std::string& loading) {
  report_sql_error(what, rc, db);
  throw sql_error(std::string(what) + " " + std::to_string(rc) + " = " + sqlite3_errmsg(db) + " (loading " +
                           loading + ")");
}
