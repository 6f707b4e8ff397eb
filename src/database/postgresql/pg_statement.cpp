/*
 * Runs one SQL statement on a connection and hands out its rows step by step. Nothing is sent
 * before the first step(), so parameters must be bound by then; a SELECT is read through a server
 * cursor in chunks, other statements run whole. step() goes through the result in hand, then rows
 * set aside in rest_, then the next chunk, and last a pending failure. While the cursor is open
 * the connection keeps a pointer to the statement, through which it has the remaining rows fetched
 * or reports the cursor lost.
 */
#include "pg_statement.h"

#include <charconv>
#include <cstdlib>

#include "libpq_api.h"
#include "number_text.h"

namespace {

// Type oids of the parameters and columns the station uses (pg_type.h).
constexpr Oid bool_oid = 16, bytea_oid = 17, int8_oid = 20, int2_oid = 21, int4_oid = 23, text_oid = 25,
              float4_oid = 700, float8_oid = 701, numeric_oid = 1700;

}  // namespace

pg_statement::pg_statement(pg_connection& c, const std::string& sql, bool returns_id)
    : c_(c), returns_id_(returns_id), by_cursor_(!returns_id && sql_starts_with_word(sql, "SELECT")) {
  int count = 0;
  sql_ = postgresql_parameters(sql, count);
  // count is the highest parameter number, not how many appear: a text with only ?3 gets three
  // slots. A slot left unbound is sent as NULL.
  values_.resize(count);
  bound_.resize(count, false);
  types_.resize(count, 0);
}

pg_statement::~pg_statement() { discard(); }

void pg_statement::bind_int(int param, long long value) { set(param, int8_oid, std::to_string(value)); }

void pg_statement::bind_double(int param, double value) {
  // The shortest text that reads back as the same double, in any locale.
  char buf[32];
  // The longest such text, as in -1.7976931348623157e+308, has 24 characters, so the buffer always
  // suffices.
  const auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
  set(param, float8_oid, std::string(buf, end));
}

void pg_statement::bind_text(int param, const std::string& value) { set(param, text_oid, value); }

void pg_statement::bind_null(int param) {
  set(param, 0, std::string());
  // Must follow set(), which marks the parameter as bound; set() ignores a number out of range, so
  // the range is tested again here.
  if (param >= 1 && param <= static_cast<int>(bound_.size())) bound_[param - 1] = false;
}

void pg_statement::set(int param, Oid type, std::string value) {
  if (param < 1 || param > static_cast<int>(values_.size())) return;  // as SQLite: SQLITE_RANGE, nothing bound
  values_[param - 1] = std::move(value);
  bound_[param - 1] = true;
  types_[param - 1] = type;
}

std::vector<const char*> pg_statement::parameter_values() const {
  std::vector<const char*> values(values_.size());
  // These pointers lead into values_ and hold only until the next bind.
  for (std::size_t i = 0; i < values_.size(); ++i) values[i] = bound_[i] ? values_[i].c_str() : nullptr;
  return values;
}

int pg_statement::step() {
  if (!started_) {
    // A statement that could not start starts again at the next step.
    if (!start()) return c_.error_code();
    started_ = true;
  }
  for (;;) {
    // row_ starts at -1: with three rows in hand it moves to 0, 1 and 2, then falls through.
    if (row_ + 1 < rows_) {
      ++row_;
      ++delivered_;
      return db_row;
    }
    if (rest_) {
      hold(rest_);
      rest_ = nullptr;
      continue;
    }
    if (cursor_open_) {
      if (!fetch_chunk()) return pending_.code;
      continue;
    }
    // The connection may have recorded something else since, so the failure is put back before it
    // is reported. It stays pending until reset(), and further steps repeat it.
    if (pending_.code != db_ok) {
      c_.restore(pending_);
      return pending_.code;
    }
    return db_done;
  }
}

void pg_statement::reset() { discard(); }

void pg_statement::discard() {
  if (cursor_open_) {
    cursor_open_ = false;
    c_.close_cursor(this, cursor_);
  }
  hold(nullptr);
  libpq().PQclear(rest_);
  rest_ = nullptr;
  started_ = false;
  delivered_ = 0;
  pending_ = pg_failure();
}

void pg_statement::hold(PGresult* result) {
  libpq().PQclear(result_);
  result_ = result;
  rows_ = result ? libpq().PQntuples(result) : 0;
  row_ = -1;
}

bool pg_statement::start() { return by_cursor_ ? open_cursor() : run_whole(); }

bool pg_statement::run_whole() {
  const std::vector<const char*> values = parameter_values();
  PGresult* result = c_.run(sql_, static_cast<int>(values.size()), types_.data(), values.data());
  if (!result) return false;
  hold(result);
  if (returns_id_) {
    // Without a returned row the last id stays as it was. Setting rows_ to 0 afterwards keeps the
    // id from being delivered as a row.
    if (rows_ > 0) c_.set_last_id(std::strtoll(libpq().PQgetvalue(result_, 0, 0), nullptr, 10));
    rows_ = 0;
  }
  return true;
}

bool pg_statement::open_cursor() {
  if (!c_.open_transaction_for_cursor()) return false;
  const std::string name = c_.next_cursor_name();
  const std::vector<const char*> values = parameter_values();
  PGresult* declared = c_.declare_cursor(name, sql_, static_cast<int>(values.size()), types_.data(), values.data());
  if (!declared) return false;
  libpq().PQclear(declared);
  cursor_ = name;
  cursor_open_ = true;
  c_.enlist(this);
  if (fetch_chunk()) return true;
  // The first chunk failed: the statement starts again at its next step.
  pending_ = pg_failure();
  return false;
}

bool pg_statement::fetch_chunk() {
  PGresult* chunk = c_.run_on_cursor("FETCH " + std::to_string(rows_per_fetch) + " FROM " + cursor_);
  if (!chunk) {
    cursor_open_ = false;
    // Copied before cursor_failed(), which drops this statement from the connection's list and may
    // send a ROLLBACK.
    pending_ = c_.failure();
    // Only a statement that has handed out no row yet may simply run again.
    if (delivered_ > 0 && pending_.code == db_busy) pending_.code = db_error;
    c_.cursor_failed(this);
    c_.restore(pending_);
    hold(nullptr);
    return false;
  }
  hold(chunk);
  // A row count that is an exact multiple of rows_per_fetch takes one more FETCH, which brings no
  // rows and closes the cursor.
  if (rows_ < rows_per_fetch) {
    // The last chunk: the cursor is closed now, its rows stay in hand.
    cursor_open_ = false;
    c_.close_cursor(this, cursor_);
  }
  return true;
}

void pg_statement::take_remaining_rows() {
  if (!cursor_open_) return;
  cursor_open_ = false;
  PGresult* rest = c_.run_on_cursor("FETCH ALL FROM " + cursor_);
  if (!rest) {
    pending_ = c_.failure();
    if (pending_.code == db_busy) pending_.code = db_error;
    return;
  }
  libpq().PQclear(rest_);
  // Kept apart from result_, so the current row and its columns stay readable.
  rest_ = rest;
}

void pg_statement::lose_cursor(const pg_failure& why) {
  cursor_open_ = false;
  if (pending_.code == db_ok) pending_ = why;
  // Never left at db_ok, or step() would report db_done for rows that were cut short.
  if (pending_.code == db_ok || pending_.code == db_busy) pending_.code = db_error;
}

db_value pg_statement::column_type(int col) const {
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

long long pg_statement::column_int(int col) const {
  const char* v = libpq().PQgetvalue(result_, row_, col);
  const Oid type = libpq().PQftype(result_, col);
  if (type == bool_oid) return v[0] == 't' ? 1 : 0;
  // strtoll would stop at the exponent and read 1e+20 as 1.
  if (type == float8_oid || type == float4_oid) return static_cast<long long>(c_strtod(v, nullptr));
  return std::strtoll(v, nullptr, 10);
}

double pg_statement::column_double(int col) const { return c_strtod(libpq().PQgetvalue(result_, row_, col), nullptr); }

// The view points into the held result and ends with it, at the latest on reset().
std::string_view pg_statement::column_view(int col) const {
  return std::string_view(libpq().PQgetvalue(result_, row_, col),
                          static_cast<std::size_t>(libpq().PQgetlength(result_, row_, col)));
}
