#include "pg_connection.h"

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <stdexcept>
#include <vector>

#include "libpq_api.h"
#include "number_text.h"

namespace {

// Type oids of the parameters and columns the station uses (pg_type.h).
constexpr Oid bool_oid = 16, bytea_oid = 17, int8_oid = 20, int2_oid = 21, int4_oid = 23, text_oid = 25,
              float4_oid = 700, float8_oid = 701, numeric_oid = 1700;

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

bool starts_with_word(const std::string& sql, const char* word);

// Statements that change nothing: one that failed because the server had
// dropped the idle connection may simply be sent again on a new one. An
// INSERT or UPDATE outside a transaction may have been done before the
// connection broke, so it never is.
bool safe_to_send_again(const std::string& sql) {
  for (const char* word : {"SELECT", "BEGIN", "SET", "SHOW"})
    if (starts_with_word(sql, word)) return true;
  return false;
}

// Notices ("there is no transaction in progress") are no errors of ours.
void ignore_notice(void*, const char*) {}

bool starts_with_word(const std::string& sql, const char* word) {
  std::size_t i = sql.find_first_not_of(" \t\n");
  return i != std::string::npos && strncasecmp(sql.c_str() + i, word, std::strlen(word)) == 0;
}

class pg_statement : public db_statement {
public:
  pg_statement(pg_connection& c, std::string sql, bool returns_id) : c_(c), returns_id_(returns_id) {
    int count = 0;
    sql_ = postgresql_parameters(sql, count);
    values_.resize(count);
    bound_.resize(count, false);
    types_.resize(count, 0);
  }
  ~pg_statement() override { libpq().PQclear(result_); }

  void bind_int(int param, long long value) override { set(param, int8_oid, std::to_string(value)); }
  void bind_double(int param, double value) override {
    // The shortest text that reads back as the same double, in any locale.
    char buf[32];
    const auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
    set(param, float8_oid, std::string(buf, end));
  }
  void bind_text(int param, const std::string& value) override { set(param, text_oid, value); }
  void bind_null(int param) override {
    set(param, 0, std::string());
    if (param >= 1 && param <= static_cast<int>(bound_.size())) bound_[param - 1] = false;
  }
  int parameter_count() const override { return static_cast<int>(values_.size()); }

  int step() override {
    if (!result_) {
      std::vector<const char*> values(values_.size());
      for (std::size_t i = 0; i < values_.size(); ++i) values[i] = bound_[i] ? values_[i].c_str() : nullptr;
      result_ = c_.run(sql_, static_cast<int>(values.size()), types_.data(), values.data());
      if (!result_) return c_.error_code();
      rows_ = libpq().PQntuples(result_);
      row_ = -1;
      if (returns_id_) {
        if (rows_ > 0) c_.set_last_id(std::strtoll(libpq().PQgetvalue(result_, 0, 0), nullptr, 10));
        rows_ = 0;
      }
    }
    return ++row_ < rows_ ? db_row : db_done;
  }
  void reset() override {
    libpq().PQclear(result_);
    result_ = nullptr;
  }

  db_value column_type(int col) const override {
    if (libpq().PQgetisnull(result_, row_, col)) return db_value::null;
    switch (libpq().PQftype(result_, col)) {
      case bool_oid:
      case int2_oid:
      case int4_oid:
      case int8_oid: return db_value::integer;
      case float4_oid:
      case float8_oid:
      case numeric_oid: return db_value::real;
      case bytea_oid: return db_value::blob;
      default: return db_value::text;
    }
  }
  long long column_int(int col) const override {
    const char* v = libpq().PQgetvalue(result_, row_, col);
    if (libpq().PQftype(result_, col) == bool_oid) return v[0] == 't' ? 1 : 0;
    if (libpq().PQftype(result_, col) == float8_oid || libpq().PQftype(result_, col) == float4_oid)
      return static_cast<long long>(c_strtod(v, nullptr));
    return std::strtoll(v, nullptr, 10);
  }
  double column_double(int col) const override { return c_strtod(libpq().PQgetvalue(result_, row_, col), nullptr); }
  std::string_view column_view(int col) const override {
    return std::string_view(libpq().PQgetvalue(result_, row_, col),
                            static_cast<std::size_t>(libpq().PQgetlength(result_, row_, col)));
  }

private:
  void set(int param, Oid type, std::string value) {
    if (param < 1 || param > static_cast<int>(values_.size())) return;  // as SQLite: SQLITE_RANGE, nothing bound
    values_[param - 1] = std::move(value);
    bound_[param - 1] = true;
    types_[param - 1] = type;
  }

  pg_connection& c_;
  std::string sql_;
  bool returns_id_;
  std::vector<std::string> values_;
  std::vector<bool> bound_;
  std::vector<Oid> types_;
  PGresult* result_ = nullptr;
  int rows_ = 0;
  int row_ = -1;
};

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
  connect();
  if (libpq().PQstatus(conn_) != CONNECTION_OK) {
    // libpq quotes what it cannot parse of the setting, the password too.
    const std::string reason = without_database_secrets(one_line(libpq().PQerrorMessage(conn_)), setting);
    libpq().PQfinish(conn_);
    throw std::runtime_error(reason);
  }
  // Numbers travel as text: every double must come back exactly as it went.
  if (!exec("SET extra_float_digits = 3")) {
    const std::string reason = message_;
    libpq().PQfinish(conn_);
    throw std::runtime_error(reason);
  }
}

void pg_connection::connect() {
  // Defaults first: the setting's own values come after and override them.
  // The keepalives and the user timeout give up a connection whose server
  // stopped acknowledging; the answer limit below covers one that is silent.
  const std::string user_timeout = std::to_string(static_cast<long>(server_answer_limit() * 1000));
  const char* keys[] = {"connect_timeout", "keepalives", "keepalives_idle", "keepalives_interval",
                        "keepalives_count", "tcp_user_timeout", "client_encoding", "application_name", "dbname",
                        nullptr};
  const char* values[] = {"10", "1", "10", "5", "3", user_timeout.c_str(), "UTF8", "wzk_station", setting_.c_str(),
                          nullptr};
  conn_ = libpq().PQconnectdbParams(keys, values, 1);
  if (!conn_) throw std::runtime_error("out of memory");
  given_up_ = false;
  if (libpq().PQstatus(conn_) == CONNECTION_OK) libpq().PQsetNoticeProcessor(conn_, ignore_notice, nullptr);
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
  if (transaction_open_) {
    fail("the connection to PostgreSQL database " + name() + " was lost in the middle of a transaction");
    return false;
  }
  // A connection given up for silence still has a statement under way: it
  // is closed, and a new one made.
  libpq().PQfinish(conn_);
  connect();
  if (libpq().PQstatus(conn_) == CONNECTION_OK) {
    libpq().PQclear(libpq().PQexec(conn_, "SET extra_float_digits = 3"));
    return true;
  }
  fail("the connection to PostgreSQL database " + name() + " is lost (" + one_line(libpq().PQerrorMessage(conn_)) + ")");
  return false;
}

namespace {

// Waits until the socket can be read, up to deadline; false when it cannot
// by then.
bool readable_by(int socket, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{socket, POLLIN, 0};
    const int n = poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000000)));
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return true;  // the read that follows tells what is wrong
  }
}

}  // namespace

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
      if (!readable_by(libpq().PQsocket(conn_), deadline)) {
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
  for (int attempt = 1;; ++attempt) {
    if (!usable()) return nullptr;
    const bool lone_statement = !in_transaction();
    PGresult* result = answer_within_limit(sql, count, types, values);
    if (given_up_) {
      fail("the PostgreSQL server of " + name() + " did not answer within " + number_text(server_answer_limit()) +
           " s; the connection was given up");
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
    if (starts_with_word(sql, "COMMIT") && std::strcmp(libpq().PQcmdStatus(result), "ROLLBACK") == 0) {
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
  if (!up() && transaction_open_ && starts_with_word(sql, "ROLLBACK")) {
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
  if (!up()) return transaction_open_;
  return libpq().PQtransactionStatus(conn_) != PQTRANS_IDLE;
}
