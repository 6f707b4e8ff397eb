// The PostgreSQL backend, through libpq.
#pragma once

#include <libpq-fe.h>

#include "database_file.h"
#include "db_connection.h"

class pg_connection : public db_connection {
public:
  // Connects with the setting (a URI or a service entry). A default connect
  // timeout and TCP keepalives stand before it, so a setting of its own
  // overrides them. Throws std::runtime_error with libpq's reason (which
  // never holds the password) when the server cannot be reached or refuses.
  explicit pg_connection(const std::string& setting);
  ~pg_connection() override;
  pg_connection(const pg_connection&) = delete;
  pg_connection& operator=(const pg_connection&) = delete;

  const sql_dialect& dialect() const override { return postgresql_dialect(); }
  std::unique_ptr<db_statement> prepare(const std::string& sql) override;
  std::unique_ptr<db_statement> prepare_insert(const std::string& sql) override;
  long long last_insert_id() const override { return last_id_; }
  bool exec(const std::string& sql) override;
  bool begin() override;
  bool begin_write() override { return begin(); }
  bool in_transaction() const override;
  int error_code() const override { return code_; }
  std::string error_message() const override { return message_; }
  // The server's code is part of the message already.
  std::string failure_words() const override { return message_; }
  bool failure_is_transient() const override { return transient_; }

  // Runs sql with the given parameters (null entries are NULL) and returns
  // the result, or null after recording the failure. `types` are the
  // parameters' type oids (0: the server infers).
  PGresult* run(const std::string& sql, int count, const Oid* types, const char* const* values);
  void set_last_id(long long id) { last_id_ = id; }
  // Records a failure. A transient one of a lone statement (not within a
  // transaction) reads as db_busy, so that the statement is run again.
  void fail(const std::string& message, bool transient = false, bool lone_statement = false);

private:
  void take_failure(PGresult* result, bool lone_statement);
  bool usable();
  // Whether the connection stands and has not been given up for silence.
  bool up() const;
  // Sends the statement and waits for its answer up to the answer limit;
  // null when it failed or (given_up_ then set) the server stayed silent.
  PGresult* answer_within_limit(const std::string& sql, int count, const Oid* types, const char* const* values);
  void connect();
  // Records what the result says (success or failure) and returns it, or
  // null after a failure.
  PGresult* take_result(const std::string& sql, PGresult* result, bool lone_statement);

  PGconn* conn_ = nullptr;
  std::string setting_;     // kept to connect again and to mask messages; never shown (name() is)
  bool given_up_ = false;   // the server did not answer within the limit
  long long last_id_ = 0;
  int code_ = db_ok;
  std::string message_;
  bool transient_ = false;
  bool transaction_open_ = false;  // as last seen while the connection was up
};

// The statement with SQLite's parameters (?NNN, ?) written as $NNN; quoted
// texts and names are left alone. `count` receives the highest parameter.
std::string postgresql_parameters(const std::string& sql, int& count);
