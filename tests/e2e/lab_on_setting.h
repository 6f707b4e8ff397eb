// A station on a database setting of either backend (an SQLite file or the
// test's PostgreSQL server), and one run calibrated on it from a simulated
// operator, for the tests that need a stored run to work with.
#pragma once

#include <optional>
#include <string>

#include "cli_fixture.h"
#include "database_file.h"
#include "pg_test_server.h"
#include "records.h"

class lab_on_setting : public cli_fixture, public ::testing::WithParamInterface<db_backend> {
protected:
  void SetUp() override {
    cli_fixture::SetUp();
    if (GetParam() == db_backend::postgresql) {
      server_db.emplace();
      setting = server_db->setting();
    } else {
      setting = dir + "/lab.db";
    }
  }
  void TearDown() override {
    cli_fixture::TearDown();
    server_db.reset();
  }

  // Torque tester row 1, then run 1 of tool 1 (a IIA wrench of 10-50 Nm,
  // clockwise) by operator 1, both stored before; run is read back as stored.
  void calibrate_first_run(int seed, measurement& run) {
    {
      station_database db(open_station_database(setting));
      EXPECT_TRUE(db->exec("INSERT INTO torque_tester (id, serial_number, manufacturer, model, next_calibration_date, "
                           "calibration_date, calibration_number, max_torque, resolution, uncertainty_of_measurement) "
                           "VALUES (1, 'SIM-1', 'Vantrel', 'WZK-300', '2099-06-30', '2026-06-30', 'K-7', 300, 0.01, "
                           "0.002)"))
          << db->error_message();
    }
    EXPECT_EQ(wzk_cli("simulate --type IIA --direction cw --min 10 --max 50 --seed " + std::to_string(seed) +
                      " --out run.sim")
                  .status,
              0);
    const program_result calibrated =
        wzk_cli("calibrate --db '" + setting +
                "' --tool 1 --operator 1 --procedure iso6789 --temperature 21 --humidity 45 --sim run.sim --no-open");
    EXPECT_TRUE(calibrated.status == 0 || calibrated.status == 1) << calibrated.err;
    station_database db(open_station_database(setting));
    run.load_with_id(db.get(), 1);
  }

  std::optional<test_support::pg_test_database> server_db;
  std::string setting;
};

inline std::string backend_name(const ::testing::TestParamInfo<db_backend>& info) {
  return info.param == db_backend::sqlite ? "sqlite" : "postgresql";
}
