// How a statement hands out its rows, on both backends: more rows than a
// server statement fetches at a time, several statements stepped in turn
// on one connection, statements left or reset part way, transactions
// begun and ended around them, and an error in the middle of the rows.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "database_file.h"
#include "db_test_support.h"
#include "log_capture.h"
#include "pg_statement.h"
#include "records.h"
#include "run_queries.h"
#include "sample_runs.h"
#include "station_db_fixture.h"
#include "write_transaction.h"

namespace {

using dbtest::backend_name;
using dbtest::fresh_database;

// More than two chunks of a server statement, the last one partial.
constexpr int number_rows = 2 * pg_statement::rows_per_fetch + 500;

class statement_rows_test : public ::testing::TestWithParam<db_backend> {
protected:
  void SetUp() override {
    set_busy_retry_delay_scale(0.001);
    database.emplace(GetParam());
    db.reset(open_station_database(database->setting()));
    // numbers(x, label): 1 .. number_rows, "row <x>", in SQL both backends speak.
    exec("CREATE TABLE digits (d INTEGER)");
    exec("INSERT INTO digits VALUES (0), (1), (2), (3), (4), (5), (6), (7), (8), (9)");
    exec("CREATE TABLE numbers (x INTEGER PRIMARY KEY, label TEXT)");
    exec("INSERT INTO numbers SELECT n + 1, 'row ' || (n + 1) FROM (SELECT a.d + 10 * b.d + 100 * c.d + 1000 * e.d "
         "AS n FROM digits a, digits b, digits c, digits e) s WHERE n < " + std::to_string(number_rows));
  }
  void TearDown() override {
    db.reset();
    database.reset();
    set_busy_retry_delay_scale(1.0);
  }

  void exec(const std::string& sql) { ASSERT_TRUE(db->exec(sql)) << sql << ": " << db->error_message(); }

  std::unique_ptr<db_statement> prepare(const std::string& sql) {
    std::unique_ptr<db_statement> st = db->prepare(sql);
    EXPECT_TRUE(st) << sql << ": " << db->error_message();
    return st;
  }

  // Steps `st` up to `limit` times (all its rows when 0) and returns column
  // 0 of each row; `rc` receives the last step's result.
  static std::vector<long long> step_rows(db_statement* st, int limit, int& rc) {
    std::vector<long long> rows;
    while ((limit == 0 || static_cast<int>(rows.size()) < limit) && (rc = st->step()) == db_row)
      rows.push_back(st->column_int(0));
    return rows;
  }
  static std::vector<long long> all_rows(db_statement* st) {
    int rc = db_ok;
    std::vector<long long> rows = step_rows(st, 0, rc);
    EXPECT_EQ(rc, db_done);
    return rows;
  }

  // from, from + step, ... for `count` numbers.
  static std::vector<long long> sequence(long long from, long long count, long long step = 1) {
    std::vector<long long> v;
    for (long long i = 0; i < count; ++i) v.push_back(from + i * step);
    return v;
  }

  test_support::log_capture log;  // the records' diagnostics
  std::optional<fresh_database> database;
  station_database db;
};

TEST_P(statement_rows_test, a_listing_longer_than_a_chunk_gives_every_row_once_and_in_order) {
  std::unique_ptr<db_statement> st = prepare("SELECT x, label, x * 0.5 FROM numbers WHERE x >= ?1 ORDER BY x");
  ASSERT_TRUE(st);
  st->bind_int(1, 2);
  std::vector<long long> seen;
  int rc;
  while ((rc = st->step()) == db_row) {
    const long long x = st->column_int(0);
    seen.push_back(x);
    ASSERT_EQ(st->column_type(0), db_value::integer);
    ASSERT_EQ(st->column_type(1), db_value::text);
    ASSERT_EQ(st->column_view(1), "row " + std::to_string(x));
    ASSERT_EQ(st->column_double(2), x * 0.5);
  }
  EXPECT_EQ(rc, db_done) << db->error_message();
  EXPECT_EQ(seen, sequence(2, number_rows - 1));
}

// The listing steps the runs and their values side by side, and reads the
// records of each chunk of runs in between, all on one connection.
TEST_P(statement_rows_test, the_runs_listing_reads_every_run_with_its_values_across_chunks) {
  test_person tp = test_support::operator_record();
  tp.save(db.get());
  test_object to = test_support::tool("I", "A", 1, 10, 50);
  to.save(db.get());
  torque_tester tt = test_support::device_record();
  tt.save(db.get());
  const int runs = 1200, values_each = 3;
  const std::string refs = std::to_string(tp.id) + ", " + std::to_string(to.id) + ", " + std::to_string(tt.id);
  ASSERT_TRUE(db->begin()) << db->error_message();
  exec("INSERT INTO measurement (id, norm, test_person_id, test_object_id, torque_tester_id, start_time, end_time, "
       "raw_data_filename, temperature, humidity) SELECT x, 'ISO6789', " + refs +
       ", '2024-05-02 10:00:00', '2024-05-02 10:10:00', 'run.log', 21.5, 45 FROM numbers WHERE x <= " +
       std::to_string(runs));
  // Each run's values are stored last first: the listing orders them by time.
  for (int k = values_each; k >= 1; --k)
    exec("INSERT INTO measurement_item (ts, measurement, nominal_value, indicated_value, rise_time) SELECT "
         "'2024-05-02 10:00:0" + std::to_string(k) + "', x, 10, x + " + std::to_string(k) +
         " * 0.25, -1 FROM numbers WHERE x <= " + std::to_string(runs));
  exec("COMMIT;");

  std::vector<long long> listed;
  for_each_stored_run(db.get(), 0, [&](const measurement& m, const std::string& unreadable) {
    listed.push_back(m.id);
    ASSERT_EQ(unreadable, "") << m.id;
    ASSERT_EQ(m.to.id, to.id);
    ASSERT_EQ(m.tp.name, tp.name);
    ASSERT_EQ(m.measurement_items.size(), static_cast<std::size_t>(values_each)) << m.id;
    for (int k = 1; k <= values_each; ++k)
      ASSERT_EQ(m.measurement_items[k - 1]->indicated_value, m.id + k * 0.25) << m.id << " value " << k;
  });
  EXPECT_EQ(listed, sequence(1, runs));
}

TEST_P(statement_rows_test, statements_stepped_in_turn_on_one_connection_each_give_all_their_rows) {
  std::unique_ptr<db_statement> up = prepare("SELECT x FROM numbers ORDER BY x");
  std::unique_ptr<db_statement> down = prepare("SELECT x FROM numbers WHERE x <= ?1 ORDER BY x DESC");
  ASSERT_TRUE(up && down);
  down->bind_int(1, number_rows - 100);
  std::vector<long long> ups, downs;
  int rc_up = db_row, rc_down = db_row;
  while (rc_up == db_row || rc_down == db_row) {
    if (rc_up == db_row && (rc_up = up->step()) == db_row) ups.push_back(up->column_int(0));
    if (rc_down == db_row && (rc_down = down->step()) == db_row) downs.push_back(down->column_int(0));
    // Other reads go on meanwhile, as the record loads of a listing do.
    if (ups.size() % 700 == 1) {
      ASSERT_EQ(dbtest::query_int(db.get(), "SELECT count(*) FROM numbers"), number_rows);
    }
  }
  EXPECT_EQ(rc_up, db_done) << db->error_message();
  EXPECT_EQ(rc_down, db_done) << db->error_message();
  EXPECT_EQ(ups, sequence(1, number_rows));
  EXPECT_EQ(downs, sequence(number_rows - 100, number_rows - 100, -1));
  EXPECT_FALSE(db->in_transaction());
}

// A statement left part way (not reset, not destroyed) is no transaction
// of the caller's: a write transaction begins, commits for everyone to
// see, and the statement reads on afterwards.
TEST_P(statement_rows_test, a_statement_left_part_way_does_not_hold_up_a_write_transaction) {
  std::unique_ptr<db_statement> st = prepare("SELECT x FROM numbers ORDER BY x");
  ASSERT_TRUE(st);
  int rc;
  EXPECT_EQ(step_rows(st.get(), 10, rc), sequence(1, 10));
  EXPECT_FALSE(db->in_transaction());
  in_write_transaction(db.get(), "adding an operator", [&] {
    test_person p = test_support::operator_record();
    p.name = "Written meanwhile";
    p.save(db.get());
  });
  EXPECT_FALSE(db->in_transaction());
  station_database other(open_station_database(database->setting()));
  EXPECT_EQ(dbtest::query_int(other.get(), "SELECT count(*) FROM test_person WHERE name = 'Written meanwhile'"), 1);
  EXPECT_EQ(all_rows(st.get()), sequence(11, number_rows - 10));

  // Left part way and destroyed: the next transaction begins as well.
  st = prepare("SELECT x FROM numbers ORDER BY x");
  EXPECT_EQ(step_rows(st.get(), 1, rc), sequence(1, 1));
  st.reset();
  ASSERT_TRUE(db->begin()) << db->error_message();
  EXPECT_TRUE(db->in_transaction());
  exec("DELETE FROM numbers WHERE x > 5");
  exec("COMMIT;");
  EXPECT_FALSE(db->in_transaction());
  EXPECT_EQ(dbtest::query_int(other.get(), "SELECT count(*) FROM numbers"), 5);
}

// A statement read part way within a transaction reads on after the
// transaction ends, whichever way it ends.
TEST_P(statement_rows_test, a_statement_reads_on_after_its_transaction_ends) {
  for (const char* end : {"COMMIT;", "ROLLBACK;"}) {
    SCOPED_TRACE(end);
    ASSERT_TRUE(db->begin()) << db->error_message();
    std::unique_ptr<db_statement> st = prepare("SELECT x FROM numbers ORDER BY x");
    ASSERT_TRUE(st);
    int rc;
    EXPECT_EQ(step_rows(st.get(), 1500, rc), sequence(1, 1500));
    exec(end);
    EXPECT_FALSE(db->in_transaction());
    EXPECT_EQ(all_rows(st.get()), sequence(1501, number_rows - 1500));
  }
}

TEST_P(statement_rows_test, reset_part_way_starts_again_from_the_first_row) {
  std::unique_ptr<db_statement> st = prepare("SELECT x FROM numbers WHERE x > ?1 ORDER BY x");
  ASSERT_TRUE(st);
  st->bind_int(1, 0);
  int rc;
  EXPECT_EQ(step_rows(st.get(), 1500, rc), sequence(1, 1500));
  st->reset();
  EXPECT_EQ(all_rows(st.get()), sequence(1, number_rows));
  // Reset at the end, and again with a new binding.
  st->reset();
  st->bind_int(1, number_rows - 3);
  EXPECT_EQ(all_rows(st.get()), sequence(number_rows - 2, 3));
  st->reset();
  EXPECT_EQ(step_rows(st.get(), 1, rc), sequence(number_rows - 2, 1));
  st->reset();
  EXPECT_FALSE(db->in_transaction());
  ASSERT_TRUE(db->begin()) << db->error_message();
  exec("ROLLBACK;");
}

// The statement fails on row 1500: the rows before it may come, then step
// reports the database's error, never the end of the rows. The connection
// works on afterwards.
TEST_P(statement_rows_test, an_error_in_the_middle_of_the_rows_is_reported_by_step) {
  const bool server = GetParam() == db_backend::postgresql;
  const std::string sql = server ? "SELECT x, 1 / (x - 1500) FROM generate_series(1, 3000) x"
                                 : "SELECT x, CASE WHEN x = 1500 THEN json('no json') ELSE x END FROM numbers ORDER BY x";
  const std::string error = server ? "division by zero" : "malformed JSON";
  std::unique_ptr<db_statement> other = prepare("SELECT x FROM numbers ORDER BY x");
  ASSERT_TRUE(other);
  int rc;
  EXPECT_EQ(step_rows(other.get(), 5, rc), sequence(1, 5));
  std::unique_ptr<db_statement> st = prepare(sql);
  ASSERT_TRUE(st);
  const std::vector<long long> before = step_rows(st.get(), 0, rc);
  EXPECT_NE(rc, db_done);
  EXPECT_NE(rc, db_row);
  EXPECT_NE(db->error_message().find(error), std::string::npos) << db->error_message();
  EXPECT_FALSE(before.empty());
  EXPECT_LT(before.size(), 1500u);
  EXPECT_EQ(before, sequence(1, static_cast<long long>(before.size())));
  st.reset();
  other.reset();

  EXPECT_FALSE(db->in_transaction());
  EXPECT_EQ(dbtest::query_int(db.get(), "SELECT count(*) FROM numbers"), number_rows);
  in_write_transaction(db.get(), "deleting numbers", [&] { exec("DELETE FROM numbers WHERE x > 100"); });
  EXPECT_EQ(dbtest::query_int(db.get(), "SELECT count(*) FROM numbers"), 100);
}

INSTANTIATE_TEST_SUITE_P(backends, statement_rows_test, ::testing::Values(db_backend::sqlite, db_backend::postgresql),
                         backend_name);

}  // namespace
