#include "pg_connection.h"

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <stdexcept>
#include <vector>

#include "libpq_api.h"
#include "number_text.h"
#include "pg_statement.h"

bool sql_starts_with_word(const std::string& sql, const char* word) {
  std::size_t i = sql.find_first_not_of(" \t\n");
  return i != std::string::npos && strncasecmp(sql.c_str() + i, word, std::strlen(word)) == 0;
}

namespace {

// libpq's messages end in a newline and may run over several lines.
std::string one_line(const char* text) {
  std::string s = text ? text : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  std::string line;
  for (char c : s) {
    if (c == '\n') line += "; ";
    else if (c != '\t') line += c;
  }
  return line;
}

std::atomic<double> answer_limit_seconds{10.0};

// Statements that change nothing: one that failed because the server had
// dropped the idle connection may simply be sent again on a new one. An
// INSERT or UPDATE outside a transaction may have been done before the
// connection broke, so it never is.
bool safe_to_send_again(const std::string& sql) {
  for (const char* word : {"SELECT", "BEGIN", "SET", "SHOW"})
    if (sql_starts_with_word(sql, word)) return true;
  return false;
}

// Numbers travel as text: every double must come back exactly as it went.
// A cursor is read whole in nearly every case: it is planned like any other
// query, not for its first rows.
const char* const session_settings = "SET extra_float_digits = 3; SET cursor_tuple_fraction = 1";

// Notices ("there is no transaction in progress") are no errors of ours.
void ignore_notice(void*, const char*) {}

// Waits until the socket is ready for `events` (POLLIN or POLLOUT), up to
// deadline; false when it is not by then.
bool ready_by(int socket, short events, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{socket, events, 0};
    const int n = poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000000)));
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return true;  // the read or write that follows tells what is wrong
  }
}

// The seconds the making of a connection waits for the server: a positive
// connect_timeout of the setting's own (or of libpq's environment or
// service file), else the answer limit.
double connect_limit(PGconn* conn) {
  double limit = server_answer_limit();
  PQconninfoOption* options = libpq().PQconninfo(conn);
  for (const PQconninfoOption* o = options; o && o->keyword; ++o) {
    if (std::strcmp(o->keyword, "connect_timeout") != 0 || !o->val) continue;
    char* end = nullptr;
    const long seconds = std::strtol(o->val, &end, 10);
    if (end != o->val && *end == '\0' && seconds > 0) limit = static_cast<double>(seconds);
  }
  if (options) libpq().PQconninfoFree(options);
  return limit;
}

// Takes libpq's steps of making the connection, each waiting for the
// server until the connect limit has passed since the first; "" once the
// connection stands, else why it does not.
std::string finish_connecting(PGconn* conn) {
  if (libpq().PQstatus(conn) == CONNECTION_BAD) return one_line(libpq().PQerrorMessage(conn));
  const double limit = connect_limit(conn);
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::microseconds(static_cast<long long>(limit * 1e6));
  // libpq's first step waits until the socket can be written.
  for (PostgresPollingStatusType step = PGRES_POLLING_WRITING;; step = libpq().PQconnectPoll(conn)) {
    if (step == PGRES_POLLING_OK) return "";
    if (step == PGRES_POLLING_FAILED) return one_line(libpq().PQerrorMessage(conn));
    if (!ready_by(libpq().PQsocket(conn), step == PGRES_POLLING_READING ? POLLIN : POLLOUT, deadline))
      return "the PostgreSQL server did not answer within " + number_text(limit) +
             " s while the connection was being made";
  }
}

}  // namespace

std::string postgresql_parameters(const std::string& sql, int& count) {
  std::string out;
  out.reserve(sql.size() + 8);
  count = 0;
  char quote = 0;
  for (std::size_t i = 0; i < sql.size(); ++i) {
    const char c = sql[i];
    if (quote) {
      out += c;
      if (c == quote) quote = 0;  // a doubled quote closes and opens again
    } else if (c == '\'' || c == '"') {
      quote = c;
      out += c;
    } else if (c == '?') {
      std::size_t end = i + 1;
      while (end < sql.size() && sql[end] >= '0' && sql[end] <= '9') ++end;
      const int n = end > i + 1 ? std::atoi(sql.substr(i + 1, end - i - 1).c_str()) : count + 1;
      if (n > count) count = n;
      out += "$" + std::to_string(n);
      i = end - 1;
    } else {
      out += c;
    }
  }
  return out;
}

void set_server_answer_limit(double seconds) { answer_limit_seconds = seconds > 0 ? seconds : 10.0; }
double server_answer_limit() { return answer_limit_seconds; }

pg_connection::pg_connection(const std::string& setting)
    : db_connection(masked_database_setting(setting)), setting_(setting) {
  const std::string refused = connect();
  if (!refused.empty()) {
    libpq().PQfinish(conn_);
    // libpq quotes what it cannot parse of the setting, the password too.
    throw std::runtime_error(without_database_secrets(refused, setting));
  }
  if (!exec(session_settings)) {
    const std::string reason = message_;
    libpq().PQfinish(conn_);
    throw std::runtime_error(reason);
  }
}

std::string pg_connection::connect() {
  // Defaults first: the setting's own values come after and override them.
  // The keepalives and the user timeout give up a connection whose server
  // stopped acknowledging; the answer limit covers one that is silent, from
  // the making of the connection on (finish_connecting).
  const std::string user_timeout = std::to_string(static_cast<long>(server_answer_limit() * 1000));
  const char* keys[] = {"keepalives", "keepalives_idle", "keepalives_interval", "keepalives_count",
                        "tcp_user_timeout", "client_encoding", "application_name", "dbname", nullptr};
  const char* values[] = {"1", "10", "5", "3", user_timeout.c_str(), "UTF8", "wzk_station", setting_.c_str(), nullptr};
  conn_ = libpq().PQconnectStartParams(keys, values, 1);
  if (!conn_) throw std::runtime_error("out of memory");
  given_up_ = false;
  const std::string refused = finish_connecting(conn_);
  if (refused.empty()) libpq().PQsetNoticeProcessor(conn_, ignore_notice, nullptr);
  return refused;
}

bool pg_connection::up() const { return !given_up_ && libpq().PQstatus(conn_) == CONNECTION_OK; }

pg_connection::~pg_connection() { libpq().PQfinish(conn_); }

std::unique_ptr<db_statement> pg_connection::prepare(const std::string& sql) {
  // The server parses the statement when it first runs; its errors show there.
  code_ = db_ok;
  return std::make_unique<pg_statement>(*this, sql, false);
}

std::unique_ptr<db_statement> pg_connection::prepare_insert(const std::string& sql) {
  std::string insert = sql;
  while (!insert.empty() && (insert.back() == ';' || insert.back() == ' ' || insert.back() == '\n')) insert.pop_back();
  code_ = db_ok;
  return std::make_unique<pg_statement>(*this, insert + " RETURNING id", true);
}

void pg_connection::fail(const std::string& message, bool transient, bool lone_statement) {
  // libpq and the server may quote the setting: no spelling of its password stays.
  message_ = without_database_secrets(message, setting_);
  transient_ = transient;
  // Only a statement that was its own transaction may simply run again; one
  // that was part of a transaction (COMMIT too) took the transaction with it.
  code_ = transient && lone_statement ? db_busy : db_error;
}

void pg_connection::take_failure(PGresult* result, bool lone_statement) {
  if (libpq().PQstatus(conn_) == CONNECTION_BAD) {
    fail("the connection to PostgreSQL database " + name() + " was lost (" + one_line(libpq().PQerrorMessage(conn_)) + ")");
    return;
  }
  const char* state = result ? libpq().PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  const char* primary = result ? libpq().PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
  std::string message = primary ? primary : one_line(libpq().PQerrorMessage(conn_));
  if (state) message += std::string(" (SQLSTATE ") + state + ")";
  // Serialisation failure and deadlock: the transaction can simply run again.
  const bool transient = state && (std::strcmp(state, "40001") == 0 || std::strcmp(state, "40P01") == 0);
  fail(message, transient, lone_statement);
}

bool pg_connection::usable() {
  if (up()) return true;
  // A transaction that was open is gone with the connection; its caller
  // must learn that rather than go on outside of it.
  if (transaction_open_ && !own_transaction_) {
    fail("the connection to PostgreSQL database " + name() + " was lost in the middle of a transaction");
    return false;
  }
  // The connection's own transaction held only cursors; their statements
  // learn it when they need rows, and other statements go on.
  lose_cursors(lost_connection());
  own_transaction_ = false;
  transaction_open_ = false;
  // A connection given up for silence still has a statement under way: it
  // is closed, and a new one made.
  libpq().PQfinish(conn_);
  const std::string refused = connect();
  if (refused.empty()) {
    // A server that falls silent right now is given up like any other.
    libpq().PQclear(answer_within_limit(session_settings, 0, nullptr, nullptr));
    if (!given_up_) return true;
    fail(lost_connection().message);
    return false;
  }
  fail("the connection to PostgreSQL database " + name() + " is lost (" + refused + ")");
  return false;
}

pg_failure pg_connection::lost_connection() const {
  if (given_up_)
    return {db_error, "the PostgreSQL server of " + name() + " did not answer within " +
                          number_text(server_answer_limit()) + " s; the connection was given up", false};
  return {db_error, "the connection to PostgreSQL database " + name() + " was lost", false};
}

PGresult* pg_connection::answer_within_limit(const std::string& sql, int count, const Oid* types,
                                             const char* const* values) {
  const int sent = count == 0 && !types
                       ? libpq().PQsendQuery(conn_, sql.c_str())
                       : libpq().PQsendQueryParams(conn_, sql.c_str(), count, types, values, nullptr, nullptr, 0);
  if (!sent) return nullptr;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::microseconds(static_cast<long long>(server_answer_limit() * 1e6));
  // The last result is the statement's (several statements in one text
  // answer one after another, an error last).
  PGresult* last = nullptr;
  for (;;) {
    while (libpq().PQisBusy(conn_)) {
      if (!ready_by(libpq().PQsocket(conn_), POLLIN, deadline)) {
        libpq().PQclear(last);
        given_up_ = true;
        return nullptr;
      }
      if (!libpq().PQconsumeInput(conn_)) break;  // the connection broke: PQgetResult says so
    }
    PGresult* result = libpq().PQgetResult(conn_);
    if (!result) break;
    libpq().PQclear(last);
    last = result;
    if (libpq().PQstatus(conn_) == CONNECTION_BAD) break;
  }
  return last;
}

PGresult* pg_connection::run(const std::string& sql, int count, const Oid* types, const char* const* values) {
  before_statement(sql);
  return execute(sql, count, types, values);
}

PGresult* pg_connection::execute(const std::string& sql, int count, const Oid* types, const char* const* values) {
  PGresult* result = send(sql, count, types, values);
  // Cursors do not outlive their transaction nor the connection.
  const bool connection_gone = !up();
  if (connection_gone || libpq().PQtransactionStatus(conn_) == PQTRANS_IDLE) {
    if (!cursors_.empty())
      lose_cursors(connection_gone ? lost_connection()
                                   : pg_failure{db_error, "the transaction the rows were read in has ended", false});
    // The connection's own transaction is no caller's to be told about.
    if (connection_gone && own_transaction_) transaction_open_ = false;
    own_transaction_ = false;
  }
  return result;
}

PGresult* pg_connection::send(const std::string& sql, int count, const Oid* types, const char* const* values) {
  for (int attempt = 1;; ++attempt) {
    if (!usable()) return nullptr;
    const bool lone_statement = !in_transaction();
    PGresult* result = answer_within_limit(sql, count, types, values);
    if (given_up_) {
      fail(lost_connection().message);
      return nullptr;
    }
    // A server that restarted dropped this connection while it stood idle;
    // the first statement after that learns it. One that changes nothing is
    // sent once more on a new connection.
    if (!result || libpq().PQresultStatus(result) == PGRES_FATAL_ERROR) {
      if (attempt == 1 && lone_statement && libpq().PQstatus(conn_) == CONNECTION_BAD && safe_to_send_again(sql)) {
        libpq().PQclear(result);
        continue;
      }
    }
    return take_result(sql, result, lone_statement);
  }
}

PGresult* pg_connection::take_result(const std::string& sql, PGresult* result, bool lone_statement) {
  const ExecStatusType status = libpq().PQresultStatus(result);
  if (libpq().PQstatus(conn_) == CONNECTION_OK) transaction_open_ = libpq().PQtransactionStatus(conn_) != PQTRANS_IDLE;
  if (result && (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)) {
    // COMMIT of a transaction that had failed answers ROLLBACK, not an error.
    if (sql_starts_with_word(sql, "COMMIT") && std::strcmp(libpq().PQcmdStatus(result), "ROLLBACK") == 0) {
      libpq().PQclear(result);
      fail("the transaction had failed and was rolled back");
      return nullptr;
    }
    code_ = db_ok;
    message_.clear();
    transient_ = false;
    return result;
  }
  take_failure(result, lone_statement);
  libpq().PQclear(result);
  return nullptr;
}

bool pg_connection::exec(const std::string& sql) {
  // ROLLBACK of a transaction the lost connection took with it: nothing is left to undo.
  if (!up() && transaction_open_ && !own_transaction_ && sql_starts_with_word(sql, "ROLLBACK")) {
    transaction_open_ = false;
    return true;
  }
  PGresult* result = run(sql, 0, nullptr, nullptr);
  libpq().PQclear(result);
  return result != nullptr;
}

bool pg_connection::begin() {
  if (in_transaction()) {
    fail("cannot start a transaction within a transaction");
    return false;
  }
  return exec("BEGIN ISOLATION LEVEL SERIALIZABLE;");
}

bool pg_connection::in_transaction() const {
  if (own_transaction_) return false;
  if (!up()) return transaction_open_;
  return libpq().PQtransactionStatus(conn_) != PQTRANS_IDLE;
}

void pg_connection::restore(const pg_failure& f) {
  code_ = f.code;
  message_ = f.message;
  transient_ = f.transient;
}

namespace {

// Statements after which no cursor of the transaction is left.
bool ends_transaction(const std::string& sql) {
  for (const char* word : {"COMMIT", "END", "ROLLBACK", "ABORT", "PREPARE"})
    if (sql_starts_with_word(sql, word)) return true;
  return false;
}

}  // namespace

bool pg_connection::open_transaction_for_cursor() {
  if (own_transaction_) return true;
  if (in_transaction()) return true;
  // One snapshot for every cursor open at once, as SQLite reads while a
  // statement is under way; nothing is written in it, so it ends with
  // ROLLBACK whatever happened.
  PGresult* begun = execute("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", 0, nullptr, nullptr);
  if (!begun) return false;
  libpq().PQclear(begun);
  own_transaction_ = true;
  return true;
}

std::string pg_connection::next_cursor_name() { return "wzk_rows_" + std::to_string(++cursor_count_); }

PGresult* pg_connection::declare_cursor(const std::string& name, const std::string& sql, int count, const Oid* types,
                                        const char* const* values) {
  PGresult* declared = execute("DECLARE " + name + " NO SCROLL CURSOR FOR " + sql, count, types, values);
  if (!declared) after_cursor_failure();
  return declared;
}

void pg_connection::enlist(pg_statement* st) { cursors_.push_back(st); }

PGresult* pg_connection::run_on_cursor(const std::string& sql) {
  if (!up()) {
    const pg_failure lost = lost_connection();
    lose_cursors(lost);
    own_transaction_ = false;
    restore(lost);
    return nullptr;
  }
  return execute(sql, 0, nullptr, nullptr);
}

void pg_connection::close_cursor(pg_statement* st, const std::string& name) {
  cursors_.erase(std::remove(cursors_.begin(), cursors_.end(), st), cursors_.end());
  const pg_failure kept = failure();
  if (own_transaction_ && cursors_.empty())
    end_own_transaction(false);
  else if (up() && libpq().PQtransactionStatus(conn_) == PQTRANS_INTRANS)
    libpq().PQclear(execute("CLOSE " + name, 0, nullptr, nullptr));
  // A transaction that failed closes its cursors when it ends.
  restore(kept);
}

void pg_connection::cursor_failed(pg_statement* st) {
  cursors_.erase(std::remove(cursors_.begin(), cursors_.end(), st), cursors_.end());
  after_cursor_failure();
}

void pg_connection::after_cursor_failure() {
  if (own_transaction_) end_own_transaction(false);
}

void pg_connection::before_statement(const std::string& sql) {
  if (own_transaction_)
    end_own_transaction(true);
  else if (!cursors_.empty() && ends_transaction(sql))
    take_rows_of_cursors();
}

pg_failure pg_connection::transaction_failure() const {
  if (code_ != db_ok) return failure();
  return {db_error, "the transaction the rows were read in has failed", false};
}

void pg_connection::take_rows_of_cursors() {
  const pg_failure kept = failure();
  const std::vector<pg_statement*> open = std::move(cursors_);
  cursors_.clear();
  for (pg_statement* st : open) {
    if (up() && libpq().PQtransactionStatus(conn_) == PQTRANS_INTRANS)
      st->take_remaining_rows();
    else
      st->lose_cursor(transaction_failure());
  }
  restore(kept);
}

void pg_connection::lose_cursors(const pg_failure& why) {
  const std::vector<pg_statement*> open = std::move(cursors_);
  cursors_.clear();
  for (pg_statement* st : open) st->lose_cursor(why);
}

void pg_connection::end_own_transaction(bool take_rows) {
  const pg_failure kept = failure();
  if (take_rows) take_rows_of_cursors();
  lose_cursors(transaction_failure());
  own_transaction_ = false;
  if (up()) libpq().PQclear(execute("ROLLBACK", 0, nullptr, nullptr));
  else transaction_open_ = false;
  restore(kept);
}
