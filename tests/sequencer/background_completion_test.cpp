// A run completed on a worker thread, as the window completes it: the
// controller's cycle returns at once while the worker waits for a database
// another connection holds, says how far it has come, and the cycle that
// finds it finished shows the verdict and hands back the stored run. The
// same cases run under ThreadSanitizer.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <thread>

#include "../common/release_font_caches.h"
#include "busy_retry.h"
#include "record_check.h"
#include "record_store.h"
#include "run_recovery.h"
#include "station_fixture.h"
#include "work_dir.h"

namespace {

// Another connection's write lock on the database file.
class write_lock {
public:
  explicit write_lock(const std::string& file) {
    sqlite3_open(file.c_str(), &db_);
    locked_ = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  ~write_lock() { release(); }
  bool locked() const { return locked_; }
  void release() {
    if (db_) {
      sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
      sqlite3_close(db_);
    }
    db_ = nullptr;
  }

private:
  sqlite3* db_ = nullptr;
  bool locked_ = false;
};

// Drives the plan of a started run to its end on simulated input.
void measure_all(station_fixture& f) {
  f.connect_input(f.simulate(simulation_settings()));
  f.station->run();
  f.drive();
  ASSERT_EQ(f.station->get_current_step(), f.station->get_steps().size());
}

// Cycles until the completion is taken up; the number of cycles.
int cycle_until_done(station_fixture& f) {
  int cycles = 0;
  while (f.station->run()) {
    ++cycles;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return cycles;
}

TEST_F(work_dir, CycleGoesOnWhileTheWorkerWaitsForALockedDatabase) {
  station_fixture f({"IA", 0, 10, 100}, "station.db");
  f.station->load_test_person(f.station->new_test_person("Erika", "Max", 0.002));
  f.station->complete_runs_in_background(true);
  f.station->start_sequencer_ISO6789(21, 45, true, false);
  measure_all(f);
  {
    write_lock held("station.db");
    ASSERT_TRUE(held.locked());
    EXPECT_TRUE(f.station->run()) << "the completing cycle returns at once";
    // While the lock is held, every cycle returns at once with the worker saving.
    for (int i = 0; i < 20; ++i) {
      ASSERT_TRUE(f.station->run());
      const std::optional<completion_phase> phase = f.station->completing();
      ASSERT_TRUE(phase.has_value());
      EXPECT_NE(*phase, completion_phase::writing_certificate) << "nothing can be stored yet";
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(f.station->is_running());
    // A second start waits for the run being stored; Stopp changes nothing.
    EXPECT_THROW(f.station->start_sequencer_quick_check(21, 45, 50), std::runtime_error);
    f.station->stop_sequencer();
    EXPECT_TRUE(f.station->completing().has_value());
  }
  cycle_until_done(f);
  EXPECT_FALSE(f.station->completing().has_value());
  const measurement& run = f.station->get_measurement();
  ASSERT_GT(run.id, 0);
  EXPECT_EQ(run.measurement_items.size(), 30u) << "the values come back with the stored run";
  EXPECT_EQ(displays().result.back(), "Kalibrierung innerhalb Toleranz");
  EXPECT_EQ(opened(), f.station->get_report_filename() + "\n");
  measurement stored;
  stored.load_with_id(f.station->get_db(), run.id);
  EXPECT_EQ(stored.measurement_items.size(), 30u);
  EXPECT_EQ(stored.end_time, run.end_time);
}

TEST_F(work_dir, RunThatCannotBeStoredIsKeptAndItsErrorThrownByTheCycleThatTakesItUp) {
  set_busy_retry_delay_scale(0.01);
  station_fixture f({"IA", 0, 10, 100}, "station.db");
  f.station->load_test_person(f.station->new_test_person("Erika", "Max", 0.002));
  f.station->complete_runs_in_background(true);
  f.station->start_sequencer_quick_check(21, 45, 50);
  measure_all(f);
  write_lock held("station.db");
  ASSERT_TRUE(held.locked());
  std::string error;
  try {
    cycle_until_done(f);
  } catch (const std::runtime_error& e) {
    error = e.what();
  }
  set_busy_retry_delay_scale(1);
  EXPECT_NE(error.find("The measured values are kept in ./logfiles/"), std::string::npos) << error;
  const std::string kept = f.station->get_recovery_filename();
  ASSERT_NE(kept, "");
  EXPECT_NE(read_file(kept), "");
  EXPECT_FALSE(f.station->completing().has_value());
  EXPECT_FALSE(f.station->run());
  held.release();
  // The next run starts as usual.
  f.station->start_sequencer_quick_check(21, 45, 50);
  EXPECT_TRUE(f.station->is_running());
  f.station->stop_sequencer();
}

TEST_F(work_dir, ControllerEndedDuringACompletionStoresTheRunFirst) {
  std::string db_path = "station.db";
  {
    station_fixture f({"IA", 0, 10, 100}, db_path);
    f.station->load_test_person(f.station->new_test_person("Erika", "Max", 0.002));
    f.station->complete_runs_in_background(true);
    f.station->start_sequencer_quick_check(21, 45, 50);
    measure_all(f);
    EXPECT_TRUE(f.station->run());
  }
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(db_path.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, "SELECT count(*) FROM measurement_item", -1, &stmt, nullptr);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(stmt, 0), 5);
  sqlite3_finalize(stmt);
  sqlite3_close(db);
}

TEST_F(work_dir, RecordSavedInTheBackgroundWaitsForTheLockAndARefusalComesBackAsItself) {
  station_fixture f({"IA", 0, 10, 100}, "station.db");
  test_object tool = wzk::tool_record("PM-9", "S-9", "Maker", "Model", "IA", 0, 0.3, 10, 100, 0.1, "", 0, 0);
  {
    write_lock held("station.db");
    ASSERT_TRUE(held.locked());
    f.station->save_record_in_background([tool](db_connection* db) mutable { return store_new_tool(db, tool); });
    EXPECT_TRUE(f.station->is_saving_record());
    EXPECT_THROW(f.station->save_record_in_background([](db_connection*) { return 0; }), std::runtime_error);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(f.station->take_saved_record().has_value()) << "nothing is stored while the lock is held";
  }
  std::optional<int> id;
  for (int i = 0; i < 1000 && !id; ++i) {
    id = f.station->take_saved_record();
    if (!id) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(id.has_value());
  EXPECT_FALSE(f.station->is_saving_record());
  f.station->load_test_object(*id);
  EXPECT_EQ(f.station->get_test_object_equipment_nr(), "PM-9");
  // The same number again: refused by the checks, on the worker's connection.
  f.station->save_record_in_background([tool](db_connection* db) mutable { return store_new_tool(db, tool); });
  bool refused = false;
  for (int i = 0; i < 1000 && !refused; ++i) {
    try {
      if (!f.station->take_saved_record()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } catch (const record_refused& e) {
      refused = true;
      EXPECT_STREQ(e.what(), "Die Prüfmittelnummer muss eindeutig sein.");
    }
  }
  EXPECT_TRUE(refused);
  EXPECT_FALSE(f.station->is_saving_record());
}

// The program ends while the save still waits: the run goes to its recovery
// file at once, whole. Stored after all, the file's import is refused as
// stored.
TEST_F(work_dir, ARunWhoseSaveHasNotEndedIsKeptInItsRecoveryFileOnRequest) {
  station_fixture f({"IA", 0, 10, 100}, "station.db");
  f.station->load_test_person(f.station->new_test_person("Erika", "Max", 0.002));
  f.station->complete_runs_in_background(true);
  EXPECT_EQ(f.station->keep_unfinished_completion(), "") << "nothing to keep while no completion works";
  f.station->start_sequencer_quick_check(21, 45, 50);
  measure_all(f);
  std::string kept_file;
  {
    write_lock held("station.db");
    ASSERT_TRUE(held.locked());
    ASSERT_TRUE(f.station->run());
    ASSERT_TRUE(f.station->completing().has_value());
    const std::string what = f.station->keep_unfinished_completion();
    EXPECT_EQ(what.rfind("The measured values are kept in ./logfiles/", 0), 0u) << what;
    kept_file = f.station->get_recovery_filename();
    ASSERT_NE(kept_file, "");
  }
  cycle_until_done(f);
  const int stored_id = f.station->get_measurement().id;
  ASSERT_GT(stored_id, 0) << "the save went on and stored the run";
  measurement kept;
  read_run_recovery(kept_file, kept);
  EXPECT_EQ(kept.measurement_items.size(), 5u);
  EXPECT_FALSE(kept.end_time.empty());
  try {
    store_recovered_run(f.station->get_db(), kept, kept_file);
    FAIL() << "a run stored after all is not stored twice";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("already stored as run " + std::to_string(stored_id)), std::string::npos)
        << e.what();
  }
}

}  // namespace
