// The PostgreSQL backend, through libpq.
#pragma once

#include <libpq-fe.h>

#include <string>
#include <vector>

#include "database_file.h"
#include "db_connection.h"

class pg_statement;

// A failure as the connection reports it, kept to be reported again later.
struct pg_failure {
  int code = db_ok;
  std::string message;
  bool transient = false;
};

class pg_connection : public db_connection {
public:
  // Connects with the setting (a URI or a service entry). TCP keepalives
  // stand before it, so a setting of its own overrides them. Making the
  // connection waits for the server up to the answer limit, or up to the
  // setting's own connect_timeout (seconds, for the whole attempt). Throws
  // std::runtime_error with libpq's reason (which never holds the
  // password), or saying the server did not answer in that time, when the
  // server cannot be reached, refuses or stays silent.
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

  // Runs sql, a statement that is no cursor's, with the given parameters
  // (null entries are NULL) and returns the result, or null after recording
  // the failure. `types` are the parameters' type oids (0: the server infers).
  PGresult* run(const std::string& sql, int count, const Oid* types, const char* const* values);
  void set_last_id(long long id) { last_id_ = id; }
  // Records a failure. A transient one of a lone statement (not within a
  // transaction) reads as db_busy, so that the statement is run again.
  void fail(const std::string& message, bool transient = false, bool lone_statement = false);
  pg_failure failure() const { return {code_, message_, transient_}; }
  void restore(const pg_failure& f);

  // Server cursors, through which a SELECT statement reads its rows a chunk
  // at a time (see pg_statement.h). A cursor lives in a transaction: in the
  // open one, or, when none is open, in a read-only one of the connection's
  // own that opens with the first cursor and ends with the last. That one
  // is no transaction of the caller's: in_transaction() does not count it,
  // and any other statement, begin() too, ends it first.

  // Makes sure a transaction is open for a cursor; false after recording
  // the failure.
  bool open_transaction_for_cursor();
  // A name no other cursor of this connection has.
  std::string next_cursor_name();
  // Declares cursor `name` for the SELECT `sql` (parameters as for run());
  // null after recording the failure (the connection's own transaction,
  // which the failure spoilt, is then ended already).
  PGresult* declare_cursor(const std::string& name, const std::string& sql, int count, const Oid* types,
                           const char* const* values);
  // The statement's cursor was declared.
  void enlist(pg_statement* st);
  // Runs the FETCH or CLOSE of a cursor; null after recording the failure,
  // also when the connection was lost (the cursor is gone with it: no new
  // connection is made for it).
  PGresult* run_on_cursor(const std::string& sql);
  // The statement is done with its cursor: sends CLOSE, or ends the
  // connection's own transaction with its last cursor; nothing in a
  // transaction that failed. Keeps the failure recorded.
  void close_cursor(pg_statement* st, const std::string& name);
  // The statement's FETCH failed: its cursor is gone with the transaction.
  void cursor_failed(pg_statement* st);

private:
  // What must happen before a statement that is not a cursor's: the
  // connection's own transaction ends, and a COMMIT or ROLLBACK first takes
  // the rows of the cursors it would close into their statements, so that
  // these read on as before.
  void before_statement(const std::string& sql);
  // Fetches the rest of every open cursor into its statement; a cursor that
  // cannot be read any more is lost (its statement reports why).
  void take_rows_of_cursors();
  // The cursors are gone (their transaction ended or failed, or the
  // connection was lost); their statements report `why` when they need them.
  void lose_cursors(const pg_failure& why);
  // Ends the connection's own transaction (its cursors' rows taken first
  // when `take_rows`), keeping the failure recorded.
  void end_own_transaction(bool take_rows);
  // After the transaction of a cursor has failed: the connection's own one
  // ends at once, so the statements after it run.
  void after_cursor_failure();

  // What a cursor's statement reports when the connection went, or when
  // its transaction failed (the failure recorded, if there is one).
  pg_failure lost_connection() const;
  pg_failure transaction_failure() const;
  // run() without the steps before a statement: sends sql, once more on a
  // new connection where that is safe, and notes the cursors that ended.
  PGresult* execute(const std::string& sql, int count, const Oid* types, const char* const* values);
  PGresult* send(const std::string& sql, int count, const Oid* types, const char* const* values);

  void take_failure(PGresult* result, bool lone_statement);
  bool usable();
  // Whether the connection stands and has not been given up for silence.
  bool up() const;
  // Sends the statement and waits for its answer up to the answer limit;
  // null when it failed or (given_up_ then set) the server stayed silent.
  PGresult* answer_within_limit(const std::string& sql, int count, const Oid* types, const char* const* values);
  // Makes conn_ (the one before it is closed already); "" once the
  // connection stands, else why it does not.
  std::string connect();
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
  bool own_transaction_ = false;   // the open transaction is the cursors' own (see above)
  std::vector<pg_statement*> cursors_;  // statements whose cursors are open
  unsigned long cursor_count_ = 0;  // for the cursors' names
};

// Whether the statement's first word is `word` (in any case).
bool sql_starts_with_word(const std::string& sql, const char* word);

// The statement with SQLite's parameters (?NNN, ?) written as $NNN; quoted
// texts and names are left alone. `count` receives the highest parameter.
std::string postgresql_parameters(const std::string& sql, int& count);
