// The record checks of tools and operators, over the table of cases that
// every front end's tests share.
#include <gtest/gtest.h>

#include "record_check.h"
#include "record_check_cases.h"

using namespace record_check_cases;

class ToolRecordCheck : public ::testing::TestWithParam<tool_case> {};

TEST_P(ToolRecordCheck, RefusesWithTheFieldsMessage) {
  const tool_case& c = GetParam();
  EXPECT_EQ(test_object_refusal(changed(valid_tool(), c)), expected_refusal(c));
}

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
    test_object to = valid_tool();
    set_type(to, code);
    to.min_torque = -5;
    const bool fixed = test_object::has_fixed_trigger(code);
    EXPECT_EQ(test_object_refusal(to), fixed ? "" : LOWER_LIMIT);
    to.min_torque = 0;
    const bool at_set_value = test_object::has_no_scale(code) && !fixed;
    EXPECT_EQ(test_object_refusal(to).empty(), !at_set_value);
  }
}

// A record missing a mandatory text is refused for that before any number is looked at.
TEST(ToolRecordCheck, MissingFieldComesBeforeAnInfiniteNumber) {
  test_object to = valid_tool();
  to.model.clear();
  to.max_torque = infinity;
  EXPECT_EQ(test_object_refusal(to), MANDATORY_TOOL);
}
