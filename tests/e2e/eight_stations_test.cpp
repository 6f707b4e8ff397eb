// Eight stations calibrate at the same moment, eight wzk_cli processes
// against one PostgreSQL server: eight runs with their own ids, every value
// stored, and the same values as the same runs stored in an SQLite file.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "cli_fixture.h"
#include "database_file.h"
#include "pg_test_server.h"
#include "records.h"
#include "run_queries.h"

namespace {

constexpr int stations = 8;

// What was measured, keyed by the tool's serial number: a value's time is
// the wall clock's, so it is left out.
using values_by_tool = std::map<std::string, std::vector<std::string>>;

values_by_tool stored_values(const std::string& setting, std::set<int>& run_ids) {
  station_database db(open_station_database_read_only(setting));
  values_by_tool values;
  for_each_stored_run(db.get(), 0, [&](const measurement& m, const std::string& unreadable) {
    EXPECT_EQ(unreadable, "");
    run_ids.insert(m.id);
    std::vector<std::string>& v = values[m.to.serial_number];
    v.push_back(m.norm);
    for (const auto& item : m.measurement_items)
      v.push_back(std::to_string(item->nominal_value) + " " + std::to_string(item->indicated_value) + " " +
                  std::to_string(item->rise_time));
  });
  return values;
}

class eight_stations : public cli_fixture {
protected:
  // An operator, torque tester row 1 and one tool per station in `db`.
  void make_lab(const std::string& db) {
    ASSERT_EQ(wzk_cli("add-operator --db '" + db + "' --name 'Erika Mustermann' --supervisor Max --uncertainty 0.002")
                  .status,
              0);
    station_database c(open_station_database(db));
    ASSERT_TRUE(c->exec("INSERT INTO torque_tester (id, serial_number, manufacturer, model, next_calibration_date, "
                        "calibration_date, calibration_number, max_torque, resolution, uncertainty_of_measurement) "
                        "VALUES (1, 'SIM-1', 'Vantrel', 'WZK-300', '2027-06-30', '2026-06-30', 'K-7', 300, 0.01, "
                        "0.002)"))
        << c->error_message();
    for (int s = 1; s <= stations; ++s)
      ASSERT_EQ(wzk_cli("add-tool --db '" + db + "' --type IIA --direction cw --min 10 --max 50 --resolution 0.1 " +
                        "--equipment EQ-" + std::to_string(s) + " --serial S-" + std::to_string(s) +
                        " --manufacturer Demo --model X")
                    .status,
                0);
  }

  // The eight calibrations, each with its own input and folder, at once or
  // one after another.
  void calibrate_all(const std::string& db, bool at_once) {
    std::string script;
    for (int s = 1; s <= stations; ++s) {
      const std::string n = std::to_string(s);
      script += "(mkdir -p st" + n + "/logfiles && cd st" + n + " && '" + cli + "' calibrate --db '" + db +
                "' --tool " + n + " --operator 1 --procedure iso6789 --temperature 21 --humidity 45 --sim ../run" + n +
                ".sim --no-open > out.txt 2> err.txt; echo $? > status.txt)" + (at_once ? " & " : "; ");
    }
    ASSERT_EQ(sh(script + "wait").status, 0);
    for (int s = 1; s <= stations; ++s) {
      const std::string st = dir + "/st" + std::to_string(s) + "/";
      // Stored and judged: within tolerance (0) or not (1).
      const std::string status = read(st + "status.txt");
      EXPECT_TRUE(status == "0\n" || status == "1\n") << status << read(st + "err.txt");
      EXPECT_NE(read(st + "out.txt").find(" stored in "), std::string::npos) << read(st + "out.txt");
      EXPECT_EQ(read(st + "err.txt").find(password), std::string::npos);
    }
    sh("rm -rf st*");
  }

  test_support::pg_test_database server_db;
  std::string password = server_db.password();
};

TEST_F(eight_stations, calibrating_at_once_on_one_server_stores_every_run_whole) {
  for (int s = 1; s <= stations; ++s)
    ASSERT_EQ(wzk_cli("simulate --type IIA --direction cw --min 10 --max 50 --deviation 0.0" + std::to_string(s) +
                      ",-0.01 --noise 0.01 --seed " + std::to_string(s) + " --out run" + std::to_string(s) + ".sim")
                  .status,
              0);
  make_lab(server_db.setting());
  make_lab(dir + "/kalvimo.db");
  calibrate_all(server_db.setting(), true);
  // The reference: the same runs on one file, one station after another (a
  // file shared by stations at once is what the server is there for).
  calibrate_all(dir + "/kalvimo.db", false);

  std::set<int> server_ids, file_ids;
  const values_by_tool on_server = stored_values(server_db.setting(), server_ids);
  const values_by_tool in_file = stored_values(dir + "/kalvimo.db", file_ids);
  EXPECT_EQ(server_ids.size(), static_cast<std::size_t>(stations));
  ASSERT_EQ(on_server.size(), static_cast<std::size_t>(stations));
  for (const auto& [tool, values] : on_server) EXPECT_EQ(values.size(), 1u + 15u) << tool;
  EXPECT_EQ(on_server, in_file);
}

}  // namespace
