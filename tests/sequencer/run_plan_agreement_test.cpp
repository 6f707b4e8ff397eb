// The plan a stored run is judged by is the plan the controller runs, and a
// run whose id would not fit the records is refused before it starts.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <map>

#include "run_plan.h"
#include "station_fixture.h"

TEST(RunPlanAgreement, CountsPerNominalValueAreThoseOfTheStepPlan) {
  for (const char* tc : type_class_codes) {
    for (int dir : {0, 1, 2}) {
      SCOPED_TRACE(std::string(tc) + " dir=" + std::to_string(dir));
      station_fixture f({tc, dir, 5, 50});
      f.station->clear_steps();
      f.station->add_ISO6789_steps(true);
      std::map<double, int> from_steps, from_plan;
      for (step* s : f.station->get_steps())
        if (auto* ms = dynamic_cast<meas_step*>(s)) ++from_steps[ms->get_nominal_value()];
      for (const planned_series& s : ISO6789_planned_series(f.station->get_measurement().to))
        from_plan[s.nominal_value] += s.count;
      EXPECT_EQ(from_plan, from_steps);
    }
  }
}

TEST(RunPlanAgreement, RunIdBeyondTheRangeIsRefusedBeforeTheStart) {
  station_fixture f({"IA", 1, 10, 100});
  const measurement& m = f.station->get_measurement();
  char* err = nullptr;
  const std::string sql = "INSERT INTO test_person VALUES (1, 'E', '', 0.01);"
                          "INSERT INTO measurement VALUES (2147483647, 'quick-check', 1, " +
                          std::to_string(m.to.id) + ", 1, '', '', '', 20, 50);";
  ASSERT_EQ(sqlite3_exec(f.station->get_db(), sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
  try {
    f.station->start_sequencer_ISO6789(20, 50, true, false);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(),
                 "wzk::start_sequencer: table measurement holds the id 2147483647; a new record would get an id "
                 "beyond the station's id range 1 to 2147483647");
  }
  EXPECT_FALSE(f.station->is_running());
}
