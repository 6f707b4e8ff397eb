// The plan a stored run is judged by is the plan the controller runs, and a
// run whose id would not fit the records is refused before it starts.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <map>

#include "number_text.h"
#include "run_plan.h"
#include "start_checks.h"
#include "station_fixture.h"
#include "sqlite_connection.h"

namespace {

// The SQLite handle under a station connection, for what only SQLite has.
sqlite3* sqlite_raw(db_connection* db) { return static_cast<sqlite_connection*>(db)->handle(); }

// A station whose plan is the ISO 6789 plan of a tool of type tc, direction dir, 5 to 50 Nm.
std::unique_ptr<station_fixture> station_with_ISO_plan(const char* tc, int dir) {
  auto f = std::make_unique<station_fixture>(tool_setup{tc, dir, 5, 50});
  f->station->clear_steps();
  f->station->add_ISO6789_steps(true);
  return f;
}

}  // namespace

TEST(RunPlanAgreement, CountsPerNominalValueAreThoseOfTheStepPlan) {
  for (const char* tc : type_class_codes) {
    for (int dir : {0, 1, 2}) {
      SCOPED_TRACE(std::string(tc) + " dir=" + std::to_string(dir));
      const auto fixture = station_with_ISO_plan(tc, dir);
      station_fixture& f = *fixture;
      std::map<double, int> from_steps, from_plan;
      for (step* s : f.station->get_steps())
        if (const step_description d = s->describe(); d.kind == step_kind::peak || d.is_click()) ++from_steps[*d.nominal];
      for (const planned_series& s : ISO6789_planned_series(f.station->get_measurement().to))
        from_plan[s.nominal_value] += s.count;
      EXPECT_EQ(from_plan, from_steps);
    }
  }
}

// What a step is, in a line: its kind, target and (for a click) time window.
std::string step_line(const step_description& d) {
  switch (d.kind) {
    case step_kind::tare_torque_tester: return "zero the torque tester";
    case step_kind::tare_test_object: return "zero the tool";
    case step_kind::preload_torque_tester: return "preload the torque tester to " + number_text(*d.nominal);
    case step_kind::preload_test_object: return "preload the tool to " + number_text(*d.nominal);
    case step_kind::peak: return "peak at " + number_text(*d.nominal);
    case step_kind::click: break;
  }
  return "click at " + number_text(*d.nominal) + " within " + number_text(d.min_time) + ".." + number_text(d.max_time) +
         " s";
}

// Every plan is measured step by step in its order: per direction the
// torque tester zeroed, the tool preloaded to the direction's maximum (once
// for type I, five times for type II), a type I tool zeroed, then each
// series, clicks timed with the window the judgement checks.
TEST(RunPlanAgreement, StepsFollowThePlanInItsOrder) {
  for (const char* tc : type_class_codes) {
    for (int dir : {0, 1, 2}) {
      SCOPED_TRACE(std::string(tc) + " dir=" + std::to_string(dir));
      const auto fixture = station_with_ISO_plan(tc, dir);
      station_fixture& f = *fixture;
      const test_object& to = f.station->get_measurement().to;
      std::vector<std::string> planned, stepped;
      for (const planned_direction& d : ISO6789_plan(to)) {
        planned.push_back("zero the torque tester");
        for (int i = 0; i < (to.is_type(1) ? 1 : 5); ++i)
          planned.push_back("preload the tool to " + number_text(d.max_torque));
        if (to.is_type(1)) planned.push_back("zero the tool");
        for (const planned_series& s : d.series) {
          for (int i = 0; i < s.count; ++i) {
            if (!to.is_type(2)) {
              planned.push_back("peak at " + number_text(s.nominal_value));
              continue;
            }
            const test_object::rise_time_window w = to.rise_time_window_at(s.nominal_value);
            planned.push_back("click at " + number_text(s.nominal_value) + " within " + number_text(w.min_t) + ".." +
                              number_text(w.max_t) + " s");
          }
        }
      }
      for (step* s : f.station->get_steps()) stepped.push_back(step_line(s->describe()));
      EXPECT_EQ(stepped, planned);
    }
  }
}

TEST(RunPlanAgreement, QuickCheckTakesThePlannedNumberOfValues) {
  for (const char* tc : type_class_codes) {
    SCOPED_TRACE(tc);
    station_fixture f({tc, 0, 5, 50});
    f.station->clear_steps();
    f.station->add_quick_check_steps(-20);
    std::vector<std::string> stepped;
    for (step* s : f.station->get_steps()) stepped.push_back(step_line(s->describe()));
    const std::string value = std::string(tc).rfind("II", 0) == 0 ? "click at -20 within 0..10 s" : "peak at -20";
    std::vector<std::string> planned{"zero the torque tester"};
    planned.insert(planned.end(), quick_check_value_count, value);
    EXPECT_EQ(stepped, planned);
  }
}

TEST(RunPlanAgreement, RunIdBeyondTheRangeIsRefusedBeforeTheStart) {
  station_fixture f({"IA", 1, 10, 100});
  const measurement& m = f.station->get_measurement();
  char* err = nullptr;
  const std::string sql = "INSERT INTO test_person VALUES (1, 'E', '', 0.01);"
                          "INSERT INTO measurement VALUES (2147483647, 'quick-check', 1, " +
                          std::to_string(m.to.id) + ", 1, '', '', '', 20, 50);";
  ASSERT_EQ(sqlite3_exec(sqlite_raw(f.station->get_db()), sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
  try {
    start_request iso;
    check_and_start(*f.station, iso);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(),
                 "starting the run in :memory:: table measurement holds the id 2147483647; a new record would get an id "
                 "beyond the station's id range 1 to 2147483647");
  }
  EXPECT_FALSE(f.station->is_running());
}
