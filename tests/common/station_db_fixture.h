// The database tests' fixture: a fresh station database of either backend,
// a real SQLite file or a new database on the test's PostgreSQL server, as
// the station opens it, with helpers that run SQL and read values through
// the station's own connection. A test written on it runs once per backend
// (names end in /sqlite or /postgresql, or start so for tables of cases).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "database_file.h"
#include "db_test_support.h"
#include "pg_connection.h"
#include "pg_test_server.h"
#include "program.h"
#include "scratch_dir.h"
#include "test_names.h"

namespace dbtest {

inline const char* backend_label(db_backend backend) {
  return backend == db_backend::sqlite ? "sqlite" : "postgresql";
}

inline auto both_backends() {
  return ::testing::Values(db_backend::sqlite, db_backend::postgresql);
}

// For cases that are about one backend by their nature (a file that is
// damaged or locked, a server that stops): the suite is instantiated with
// this one backend, and its name still says which.
inline auto only_sqlite() { return ::testing::Values(db_backend::sqlite); }
inline auto only_postgresql() { return ::testing::Values(db_backend::postgresql); }

// Names the cases of INSTANTIATE_TEST_SUITE_P(..., both_backends(), backend_name).
inline std::string backend_name(const ::testing::TestParamInfo<db_backend>& info) { return backend_label(info.param); }

// A new, empty place for a station database, removed at the end: a file
// name in a scratch directory, or a new database on the test server. The
// scratch directory is there on both backends for the test's other files.
class fresh_database {
public:
  explicit fresh_database(db_backend backend) : backend_(backend) {
    if (backend == db_backend::postgresql) {
      server_.emplace();
      setting_ = server_->setting();
    } else {
      setting_ = scratch_.file("kalvimo.db");
    }
  }

  db_backend backend() const { return backend_; }
  // What the station is given to open it: the file, or the server URI.
  const std::string& setting() const { return setting_; }
  const fs::path& dir() const { return scratch_.path(); }

  // Writes as another program would, on a connection of its own that checks
  // no references (SQLite's default; on the server as a restore does). On
  // the server the tables' keys come from sequences: a program that writes
  // keys of its own moves them on past its keys, as copy-database does.
  void other_program_writes(const std::string& sql) const {
    if (backend_ == db_backend::postgresql) {
      std::string error;
      std::string move_keys_on;
      for (const char* table : {"test_person", "test_object", "torque_tester", "measurement", "measurement_item"})
        move_keys_on += std::string(" SELECT setval(pg_get_serial_sequence('") + table + "', 'id'), max(id)) FROM " +
                        table + ";";
      ASSERT_TRUE(server_->admin("SET session_replication_role = replica; " + sql + ";" + move_keys_on, &error))
          << sql << ": " << error;
      return;
    }
    sqlite3* other = open_plain(setting_);
    exec(other, sql);
    sqlite3_close(other);
  }

  // All the database holds, to show that an opening changed nothing: the
  // file's bytes, or a dump of the server database's tables and rows.
  std::string snapshot() const {
    if (backend_ == db_backend::sqlite) return test_support::read_file(setting_);
    const test_support::program_result dump = test_support::run_program({"pg_dump", "--no-owner", "-d", setting_});
    EXPECT_EQ(dump.status, 0) << dump.err;
    // Newer dumps fence their SQL with a key drawn anew each time.
    std::string kept;
    std::size_t at = 0;
    while (at < dump.out.size()) {
      const std::size_t end = std::min(dump.out.find('\n', at), dump.out.size());
      const std::string line = dump.out.substr(at, end - at);
      if (line.rfind("\\restrict ", 0) != 0 && line.rfind("\\unrestrict ", 0) != 0) kept += line + "\n";
      at = end + 1;
    }
    return kept;
  }

  // The message with which opening this database is refused for `reason`
  // starts so.
  std::string refusal_prefix() const {
    return backend_ == db_backend::sqlite ? "Can't open sqlite database " + setting_ + ": "
                                          : "Can't open PostgreSQL database " + masked_database_setting(setting_) + ": ";
  }

private:
  db_backend backend_;
  test_support::scratch_dir scratch_{"wzk_db_test"};
  std::optional<test_support::pg_test_database> server_;
  std::string setting_;
};

// The fixture's work; the backend comes from the parameter of the classes
// below. Busy waits are shortened to a thousandth.
class station_db_fixture : public ::testing::Test {
protected:
  virtual db_backend backend() const = 0;

  void SetUp() override {
    set_busy_retry_delay_scale(0.001);
    place.emplace(backend());
    dir = place->dir();
    setting = place->setting();
    db = open_station_database(setting);
  }
  void TearDown() override {
    close_station_database(db);
    db = nullptr;
    place.reset();
    set_busy_retry_delay_scale(1.0);
  }

  bool on_sqlite() const { return backend() == db_backend::sqlite; }
  // What differs between the backends by their nature, said once each.
  template <class T>
  T per_backend(const T& on_sqlite_file, const T& on_postgresql) const {
    return on_sqlite() ? on_sqlite_file : on_postgresql;
  }
  std::string per_backend(const char* on_sqlite_file, const char* on_postgresql) const {
    return on_sqlite() ? on_sqlite_file : on_postgresql;
  }

  void exec(const std::string& sql) { dbtest::exec(db, sql); }
  long long query_int(const std::string& sql) { return dbtest::query_int(db, sql); }
  std::string query_text(const std::string& sql) { return dbtest::query_text(db, sql); }
  long long count(const std::string& table) { return query_int("SELECT count(*) FROM " + table); }
  void other_program_writes(const std::string& sql) { place->other_program_writes(sql); }

  // A trigger that refuses `event` ("INSERT", "UPDATE") on table with
  // `message` where the condition on NEW holds ("" for every row).
  void add_refusing_trigger(const std::string& name, const std::string& event, const std::string& table,
                            const std::string& condition, const std::string& message) {
    if (on_sqlite()) {
      exec("CREATE TRIGGER " + name + " BEFORE " + event + " ON " + table +
           (condition.empty() ? "" : " WHEN " + condition) + " BEGIN SELECT RAISE(ABORT, '" + message + "'); END;");
      return;
    }
    exec("CREATE FUNCTION " + name + "() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN IF " +
         (condition.empty() ? "true" : condition) + " THEN RAISE EXCEPTION '" + message +
         "'; END IF; RETURN NEW; END $$; CREATE TRIGGER " + name + " BEFORE " + event + " ON " + table +
         " FOR EACH ROW EXECUTE FUNCTION " + name + "();");
  }
  // The result code and the database's words for a trigger's refusal.
  int refusal_code() const { return on_sqlite() ? 19 : db_error; }
  std::string refusal_text(const std::string& message) const {
    return on_sqlite() ? message + " (SQLite code 1811)" : message + " (SQLSTATE P0001)";
  }

  log_capture out;  // keeps the diagnostics for the test to read
  std::optional<fresh_database> place;
  fs::path dir;          // a scratch directory of the test's own
  std::string setting;   // the database as the station is given it
  db_connection* db = nullptr;
};

// A plain connection to a fresh database of either backend that the test
// lays out itself: nothing is created or checked as the station's opening
// would, so it may hold other tables, views or none.
class bare_database_test : public ::testing::TestWithParam<db_backend> {
protected:
  void SetUp() override {
    place.emplace(GetParam());
    if (on_sqlite())
      connection = wrap(open_plain(place->setting()));
    else
      connection = std::make_unique<pg_connection>(place->setting());
    db = connection.get();
  }
  bool on_sqlite() const { return GetParam() == db_backend::sqlite; }
  std::string per_backend(const char* on_sqlite_file, const char* on_postgresql) const {
    return on_sqlite() ? on_sqlite_file : on_postgresql;
  }

  log_capture out;
  std::optional<fresh_database> place;
  std::unique_ptr<db_connection> connection;
  db_connection* db = nullptr;
};

// Runs each TEST_P once per backend:
//   INSTANTIATE_TEST_SUITE_P(backends, my_test, both_backends(), backend_name);
class station_db_test : public station_db_fixture, public ::testing::WithParamInterface<db_backend> {
protected:
  db_backend backend() const override { return GetParam(); }
};

// Runs each case of a table once per backend; the_case() is the case:
//   INSTANTIATE_TEST_SUITE_P(x, my_test, cases_on_both_backends(cases), named_cases<my_case>(describe));
template <class Case>
class station_db_case_test : public station_db_fixture,
                             public ::testing::WithParamInterface<std::tuple<Case, db_backend>> {
protected:
  db_backend backend() const override { return std::get<1>(this->GetParam()); }
  const Case& the_case() const { return std::get<0>(this->GetParam()); }
};

template <class Case>
auto cases_on_both_backends(const std::vector<Case>& cases) {
  return ::testing::Combine(::testing::ValuesIn(cases), both_backends());
}

// "sqlite_3_serial_AB_100": the backend, then the case's number in its table
// and its description.
template <class Case, class Describe>
auto named_cases(Describe describe) {
  return [describe](const ::testing::TestParamInfo<std::tuple<Case, db_backend>>& info) {
    return std::string(backend_label(std::get<1>(info.param))) + "_" +
           test_support::case_name(info.index / 2, describe(std::get<0>(info.param)));
  };
}

}  // namespace dbtest
