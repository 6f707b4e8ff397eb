// The record checks of tools and operators, over the table of cases that
// every front end's tests share.
#include <gtest/gtest.h>

#include "record_check.h"
#include "record_check_cases.h"

using namespace record_check_cases;

// The table's cases run as the suite Cases/ToolRecordCheck. The plain TESTs below share the name
// but do not use this class, so they have no parameter.
class ToolRecordCheck : public ::testing::TestWithParam<tool_case> {};

TEST_P(ToolRecordCheck, RefusesWithTheFieldsMessage) {
  const tool_case& c = GetParam();
  // Each case starts from a fresh valid tool, so no change carries over into the next.
  EXPECT_EQ(test_object_refusal(changed(valid_tool(), c)), expected_refusal(c));
}

// The case's name becomes part of the test's name, so it must be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ToolRecordCheck, ::testing::ValuesIn(tool_cases()),
                         [](const ::testing::TestParamInfo<tool_case>& i) { return std::string(i.param.name); });

class OperatorRecordCheck : public ::testing::TestWithParam<operator_case> {};

TEST_P(OperatorRecordCheck, RefusesWithTheFieldsMessage) {
  const operator_case& c = GetParam();
  EXPECT_EQ(test_person_refusal(changed(valid_operator(), c)), expected_refusal(c));
}

INSTANTIATE_TEST_SUITE_P(Cases, OperatorRecordCheck, ::testing::ValuesIn(operator_cases()),
                         [](const ::testing::TestParamInfo<operator_case>& i) { return std::string(i.param.name); });

// Every type with a fixed trigger has no lower limit of its own; every
// other type has one, and the types measured at their set value need it above 0.
TEST(ToolRecordCheck, LowerLimitRulesFollowTheType) {
  for (const char* code : type_class_codes) {
    SCOPED_TRACE(code);
    // Built anew for each code, since set_type and the limits below alter the record.
    test_object to = valid_tool();
    set_type(to, code);
    to.min_torque = -5;
    const bool fixed = test_object::has_fixed_trigger(code);
    // With -5 a type with a fixed trigger passes, as its lower limit does not count; any other
    // type gets LOWER_LIMIT.
    EXPECT_EQ(test_object_refusal(to), fixed ? "" : LOWER_LIMIT);
    to.min_torque = 0;
    // has_no_scale alone would not do, because a type with a fixed trigger may have no scale
    // either and still accepts 0. So 0 is refused only for types without a scale whose trigger can
    // be set.
    const bool at_set_value = test_object::has_no_scale(code) && !fixed;
    EXPECT_EQ(test_object_refusal(to).empty(), !at_set_value);
  }
}

// A record missing a mandatory text is refused for that before any number is looked at.
TEST(ToolRecordCheck, MissingFieldComesBeforeAnInfiniteNumber) {
  test_object to = valid_tool();
  to.model.clear();
  // Two faults at once: the message that comes back shows which check ran first.
  to.max_torque = infinity;
  EXPECT_EQ(test_object_refusal(to), MANDATORY_TOOL);
}

// A torque tester's record, as typed or as the instrument's calibration
// data give it: each value no torque tester can have refused by its rule.
TEST(TorqueTesterRecordCheck, RefusesWhatNoTorqueTesterCanHave) {
  auto valid = [] {
    torque_tester tt;
    tt.serial_number = "C.4711";
    tt.manufacturer = "Vantrel GmbH & Co. KG";
    tt.model = "WZK-300";
    tt.calibration_date = "2026-06-30";
    tt.next_calibration_date = "2027-06-30";
    tt.calibration_number = "K-7";
    tt.max_torque = 300;
    tt.resolution = 0.01;
    // A fraction, not a percentage: 0.002 stands for 0.2 percent, so the limit of 100 percent in
    // the message is the value 1 in the cases.
    tt.uncertainty_of_measurement = 0.002;
    return tt;
  };
  const std::string range = "Der Nominalwert des Messgeräts muss eine endliche Zahl größer als 0 Nm sein.";
  const std::string resolution = "Die Auflösung des Messgeräts muss eine endliche Zahl größer als 0 Nm sein.";
  const std::string uncertainty =
      "Die erweiterte Messunsicherheit des Messgeräts muss über 0 und unter 100 Prozent liegen.";
  const struct {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything; they reach
    // the record through their parameter only.
    void (*change)(torque_tester&);
    std::string refusal;
  } cases[] = {
      {"valid", [](torque_tester&) {}, ""},
      {"dates unknown", [](torque_tester& t) { t.calibration_date = t.next_calibration_date = ""; }, ""},
      {"recalibration as a month", [](torque_tester& t) { t.next_calibration_date = "2027-06"; }, ""},
      {"no serial", [](torque_tester& t) { t.serial_number = " "; }, "Das Messgerät hat keine Seriennummer."},
      {"serial not UTF-8", [](torque_tester& t) { t.serial_number = "C\xff"; },
       "Seriennummer ist kein gültiger UTF-8-Text."},
      {"range 0", [](torque_tester& t) { t.max_torque = 0; }, range},
      {"range negative", [](torque_tester& t) { t.max_torque = -300; }, range},
      {"range infinite", [](torque_tester& t) { t.max_torque = infinity; }, range},
      {"range NaN", [](torque_tester& t) { t.max_torque = std::nan(""); }, range},
      {"resolution 0", [](torque_tester& t) { t.resolution = 0; }, resolution},
      {"resolution NaN", [](torque_tester& t) { t.resolution = std::nan(""); }, resolution},
      {"uncertainty negative", [](torque_tester& t) { t.uncertainty_of_measurement = -0.002; }, uncertainty},
      {"uncertainty 0", [](torque_tester& t) { t.uncertainty_of_measurement = 0; }, uncertainty},
      {"uncertainty 100 %", [](torque_tester& t) { t.uncertainty_of_measurement = 1; }, uncertainty},
      {"uncertainty NaN", [](torque_tester& t) { t.uncertainty_of_measurement = std::nan(""); }, uncertainty},
      {"no date", [](torque_tester& t) { t.next_calibration_date = "soon"; },
       "\"soon\" ist kein Datum (JJJJ-MM-TT oder JJJJ-MM)."},
      {"month 13", [](torque_tester& t) { t.calibration_date = "2026-13-01"; },
       "\"2026-13-01\" ist kein Datum (JJJJ-MM-TT oder JJJJ-MM)."},
  };
  // Both ends of the uncertainty's range, 0 and 1, are refused themselves. NaN has cases of its
  // own because every ordering comparison with it is false, so a check such as "value <= 0" would
  // let it pass. "2026-13-01" has the shape of a date and is refused for its month, while
  // "2027-06" passes without a day.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new record for each case, so that the refusal comes from this one change.
    torque_tester tt = valid();
    c.change(tt);
    EXPECT_EQ(torque_tester_refusal(tt), c.refusal);
  }
}
