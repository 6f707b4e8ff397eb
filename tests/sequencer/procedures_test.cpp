// The step plans of the procedures and the start and stop of a run.
#include <gtest/gtest.h>

#include <typeinfo>

#include "log_capture.h"
#include "start_checks.h"
#include "station_fixture.h"

namespace {

// Type classes grouped by the plan they get: which preloads are made, at which nominals and how
// often each is measured.
enum family { TYPE_I, TYPE_II_SCALE, TYPE_II_FIXED, TYPE_II_ADJUSTABLE };

family family_of(const std::string& tc) {
  if (tc.rfind("II", 0) != 0) return TYPE_I;
  if (tc == "IIB" || tc == "IIE") return TYPE_II_FIXED;
  if (tc == "IIC" || tc == "IIF") return TYPE_II_ADJUSTABLE;
  return TYPE_II_SCALE;
}

// Kinds of one direction's plan: T tare torque tester, P preload, Z tare
// tool, M peak, C click; nominals of the measuring steps.
void expected_direction(family f, double sign, double min, double max, std::string& kinds,
                        std::vector<double>& nominals) {
  // Appends to kinds and nominals without clearing them, so that two calls build the plan of a
  // tool measured in both directions. The tare of the torque tester is therefore expected once per
  // direction.
  kinds += "T";
  std::vector<double> values;
  int count = 5;
  switch (f) {
    case TYPE_I:
      kinds += "PZ";
      // With a maximum of 50 these are 10, 30 and 50. At five measurements each, one direction has
      // 1 + 1 + 1 + 15 = 18 steps.
      values = {0.2 * max, 0.6 * max, max};
      break;
    case TYPE_II_SCALE:
      // Type II gets five preloads and no tare of the tool. One direction of a tool with scale has
      // 1 + 5 + 15 = 21 steps.
      kinds += "PPPPP";
      values = {0.2 * max, 0.6 * max, max};
      break;
    case TYPE_II_FIXED:
      kinds += "PPPPP";
      values = {max};
      break;
    case TYPE_II_ADJUSTABLE:
      kinds += "PPPPP";
      // An adjustable tool without scale is measured at its lower limit, which serves as its set
      // value, ten times over instead of five.
      values = {min};
      count = 10;
      break;
  }
  for (double v : values)
    for (int i = 0; i < count; ++i) {
      kinds += f == TYPE_I ? "M" : "C";
      // The values above are magnitudes; the direction enters only here, as the sign of the
      // nominal.
      nominals.push_back(sign * v);
    }
}

// Maps a step to its letter by its dynamic type. A type not listed, or a null pointer, gives '?',
// which no expected plan contains, so an unforeseen step fails the comparison.
char kind_of(step* s) {
  if (dynamic_cast<tare_torque_tester_step*>(s)) return 'T';
  if (dynamic_cast<preload_test_object_step*>(s)) return 'P';
  if (dynamic_cast<tare_test_object_step*>(s)) return 'Z';
  if (dynamic_cast<peak_meas_step*>(s)) return 'M';
  if (dynamic_cast<peak_click_step*>(s)) return 'C';
  return '?';
}

}  // namespace

// Builds the plan for each combination of type class and direction and compares it with the one
// worked out independently above: order of the steps, nominals, click timing and the table derived
// from them.
TEST(Iso6789Plan, EveryTypeClassInEveryDirection) {
  const double min = 5, max = 50;
  for (const char* tc : type_class_codes) {
    for (int dir : {0, 1, 2}) {
      SCOPED_TRACE(std::string(tc) + " dir=" + std::to_string(dir));
      station_fixture f({tc, dir, min, max});
      // Leaves an empty plan, so that the steps compared are just those added next.
      f.station->clear_steps();
      f.station->add_ISO6789_steps(true);

      std::string kinds;
      std::vector<double> nominals;
      const family fam = family_of(tc);
      // Direction 0 means both, the positive one first; 1 is the positive one alone and 2 the
      // negative one alone. The order of these two lines is the expected order of the plan.
      if (dir == 0 || dir == 1) expected_direction(fam, +1, min, max, kinds, nominals);
      if (dir == 0 || dir == 2) expected_direction(fam, -1, min, max, kinds, nominals);

      std::string got_kinds;
      std::vector<double> got_nominals;
      for (step* s : f.station->get_steps()) {
        got_kinds += kind_of(s);
        if (auto* ms = dynamic_cast<meas_step*>(s)) got_nominals.push_back(ms->get_nominal_value());
        if (auto* ps = dynamic_cast<preload_step*>(s)) {
          EXPECT_EQ(ps->get_nominal_value(), dir == 2 || (dir == 0 && got_kinds.size() > kinds.size() / 2) ? -max : max);
        }
        if (auto* cs = dynamic_cast<peak_click_step*>(s)) {
          // A calibration accepts a click only with a time window of 0.5 to 4; the quick check
          // further down uses a wider one.
          EXPECT_EQ(cs->min_time, 0.5);
          EXPECT_EQ(cs->max_time, 4.0);
          EXPECT_TRUE(cs->repeat_timing);
          EXPECT_EQ(cs->peak_trigger2_factor, 0.5);  // no device: its peak level is 0.5
        }
      }
      EXPECT_EQ(got_kinds, kinds);
      EXPECT_EQ(got_nominals, nominals);

      const table_layout layout = lay_out_measurement_table(f.station->get_steps(), nullptr);
      const int directions = dir == 0 ? 2 : 1;
      const int rows_per_direction = (fam == TYPE_I || fam == TYPE_II_SCALE) ? 3 : 1;
      EXPECT_EQ(layout.rows, rows_per_direction * directions);
      EXPECT_EQ(layout.cols, fam == TYPE_II_ADJUSTABLE ? 10 : 5);
    }
  }
}

// The last value of the setup, 0.8, is the tool's own peak level. It wins over the 0.5 that
// applies when the tool gives none.
TEST(Iso6789Plan, ToolPeakTriggerOverridesTheDevicesPeakLevel) {
  station_fixture f({"IIA", 1, 10, 100, 0, 0.8});
  f.station->clear_steps();
  f.station->add_ISO6789_steps(false);
  // The measuring steps close a direction's plan, so the last step is a click at the highest
  // nominal, 100.
  auto* click = dynamic_cast<peak_click_step*>(f.station->get_steps().back());
  ASSERT_NE(click, nullptr);
  EXPECT_EQ(click->peak_trigger2_factor, 0.8);
  EXPECT_FALSE(click->repeat_timing);
  // The threshold is 0.6 of that nominal, 60. The comparison allows for the rounding of the
  // product.
  EXPECT_DOUBLE_EQ(click->start_peak_torque, 0.6 * 100);
}

TEST(Iso6789Plan, RefusesBadRangeAndDirection) {
  {
    // Limits of -5 and 50 lie on both sides of zero, so there is no single direction they could
    // describe.
    station_fixture f({"IA", 1, -5, 50});
    f.station->clear_steps();
    try {
      f.station->add_ISO6789_steps(true);
      FAIL() << "expected out_of_range";
    } catch (const std::out_of_range& e) {
      EXPECT_STREQ(e.what(), "wzk::add_ISO6789_steps: min_torque and max_torque must have the same sign");
    }
    // The same refusal reaches the caller through the start, and it must leave the sequencer
    // stopped.
    EXPECT_THROW(f.station->start_sequencer_ISO6789(20, 50, true, false), std::out_of_range);
    EXPECT_FALSE(f.station->is_running());
  }
  {
    station_fixture f({"IA", 0, 0, 50});  // a minimum of 0 is accepted
    EXPECT_NO_THROW(f.station->start_sequencer_ISO6789(20, 50, true, false));
  }
  {
    // Only 0, 1 and 2 are directions. Here the message names the offending value and the tool's
    // id.
    station_fixture f({"IA", 3, 5, 50});
    try {
      f.station->start_sequencer_ISO6789(20, 50, true, false);
      FAIL() << "expected runtime_error";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Unknown dir_of_rotation 3 of test_object 1");
    }
  }
}

// A quick check is one tare and five measurements at a single nominal, without preloads. Its
// direction comes from the sign of the nominal given, not from the tool: this one turns both ways,
// yet all five steps are at -30.
TEST(QuickCheck, PlanPerToolType) {
  {
    station_fixture f({"IC", 0, 5, 50});
    f.station->start_sequencer_quick_check(21, 40, -30);
    const auto& steps = f.station->get_steps();
    // Asserted, not just expected, because the steps are indexed below.
    ASSERT_EQ(steps.size(), 6u);
    EXPECT_EQ(kind_of(steps[0]), 'T');
    for (int i = 1; i < 6; ++i) {
      EXPECT_EQ(kind_of(steps[i]), 'M');
      EXPECT_EQ(dynamic_cast<meas_step*>(steps[i])->get_nominal_value(), -30);
    }
    EXPECT_EQ(f.station->get_measurement().norm, "quick-check");
    EXPECT_EQ(f.table.rows, 1);
    EXPECT_EQ(f.table.cols, 5);
  }
  {
    station_fixture f({"IIB", 0, 5, 50});
    f.station->start_sequencer_quick_check(21, 40, 25);
    // Index 1 is already the first measurement, since no preload follows the tare.
    auto* click = dynamic_cast<peak_click_step*>(f.station->get_steps()[1]);
    ASSERT_NE(click, nullptr);
    // The quick check does not judge the click's timing strictly: the window is 0 to 10 and
    // nothing is repeated for it.
    EXPECT_EQ(click->min_time, 0);
    EXPECT_EQ(click->max_time, 10);
    EXPECT_FALSE(click->repeat_timing);
  }
}

// A start fills in the measurement's conditions and lays out the table before the first cycle
// runs. While it runs, all three ways to start are refused with the same message.
TEST(Start, SetsUpTheRunAndRefusesASecondStart) {
  station_fixture f({"IA", 0, 5, 50});
  f.station->start_sequencer_ISO6789(22.5, 45, true, true);
  const measurement& m = f.station->get_measurement();
  EXPECT_TRUE(f.station->is_running());
  EXPECT_EQ(f.station->get_current_step(), 0u);
  EXPECT_EQ(m.norm, "ISO6789 with repeats");
  EXPECT_EQ(m.temperature, 22.5);
  EXPECT_EQ(m.humidity, 45);
  // The length of a date and time such as 2026-12-16 10:00:00.
  EXPECT_EQ(m.start_time.size(), 19u);
  // 20, 60 and 100 % of 50 in the positive direction, then the same in the negative one; one table
  // row each.
  EXPECT_EQ(f.table.nominals, (std::vector<double>{10, 30, 50, -10, -30, -50}));
  EXPECT_EQ(f.table.rows, 6);
  EXPECT_EQ(f.table.cols, 5);
  for (auto start : {0, 1, 2}) {
    try {
      if (start == 0) f.station->start_sequencer_ISO6789(20, 50, true, false);
      if (start == 1) f.station->start_sequencer_quick_check(20, 50, 10);
      if (start == 2) f.station->start_sequencer(20, 50);
      FAIL() << "a second start was accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Sequencer is already running. Please stop it first");
    }
  }
  // Two directions of 18 steps. A start that cleared or extended the plan before noticing the
  // running one would change this number.
  EXPECT_EQ(f.station->get_steps().size(), 36u);  // the running plan is untouched
  f.station->stop_sequencer();
  EXPECT_FALSE(f.station->is_running());
  // Once stopped, a further cycle does nothing and reports that no run is going on.
  EXPECT_FALSE(f.station->run());
}

TEST(Start, RefusesWithoutAValidTool) {
  station_fixture f({"IIA", 0, 5, 50});
  const int only = f.station->get_test_object_id();
  // The return value is the id of the tool to show next, 0 when no active one is left.
  EXPECT_EQ(f.station->delete_test_object(only), 0);  // the only tool retired: none is loaded
  try {
    f.station->start_sequencer_ISO6789(20, 50, true, false);
    FAIL() << "a run without a tool was started";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "wzk::start_sequencer: No valid test object selected");
  }
  EXPECT_FALSE(f.station->is_running());
  // Two directions of 21 steps: the plan is built before the tool is checked, so a refused start
  // replaces the steps but does not run them.
  EXPECT_EQ(f.station->get_steps().size(), 42u);  // the new plan stays in place
}

// A quick check of an adjustable tool without scale at nominal 0 is made at
// the tool's set value, in its first direction of rotation.
TEST(QuickCheck, NominalZeroOfAToolWithoutScaleIsItsSetValue) {
  struct row {
    tool_setup tool;
    double nominal;
  } rows[] = {{{"IIC", 0, 12, 60}, 12}, {{"IIF", 2, 2, 6}, -2}, {{"IIC", 1, 12, 60}, 12}};
  // The IIC tool from 12 to 60 turning both ways is checked at +12, its first direction being the
  // positive one. The IIF tool that turns only in the negative direction gets -2.
  for (const auto& r : rows) {
    SCOPED_TRACE(r.tool.type);
    station_fixture f(r.tool);
    f.station->load_test_person(f.station->new_test_person("Erika", "Max", 0.002));
    start_request req;
    req.procedure = QUICK_CHECK_REPORT;
    req.quick_nominal = 0;
    // An empty text means the run was started; otherwise it would be the reason for the refusal.
    ASSERT_EQ(check_and_start(*f.station, req), "");
    const auto& steps = f.station->get_steps();
    ASSERT_EQ(steps.size(), 6u);
    for (std::size_t i = 1; i < steps.size(); ++i)
      EXPECT_EQ(dynamic_cast<meas_step*>(steps[i])->get_nominal_value(), r.nominal);
    f.connect_input(f.simulate(simulation_settings()));
    f.station->run();
    f.drive();
    // The index stands one past the last step only when every step was completed, so this tells a
    // finished run from one that stopped early.
    EXPECT_EQ(f.station->get_current_step(), steps.size());
    EXPECT_EQ(f.station->get_measurement().measurement_items.size(), 5u);
  }
}

// With a lower limit of 0 these tools have no torque to be measured at. Both starts that derive
// the nominal from it are refused: the calibration, and the quick check whose nominal is 0.
TEST(Plans, SetValueOfZeroIsRefusedForToolsMeasuredThere) {
  for (const char* type : {"IIC", "IIF"}) {
    SCOPED_TRACE(type);
    station_fixture f({type, 1, 0, 20});
    const std::string expected =
        std::string("the set value (lower limit) of the ") + type + " tool 1 must be greater than 0 Nm";
    for (int start = 0; start < 2; ++start) {
      try {
        if (start == 0) f.station->start_sequencer_ISO6789(20, 50, true, false);
        if (start == 1) f.station->start_sequencer_quick_check(20, 50, 0);
        ADD_FAILURE() << "started";
      } catch (const std::runtime_error& e) {
        EXPECT_EQ(e.what(), expected);
      }
      EXPECT_FALSE(f.station->is_running());
    }
    // The refusal concerns the derived nominal, not the tool, so the same station starts once a
    // value is given.
    f.station->start_sequencer_quick_check(20, 50, 5);  // a nominal value given is measured
    EXPECT_TRUE(f.station->is_running());
  }
  station_fixture scale({"IIA", 1, 0, 20});  // tools with a scale are measured at 20 % of their maximum
  EXPECT_NO_THROW(scale.station->start_sequencer_ISO6789(20, 50, true, false));
}

TEST(Start, RetiredToolIsRefusedNamingIt) {
  // mkstemp picks an unused name and creates the file, which is removed again so that the station
  // begins with a new database. A real file is needed because a second station opens it below.
  char name[] = "/tmp/wzk_retired_XXXXXX";
  close(mkstemp(name));
  std::remove(name);
  {
    station_fixture f({"IIA", 1, 10, 50}, name);
    const int first = f.station->get_test_object_id();
    f.station->new_test_object("EQ-2", "SN-2", "Maker", "Model", "IA", 1, 0.3, 10, 50, 0.1, "", 0, 0);
    // Creating a tool also loads it, so the first one has to be loaded again before it is retired.
    f.station->load_test_object(first);
    ASSERT_NE(f.station->delete_test_object(first), 0);  // another tool remains, this one stays loaded
    const std::string expected = "wzk::start_sequencer: the tool " + std::to_string(first) +
                                 " is retired and cannot be calibrated";
    for (int start = 0; start < 3; ++start) {
      try {
        if (start == 0) f.station->start_sequencer_ISO6789(20, 50, true, false);
        if (start == 1) f.station->start_sequencer_quick_check(20, 50, 30);
        if (start == 2) f.station->start_sequencer(20, 50);
        ADD_FAILURE() << "a retired tool was calibrated";
      } catch (const std::runtime_error& e) {
        EXPECT_EQ(e.what(), expected);
      }
      EXPECT_FALSE(f.station->is_running());
    }
  }
  {
    // Loaded again from the database, as at the next start of the program.
    auto station = std::make_unique<wzk>(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, name, 0.6, 0.1, nullptr);
    // The ids are those of the new database: 1 is the retired tool, 2 the one added after it. The
    // refusal must follow from the stored record, as this controller did not do the retiring
    // itself.
    station->load_test_object(1);
    EXPECT_THROW(station->start_sequencer_quick_check(20, 50, 30), std::runtime_error);
    EXPECT_FALSE(station->is_running());
    station->load_test_object(2);
    EXPECT_NO_THROW(station->start_sequencer_quick_check(20, 50, 30));
  }
  std::remove(name);
}

// The program log shows the plan as it is built, the table it asks for and,
// after a run, every step with its values; numbers as six significant digits.
TEST(ProgramLog, PlanLayoutAndResultAreTraced) {
  station_fixture f({"IIB", 2, 2, 12.5});
  {
    test_support::log_capture log;
    // Called inside the capture because its own line is the first one expected.
    f.station->clear_steps();
    f.station->add_ISO6789_steps(true);
    lay_out_measurement_table(f.station->get_steps(), nullptr);
    std::string expected = "wzk::clear_steps\nwzk::add_ISO6789_steps IIB runs=1 sign=-1\nc'tor tare_torque_tester_step\n";
    for (int i = 0; i < 5; ++i) expected += "c'tor preload_test_object_step nominal=-12.5 stop_threshold_factor=0.1\n";
    for (int i = 0; i < 5; ++i)
      expected += "c'tor peak_click_step nominal=-12.5 min_time=0.5 max_time=4 repeat_timing=1 "
                  "start_peak_torque_factor=0.6 peak_trigger2_factor=0.5\n";
    // The old nominal starts at 0, so the first measurement opens a row. The four that follow have
    // the same nominal and stay in it, which gives one row of five columns.
    expected += "configure measurement_table nom=-12.5 old_nom=0\n";
    for (int i = 0; i < 4; ++i) expected += "configure measurement_table nom=-12.5 old_nom=-12.5\n";
    expected += "cfg m_table rows=1 cols=5\n";
    EXPECT_EQ(log.text(), expected);
  }
  station_fixture type_i({"IA", 1, 0.1, 1});
  {
    test_support::log_capture log;
    // One third has no finite decimal form and so shows the rounding: 0.333333 for the nominal and
    // 0.0333333 for the stop threshold, a tenth of it.
    type_i.station->start_sequencer_quick_check(21, 40, 1.0 / 3);
    type_i.connect_input(type_i.simulate(simulation_settings()));
    type_i.station->run();
    type_i.drive();
    type_i.station->print_result();
    const std::string text = log.text();
    // The line breaks at both ends make this match a whole line, not part of a longer one.
    EXPECT_NE(text.find("\nc'tor peak_meas_step nominal=0.333333 start_peak_torque_factor=0.6 "
                        "stop_peak_torque=0.0333333\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(log.count_lines_starting("wzk::run:346 accuracy=0.06 peak_torque=0.333333 is_in=1"), 5) << text;
    // The two escaped bytes are the letter ä in UTF-8. The escape ends at the "t" because that is
    // not a hexadecimal digit.
    EXPECT_NE(text.find("\nstep 1/6 Nullstellung des Messger\xC3\xA4ts\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nstep 6/6 Peakmessung Typ I nominal=0.333333 peak=0.333333\n"), std::string::npos) << text;
  }
}
