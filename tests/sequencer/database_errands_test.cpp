// The window's database errands on a worker: one at a time on a connection
// of their own, the outcome or the error taken up once by the caller's
// thread, and a database that cannot be opened or that another program
// holds locked never stopping the caller.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <filesystem>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "../common/station_db_fixture.h"
#include "database_errands.h"
#include "queries.h"
#include "record_check.h"
#include "record_store.h"
#include "records.h"
#include "wzk.h"

namespace {

using namespace std::chrono_literals;
using dbtest::station_db_test;

// Polls as the window's timer does; the outcome once there, else fails after `limit`.
database_errands::outcome taken_within(database_errands& errands, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    // While the errand still runs, take_finished() gives an empty optional and the loop sleeps on.
    // An errand that failed makes it throw, so the error leaves this helper as an exception and
    // not as the limit's failure.
    if (std::optional<database_errands::outcome> o = errands.take_finished()) return *o;
    std::this_thread::sleep_for(2ms);
  }
  // A fatal assertion needs a void function, so the failure is only recorded here. The empty
  // outcome returned next makes the callers' own check fail as well.
  ADD_FAILURE() << "the errand did not finish within the limit";
  return {};
}

// Records are stored through the fixture's connection, while the errands open their own from the
// same setting. A test therefore passes only if what one connection stored is visible on the
// other.
struct errands_on : station_db_test {
  int store_tool(const std::string& number) {
    test_object t = wzk::tool_record(number, "S", "Acme", "M", "IA", 0, 0.3, 10, 100, 0.1, "", 0, 0);
    return store_new_tool(db, t);
  }
};

TEST_P(errands_on, AnErrandReadsOnItsOwnConnectionAndTheCallerShowsItsOutcomeOnce) {
  const int id = store_tool("PM-1");
  database_errands errands(setting);
  std::string shown;
  std::thread::id worker;
  errands.start([&, id](db_connection* own) -> database_errands::outcome {
    EXPECT_NE(own, db);
    worker = std::this_thread::get_id();
    test_object t;
    t.load_with_id(own, id);
    // The record is copied into the outcome because the local t is gone by the time the caller
    // runs it. The reference to shown is written only then, on the caller's thread.
    return [&shown, t] { shown = t.equipment_number; };
  });
  // Nothing has been taken up yet, so even an errand that has already finished must still count as
  // busy and keep a second one from starting.
  EXPECT_TRUE(errands.busy());
  EXPECT_THROW(errands.start([](db_connection*) { return database_errands::outcome(); }), std::logic_error);
  database_errands::outcome show = taken_within(errands, 10s);
  ASSERT_TRUE(show);
  EXPECT_EQ(shown, "") << "the outcome runs only where the caller runs it";
  show();
  EXPECT_EQ(shown, "PM-1");
  EXPECT_NE(worker, std::this_thread::get_id());
  EXPECT_FALSE(errands.busy());
  EXPECT_FALSE(errands.take_finished()) << "taken once";
}

TEST_P(errands_on, AnErrandsErrorIsTakenUpOnceAndTheNextErrandRunsAgain) {
  database_errands errands(setting);
  errands.start([](db_connection* own) -> database_errands::outcome {
    test_object t;
    t.load_with_id(own, 4711);
    return {};
  });
  // Waiting does not take the result up, so the error is still there for take_finished() below.
  ASSERT_TRUE(errands.wait_for(10s));
  try {
    errands.take_finished();
    FAIL() << "no error";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("4711"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(errands.busy());
  // A refusal of the records' rules keeps its class for the caller.
  const int kept = store_tool("PM-1");
  const int id = store_tool("PM-2");
  // With PM-2 retired, PM-1 is the active tool left and its id comes back. The errand then retires
  // PM-2 a second time, which is refused.
  ASSERT_EQ(retire_tool(db, id), kept);
  errands.start([id](db_connection* own) -> database_errands::outcome {
    retire_tool(own, id);
    return {};
  });
  ASSERT_TRUE(errands.wait_for(10s));
  // This matches only if the exception reaches the caller's thread with its own type; a plain
  // std::runtime_error carrying the same text would not do.
  EXPECT_THROW(errands.take_finished(), record_refused);
  int seen = 0;
  errands.start([&seen](db_connection* own) -> database_errands::outcome {
    // PM-1 is the one tool still active, so the search from id 1 has to end there. The worker
    // writes seen, and the test reads it only after the outcome has been taken up.
    seen = search_active_adjacent_test_object(own, 1);
    return [] {};
  });
  ASSERT_TRUE(taken_within(errands, 10s));
  EXPECT_EQ(seen, kept);
}

INSTANTIATE_TEST_SUITE_P(backends, errands_on, dbtest::both_backends(), dbtest::backend_name);

TEST(DatabaseErrands, ADatabaseThatCannotBeOpenedIsTheErrandsErrorAndIsTriedAgain) {
  test_support::scratch_dir dir;
  // The folder does not exist, and SQLite creates a missing file but no folders. Neither this
  // constructor nor start() may throw for it; the failure has to wait for take_finished().
  database_errands errands(dir.file("no/such/dir/kalvimo.db"));
  errands.start([](db_connection*) { return database_errands::outcome([] {}); });
  ASSERT_TRUE(errands.wait_for(10s));
  try {
    errands.take_finished();
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Can't open sqlite database", 0), 0u) << e.what();
  }
  // The same errands object is used again, so a failed opening must not be remembered: the next
  // errand has to try anew.
  std::filesystem::create_directories(dir.file("no/such/dir"));
  errands.start([](db_connection*) { return database_errands::outcome([] {}); });
  EXPECT_TRUE(taken_within(errands, 10s));
}

// The caller goes on while another program holds the file locked, and the
// errand's write is done once the lock is gone.
TEST(DatabaseErrands, TheCallerGoesOnWhileTheErrandWaitsForALockedFile) {
  test_support::scratch_dir dir;
  const std::string file = dir.file("kalvimo.db");
  // Opening the database once creates the file before the lock is taken, so the errand meets a
  // lock and not a missing database.
  close_station_database(open_station_database(file));
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &holder), SQLITE_OK);
  // BEGIN IMMEDIATE takes SQLite's write lock at once, while a plain BEGIN would take none before
  // its first statement.
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  database_errands errands(file);
  errands.start([](db_connection* own) -> database_errands::outcome {
    test_person p;
    p.name = "Erika";
    p.supervisor = "Max";
    p.uncertainty = 0.002;
    store_new_operator(own, p);
    return [] {};
  });
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(errands.take_finished());
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 50ms) << "taking up never waits";
  // This gives the worker time to run into the lock. Had it given up there, its error would come
  // out of taken_within() at the end.
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(errands.busy());
  ASSERT_EQ(sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(holder);
  EXPECT_TRUE(taken_within(errands, 30s));
}

}  // namespace
