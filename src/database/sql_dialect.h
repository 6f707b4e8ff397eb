// Everything in which the SQL of the two databases differs, in one object
// per backend; the rest of the database layer writes its SQL once, with
// SQLite's numbered parameters (?1, ?2, or ? counted on), and asks its
// connection's dialect where the two part.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tables.h"

enum class db_backend { sqlite, postgresql };

class db_statement;

class sql_dialect {
public:
  virtual ~sql_dialect() = default;
  virtual db_backend backend() const = 0;

  // The column that loads a row by its key and orders rows by insertion
  // where nothing else does: SQLite's rowid, PostgreSQL's id.
  virtual const char* row_key() const = 0;

  // The declared type of a column in CREATE TABLE.
  virtual std::string column_type(const column_description& column) const = 0;
  // The statements that open the transaction creating the tables, such that
  // of two programs creating them at once the second waits and then finds
  // them.
  virtual std::vector<std::string> begin_creating_tables() const = 0;
  // A query whose single value is 0 exactly when the database holds none of
  // the station's tables (SQLite: no schema object at all).
  virtual std::string schema_object_count_sql() const = 0;
  // A query of the columns of table ?1 in stored order: name, declared type
  // (upper case), and 1 for a column of the primary key, else 0.
  virtual std::string table_columns_sql() const = 0;
  // Whether a column declared `type` can be a record table's key.
  virtual bool is_key_type(const std::string& type) const = 0;
  // Whether the measured values must have an id column of their own: it
  // orders the values of one second, which SQLite's rowid does without it.
  virtual bool values_need_id_column() const = 0;

  // "<column> matches the pattern ?1": LIKE with "\" taking the next
  // character literally, the case of ASCII letters folded and no other.
  virtual std::string like_pattern(const char* column) const = 0;

  // "(...)" after "column IN" for `count` ids that bind_id_list binds.
  virtual std::string id_list(std::size_t count) const = 0;
  virtual void bind_id_list(db_statement* st, const std::vector<int>& ids) const = 0;

  // Whether a NULL sorts after every value in an ascending ORDER BY.
  virtual bool null_sorts_last() const = 0;

  // The statement that makes new rows of `table` take ids after those
  // copied into it, or "" when the database does that by itself.
  virtual std::string continue_ids_sql(const char* table) const = 0;
};

// One dialect per backend, alive for the whole program.
const sql_dialect& sqlite_dialect();
const sql_dialect& postgresql_dialect();

// "CREATE TABLE ..." of every station table and the index of the values,
// in the dialect's types.
std::string create_tables_sql(const sql_dialect& dialect);
