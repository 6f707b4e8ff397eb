// The ISO 6789 classification of tools as one table: for every type and
// class its id, what kind of tool it is, and its permissible deviation on
// both sides of 10 Nm; and the decimals of a resolution.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "records.h"

namespace {

struct classification {
  const char* code;
  const char* type;
  const char* cls;
  bool screwdriver, no_scale, fixed_trigger;
  double up_to_10;  // permissible deviation with max_torque <= 10 Nm
  double above_10;  // and above 10 Nm
};

// The position of a row is the id expected for its code, from 0 for IA to 11 for IIG. Moving or
// inserting a row therefore changes what EveryTypeAndClass demands of type_class_id and
// type_class_codes.
const classification table[] = {
    {"IA", "I", "A", false, false, false, 0.06, 0.06},   {"IB", "I", "B", false, false, false, 0.06, 0.04},
    {"IC", "I", "C", false, false, false, 0.06, 0.04},   {"ID", "I", "D", true, false, false, 0.06, 0.06},
    {"IE", "I", "E", true, false, false, 0.06, 0.04},    {"IIA", "II", "A", false, false, false, 0.06, 0.04},
    {"IIB", "II", "B", false, true, true, 0.06, 0.04},   {"IIC", "II", "C", false, true, false, 0.06, 0.04},
    {"IID", "II", "D", true, false, false, 0.06, 0.06},  {"IIE", "II", "E", true, true, true, 0.06, 0.06},
    {"IIF", "II", "F", true, true, false, 0.06, 0.06},   {"IIG", "II", "G", false, false, false, 0.06, 0.06},
};

test_object tool(const classification& c, double max_torque) {
  test_object to;
  to.DIN_type = c.type;
  to.DIN_class = c.cls;
  to.max_torque = max_torque;
  // Zero means that the manufacturer gave no value, so get_accuracy() falls back to the
  // permissible deviation of the type and class. The tests of the table columns rely on this.
  to.accuracy = 0;
  return to;
}

TEST(classification, EveryTypeAndClass) {
  for (int id = 0; id < 12; ++id) {
    const classification& c = table[id];
    SCOPED_TRACE(c.code);
    // The lookups exist twice, as static functions taking the code and as members working from
    // DIN_type and DIN_class. Both are held against the same row, so they can't drift apart.
    const test_object to = tool(c, 12);
    EXPECT_EQ(to.get_type_class(), c.code);
    EXPECT_STREQ(type_class_codes[id], c.code);
    EXPECT_EQ(type_class_id(c.code), id);
    EXPECT_EQ(to.is_type(1), std::string(c.type) == "I");
    EXPECT_EQ(to.is_type(2), std::string(c.type) == "II");
    EXPECT_EQ(test_object::is_screwdriver(c.code), c.screwdriver);
    EXPECT_EQ(to.is_screwdriver(), c.screwdriver);
    EXPECT_EQ(test_object::has_no_scale(c.code), c.no_scale);
    EXPECT_EQ(to.has_no_scale(), c.no_scale);
    EXPECT_EQ(test_object::has_fixed_trigger(c.code), c.fixed_trigger);
    EXPECT_EQ(to.has_fixed_trigger(), c.fixed_trigger);
    // Starts empty so that a call which reports success without writing a description is noticed
    // below.
    char description[256] = "";
    EXPECT_EQ(test_object::type_class_description_id(id, description, sizeof description), 0);
    EXPECT_STRNE(description, "");
    char by_code[256] = "";
    EXPECT_EQ(test_object::type_class_description_str(c.code, by_code, sizeof by_code), 0);
    EXPECT_STREQ(by_code, description);
    double min_t = -1, max_t = -1;
    to.get_timing_from_DIN(12, min_t, max_t);
    EXPECT_EQ(min_t, 0.5);
    EXPECT_EQ(max_t, 4.0);
  }
}

// 10 Nm itself and a torque that is no number count as "up to 10 Nm".
TEST(classification, PermissibleDeviationBelowAndAbove10Nm) {
  // Comparisons such as < and <= are false for NaN, so the way the limit is tested decides the
  // column: "above 10" has to be the condition that must hold, with "up to 10" as the remainder.
  const double not_a_number = std::numeric_limits<double>::quiet_NaN();
  for (const classification& c : table) {
    SCOPED_TRACE(c.code);
    for (double max : {0.5, 10.0, not_a_number}) {
      EXPECT_EQ(test_object::get_accuracy_from_DIN(c.code, max), c.up_to_10) << max;
      EXPECT_EQ(tool(c, max).get_accuracy_from_DIN(), c.up_to_10) << max;
    }
    // 10.01 lies just past the limit, which itself still belongs to the lower range: IIA gets 0.06
    // at 10.0 and 0.04 at 10.01.
    for (double max : {10.01, 10.5, 400.0}) {
      EXPECT_EQ(test_object::get_accuracy_from_DIN(c.code, max), c.above_10) << max;
      EXPECT_EQ(tool(c, max).get_accuracy(), c.above_10) << max;
    }
    test_object own = tool(c, 12);
    own.accuracy = 0.05;  // the manufacturer's value comes first
    EXPECT_EQ(own.get_accuracy(), 0.05);
  }
}

TEST(classification, CodesOutsideTheTableAreRefused) {
  // Covers a missing class ("I", "II"), letters past the last class of a type ("IF", "IIH"), an
  // unknown type and lower case, since codes are matched with their case.
  for (const char* code : {"", "I", "II", "IF", "IIH", "III", "ia", "IIa"}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(type_class_id(code), -1);
    EXPECT_FALSE(test_object::is_screwdriver(code));
    EXPECT_FALSE(test_object::has_no_scale(code));
    EXPECT_FALSE(test_object::has_fixed_trigger(code));
    char description[64];
    EXPECT_EQ(test_object::type_class_description_str(code, description, sizeof description), -1);
    // The other lookups answer an unknown code with -1 or false, but a permissible deviation has
    // no such spare value, so this one throws. The try block is there because the message is
    // checked too, not just the exception type.
    try {
      test_object::get_accuracy_from_DIN(code, 20);
      ADD_FAILURE() << "accepted " << code;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("Unknown DIN_type and DIN_class combination"), std::string::npos)
          << e.what();
    }
  }
  char description[64];
  // The two ids next to the valid range 0 to 11.
  EXPECT_EQ(test_object::type_class_description_id(-1, description, sizeof description), -1);
  EXPECT_EQ(test_object::type_class_description_id(12, description, sizeof description), -1);
}

TEST(classification, DigitsOfAResolution) {
  // The count is that of the decimals needed to write the value exactly: 0.125 needs three, 2.5
  // one. The sign doesn't matter, and the search ends at twelve decimals, so 1e-12 gives 12 but
  // 1e-13 gives 0, as zero itself does.
  const struct {
    double resolution;
    int digits;
  } cases[] = {
      {0.01, 2}, {0.005, 3}, {0.05, 2}, {0.125, 3}, {2.5, 1}, {1, 0},     {0, 0},
      {0.1, 1},  {0.5, 1},   {-0.01, 2}, {1e-12, 12}, {1e-13, 0}, {100.25, 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolution_to_digits(c.resolution), c.digits) << c.resolution;
    // The same call again: a result kept from the first call has to be the same as the computed
    // one.
    EXPECT_EQ(resolution_to_digits(c.resolution), c.digits) << c.resolution << " (remembered)";
    torque_tester tt;
    tt.resolution = c.resolution;
    EXPECT_EQ(tt.digits(), c.digits) << c.resolution;
  }
}

}  // namespace
