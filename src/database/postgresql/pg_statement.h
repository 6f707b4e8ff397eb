// A prepared statement of the PostgreSQL backend. A SELECT reads its rows
// through a server cursor, rows_per_fetch at a time, so that a listing of
// any length holds one chunk of rows in memory; several such statements
// can be stepped in turn on one connection, which one query at a time
// (single-row mode) could not. Any other statement runs whole at its first
// step, as does the INSERT of prepare_insert.
#pragma once

#include <libpq-fe.h>

#include <string>
#include <string_view>
#include <vector>

#include "db_connection.h"
#include "pg_connection.h"

class pg_statement : public db_statement {
public:
  static constexpr int rows_per_fetch = 1000;

  // `returns_id`: an INSERT ... RETURNING id, whose id goes to the
  // connection's last_insert_id().
  pg_statement(pg_connection& c, const std::string& sql, bool returns_id);
  ~pg_statement() override;
  pg_statement(const pg_statement&) = delete;
  pg_statement& operator=(const pg_statement&) = delete;

  void bind_int(int param, long long value) override;
  void bind_double(int param, double value) override;
  void bind_text(int param, const std::string& value) override;
  void bind_null(int param) override;
  int parameter_count() const override { return static_cast<int>(values_.size()); }

  // An error while the rows are fetched is reported here like any other,
  // after the rows fetched before it; the statement then reports it again
  // until it is reset.
  int step() override;
  // Closes the cursor and drops the rows in hand.
  void reset() override;

  db_value column_type(int col) const override;
  long long column_int(int col) const override;
  double column_double(int col) const override;
  std::string_view column_view(int col) const override;

  // For the connection, before the transaction of the cursor ends: fetches
  // every row the cursor still holds, for the steps to come.
  void take_remaining_rows();
  // For the connection: the cursor is gone; a step that needs more rows
  // than those in hand reports `why`.
  void lose_cursor(const pg_failure& why);

private:
  void set(int param, Oid type, std::string value);
  std::vector<const char*> parameter_values() const;
  // The first step: runs the statement, or declares its cursor and fetches
  // the first chunk. False after the connection recorded the failure.
  bool start();
  bool run_whole();
  bool open_cursor();
  bool fetch_chunk();
  // Holds `result` as the rows in hand.
  void hold(PGresult* result);
  void discard();

  pg_connection& c_;
  std::string sql_;
  bool returns_id_;
  bool by_cursor_;
  std::vector<std::string> values_;
  std::vector<bool> bound_;
  std::vector<Oid> types_;

  bool started_ = false;
  PGresult* result_ = nullptr;  // the rows in hand
  int rows_ = 0;
  int row_ = -1;
  PGresult* rest_ = nullptr;    // rows taken from the cursor ahead of time, after result_
  std::string cursor_;          // the cursor's name, once declared
  bool cursor_open_ = false;
  long long delivered_ = 0;     // rows stepped to since the start
  pg_failure pending_;          // reported once the rows in hand are stepped through
};
