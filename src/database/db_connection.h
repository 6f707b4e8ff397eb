// One open database of the station, SQLite file or PostgreSQL server, and
// its prepared statements. The record layer writes its SQL once with SQLite's
// numbered parameters (?1, ?2, or ? counted on); where the two differ it
// asks the connection's dialect (sql_dialect.h).
//
// Result codes are SQLite's numbers for both backends (0 ok, 1 error, 5
// busy, 100 row, 101 done), so every error line of the record layer reads
// the same whichever database is behind it.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sql_dialect.h"

constexpr int db_ok = 0;
constexpr int db_error = 1;
constexpr int db_busy = 5;  // SQLite: locked; PostgreSQL: a lone statement that met a serialisation failure or deadlock
constexpr int db_row = 100;
constexpr int db_done = 101;

// What a column of the current row holds.
enum class db_value { null, integer, real, text, blob };

class db_statement {
public:
  virtual ~db_statement() = default;

  // Parameters count from 1. Texts are copied.
  virtual void bind_int(int param, long long value) = 0;
  virtual void bind_double(int param, double value) = 0;
  virtual void bind_text(int param, const std::string& value) = 0;
  virtual void bind_null(int param) = 0;
  virtual int parameter_count() const = 0;

  // db_row, db_done, db_busy or another error code (see the connection).
  virtual int step() = 0;
  // Makes the statement steppable from the start again; the bindings stay.
  virtual void reset() = 0;

  // Columns of the current row, counted from 0. A NULL text reads as "".
  virtual db_value column_type(int col) const = 0;
  virtual long long column_int(int col) const = 0;
  virtual double column_double(int col) const = 0;
  std::string column_text(int col) const { return std::string(column_view(col)); }
  // The text without a copy, valid until the next step() or reset().
  virtual std::string_view column_view(int col) const = 0;
};

class db_connection {
public:
  virtual ~db_connection() = default;
  virtual const sql_dialect& dialect() const = 0;

  // The statement, or null with error_code()/error_message() telling why.
  virtual std::unique_ptr<db_statement> prepare(const std::string& sql) = 0;
  // Prepares an INSERT of one row into a table keyed by id: once the
  // statement reports db_done, last_insert_id() is the new row's key.
  virtual std::unique_ptr<db_statement> prepare_insert(const std::string& sql) = 0;
  virtual long long last_insert_id() const = 0;
  // Runs statements that return no rows; false on failure.
  virtual bool exec(const std::string& sql) = 0;
  // Opens a transaction: SQLite's deferred one, on PostgreSQL a serialisable
  // one. Fails when one is open already on this connection.
  virtual bool begin() = 0;
  // Opens a transaction that writes on what it reads: SQLite's immediate
  // one (the write lock taken before the first read, so no other writer
  // changes what it read), on PostgreSQL a serialisable one. A database that
  // another writer holds fails with db_busy at once.
  virtual bool begin_write() = 0;
  virtual bool in_transaction() const = 0;
  // Rolls back the open transaction, if any.
  void roll_back_if_open() {
    if (in_transaction()) exec("ROLLBACK;");
  }

  virtual int error_code() const = 0;
  virtual std::string error_message() const = 0;
  // The message with the database's code, for what a person reads: "database
  // is locked (SQLite code 5)", "... (SQLSTATE 23505)".
  virtual std::string failure_words() const = 0;
  // Whether the last failure was one that running the whole transaction
  // again can cure (PostgreSQL's serialisation failure or deadlock).
  virtual bool failure_is_transient() const = 0;

  // The database as the operator set it, with any password masked: the only
  // form of the setting that may be shown or logged.
  const std::string& name() const { return name_; }

protected:
  explicit db_connection(std::string name) : name_(std::move(name)) {}

private:
  std::string name_;
};

// Whether a database setting names a PostgreSQL database: a libpq
// connection URI (postgresql://, postgres://) or a service file entry
// (service=NAME). Everything else is an SQLite file.
bool is_postgresql_setting(const std::string& setting);

// The setting with its password replaced by "****" (in a URI's user part,
// its password= query parameter, or a password keyword, also written with
// spaces around its "=").
std::string masked_database_setting(const std::string& setting);

// The password of a setting in every spelling a message may quote it: as
// written and percent-decoded; empty when the setting holds none.
std::vector<std::string> database_setting_secrets(const std::string& setting);

// The text (a library's message, say) with every spelling of the setting's
// password replaced by "****": libpq quotes parts of a setting it cannot
// parse, a malformed URI even whole.
std::string without_database_secrets(std::string text, const std::string& setting);
