#include "sql_statement.h"

#include <cstdio>
#include <stdexcept>

#include "sql_error.h"

int sql_statement::take(db_connection* db, std::unique_ptr<db_statement> st) {
  stmt_ = std::move(st);
  if (stmt_) return db_ok;
  // An empty statement prepares to nothing without an error of its own.
  return db->error_code() != db_ok ? db->error_code() : db_error;
}

int sql_statement::prepare(db_connection* db, const std::string& sql) {
  finalize();
  return take(db, db->prepare(sql));
}

int sql_statement::prepare_insert(db_connection* db, const std::string& sql) {
  finalize();
  return take(db, db->prepare_insert(sql));
}

void report_sql_error(const char* what, int rc, db_connection* db) {
  fprintf(stderr, "%s %i = %s\n", what, rc, db->error_message().c_str());
}

void load_failed(db_connection* db, const char* what, int rc, const std::string& loading) {
  report_sql_error(what, rc, db);
  throw sql_error(std::string(what) + " " + std::to_string(rc) + " = " + db->error_message() + " (loading " +
                  loading + ")");
}
