// Completion of a run on a PostgreSQL server: the run stored with all its
// values and certified from the server, and a run whose server is down kept
// in its recovery file and stored later with wzk_cli import-recovery.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "../common/release_font_caches.h"
#include "busy_retry.h"
#include "database_file.h"
#include "pg_test_server.h"
#include "program.h"
#include "run_recovery.h"
#include "station_fixture.h"
#include "work_dir.h"

namespace {

// Drives the plan up to its last step; the next cycle completes the run.
void run_up_to_completion(station_fixture& f) {
  f.station->load_test_person(f.station->new_test_person("Erika", "Max", 0.002));
  f.station->start_sequencer_ISO6789(21, 45, true, false);
  simulation_settings s;
  s.deviations = {0.01, -0.02};
  f.connect_input(f.simulate(s));
  f.station->run();
  f.drive();
  ASSERT_EQ(f.station->get_current_step(), f.station->get_steps().size());
  f.clock.advance_us(10000);
}

void expect_stored_as_measured(db_connection* db, int id, const measurement& run) {
  measurement stored;
  stored.load_with_id(db, id);
  EXPECT_EQ(stored.norm, "ISO6789");
  EXPECT_EQ(stored.end_time, run.end_time);
  EXPECT_EQ(stored.tp.id, run.tp.id);
  ASSERT_EQ(stored.measurement_items.size(), run.measurement_items.size());
  for (std::size_t i = 0; i < stored.measurement_items.size(); ++i) {
    EXPECT_EQ(stored.measurement_items[i]->nominal_value, run.measurement_items[i]->nominal_value);
    EXPECT_EQ(stored.measurement_items[i]->indicated_value, run.measurement_items[i]->indicated_value);
    EXPECT_EQ(stored.measurement_items[i]->rise_time, run.measurement_items[i]->rise_time);
  }
}

TEST_F(work_dir, RunIsStoredAndCertifiedOnTheServer) {
  test_support::pg_test_database server_db;
  station_fixture f({"IA", 0, 10, 100}, server_db.setting());
  run_up_to_completion(f);
  EXPECT_FALSE(f.station->run());
  const measurement& run = f.station->get_measurement();
  ASSERT_GT(run.id, 0);
  EXPECT_EQ(displays().result.back(), "Kalibrierung innerhalb Toleranz");
  struct stat st;
  ASSERT_EQ(stat(f.station->get_report_filename().c_str(), &st), 0);
  EXPECT_GT(st.st_size, 1000);
  ASSERT_EQ(run.measurement_items.size(), 30u);
  expect_stored_as_measured(f.station->get_db(), run.id, run);
}

// The server goes down while the run is being measured: its completion
// keeps the run in the recovery file, names no password, and once the
// server is back the file is stored whole.
TEST_F(work_dir, RunOfAServerThatIsDownIsKeptAndImportedLater) {
  set_busy_retry_delay_scale(0.01);
  const std::string server = test_support::pg_test_server_dir() + "_down_" + std::to_string(getpid());
  test_support::start_pg_test_server(server);
  ASSERT_TRUE(test_support::pg_admin("CREATE DATABASE station", nullptr, "postgres", server));
  const std::string setting = test_support::pg_test_setting("station", server);
  const std::string password = test_support::pg_test_password(server);
  {
    station_fixture f({"IIC", 1, 20, 100}, setting);
    run_up_to_completion(f);
    test_support::halt_pg_test_server(server);
    std::string message;
    testing::internal::CaptureStderr();
    try {
      f.station->run();
    } catch (const std::runtime_error& e) {
      message = e.what();
    }
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string path = recovery_path_for(f.station->get_measurement().raw_data_filename);
    ASSERT_NE(message.find("The run could not be stored"), std::string::npos) << message;
    EXPECT_NE(message.find("PostgreSQL database postgresql://wzk_test:****@/station"), std::string::npos) << message;
    EXPECT_NE(message.find(path), std::string::npos) << message;
    EXPECT_EQ(message.find(password), std::string::npos) << "the password was shown";
    EXPECT_EQ(err.find(password), std::string::npos) << "the password was written to standard error";

    test_support::start_pg_test_server(server);
    const test_support::program_result imported =
        test_support::run_program({WZK_CLI, "import-recovery", "--db", setting, path});
    ASSERT_EQ(imported.status, 0) << imported.err;
    EXPECT_EQ(imported.err.find(password), std::string::npos);
    const int id = std::stoi(imported.out);
    station_database db(open_station_database(setting));
    expect_stored_as_measured(db.get(), id, f.station->get_measurement());

    // The same file a second time is refused: the run is stored already.
    const test_support::program_result again =
        test_support::run_program({WZK_CLI, "import-recovery", "--db", setting, path});
    EXPECT_NE(again.status, 0);
    EXPECT_NE(again.err.find("is already stored as run " + std::to_string(id)), std::string::npos) << again.err;
  }
  test_support::stop_pg_test_server(server);
  set_busy_retry_delay_scale(1.0);
}

}  // namespace
