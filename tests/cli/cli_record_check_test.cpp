// wzk_cli add-tool and add-operator refuse the records the station's record
// checks refuse, in the same words as the window (a fraction option out of
// its range in the option's own words), with exit status 2 and
// nothing stored; equipment numbers of active tools stay unique.
#include <cmath>
#include <optional>

#include "cli_fixture.h"
#include "number_text.h"
#include "record_check_cases.h"

using namespace record_check_cases;

namespace {

std::string quoted(const std::string& text) {
  std::string q = "'";
  for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// A number as an operator would type it; an infinity as a number too large for a double.
std::string typed(double v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "1e309" : "-1e309";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

// The add-tool options of a record; none when the command line cannot say it.
std::optional<std::string> add_tool_arguments(const test_object& to) {
  static const char* const directions[] = {"both", "cw", "ccw"};
  if (to.dir_of_rotation < 0 || to.dir_of_rotation > 2) return std::nullopt;
  return "--type " + quoted(to.get_type_class()) + " --direction " + directions[to.dir_of_rotation] +
         " --min " + typed(to.min_torque) + " --max " + typed(to.max_torque) + " --resolution " +
         typed(to.resolution) + " --lever-length " + typed(to.lever_length) + " --accuracy " + typed(to.accuracy) +
         " --peak-trigger " + typed(to.peak_trigger2_factor) + " --equipment " + quoted(to.equipment_number) +
         " --serial " + quoted(to.serial_number) + " --manufacturer " + quoted(to.manufacturer) + " --model " +
         quoted(to.model) + " --attachments " + quoted(to.attachments);
}

std::string add_operator_arguments(const test_person& tp) {
  return "--name " + quoted(tp.name) + " --supervisor " + quoted(tp.supervisor) + " --uncertainty " +
         typed(tp.uncertainty);
}

// The options that take fractions refuse a value outside [0, 1) themselves,
// with an example, before the record check: the window's fields take percent.
std::optional<std::string> fraction_refusal(const char* option, double v, const char* example) {
  if (v >= 0 && v < 1) return std::nullopt;
  return std::string(option) + " must be a fraction from 0 to below 1 (" + example + "), not '" + number_text(v) + "'";
}

// A refusal of an option comes with where to read about it.
std::string option_refusal_text(const std::string& refusal, const char* command) {
  return refusal + "\n(see wzk_cli " + command + " --help)";
}

std::optional<std::string> option_refusal(const test_object& to) {
  if (auto refused = fraction_refusal("--accuracy", to.accuracy, "0.06 for 6 %")) return refused;
  return fraction_refusal("--peak-trigger", to.peak_trigger2_factor, "0.5 for 50 %");
}

std::vector<tool_case> command_line_tool_cases() {
  std::vector<tool_case> cases;
  for (const tool_case& c : tool_cases())
    if (add_tool_arguments(changed(valid_tool(), c))) cases.push_back(c);
  return cases;
}

}  // namespace

class AddToolCheck : public cli_fixture, public ::testing::WithParamInterface<tool_case> {};

TEST_P(AddToolCheck, RefusesWithTheCoresWordsAndStoresNothing) {
  ASSERT_EQ(wzk_cli("add-operator " + add_operator_arguments(valid_operator())).status, 0);
  const tool_case& c = GetParam();
  const program_result r = wzk_cli("add-tool " + *add_tool_arguments(changed(valid_tool(), c)));
  if (!c.refusal) {
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "1\n");
    EXPECT_EQ(sql("SELECT count(*) FROM test_object;"), "1\n");
    return;
  }
  EXPECT_EQ(r.status, 2);
  const std::optional<std::string> by_option = option_refusal(changed(valid_tool(), c));
  EXPECT_EQ(r.err, "wzk_cli add-tool: " + (by_option ? option_refusal_text(*by_option, "add-tool") : expected_refusal(c)) + "\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(sql("SELECT count(*) FROM test_object;"), "0\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, AddToolCheck, ::testing::ValuesIn(command_line_tool_cases()),
                         [](const ::testing::TestParamInfo<tool_case>& i) { return std::string(i.param.name); });

class AddOperatorCheck : public cli_fixture, public ::testing::WithParamInterface<operator_case> {};

TEST_P(AddOperatorCheck, RefusesWithTheCoresWordsAndStoresNothing) {
  ASSERT_EQ(wzk_cli("add-tool " + *add_tool_arguments(valid_tool())).status, 0);
  const operator_case& c = GetParam();
  const program_result r = wzk_cli("add-operator " + add_operator_arguments(changed(valid_operator(), c)));
  if (!c.refusal) {
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(sql("SELECT count(*) FROM test_person;"), "1\n");
    return;
  }
  EXPECT_EQ(r.status, 2);
  const std::optional<std::string> by_option =
      fraction_refusal("--uncertainty", changed(valid_operator(), c).uncertainty, "0.002 for 0.2 %");
  EXPECT_EQ(r.err, "wzk_cli add-operator: " +
                       (by_option ? option_refusal_text(*by_option, "add-operator") : expected_refusal(c)) + "\n");
  EXPECT_EQ(sql("SELECT count(*) FROM test_person;"), "0\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, AddOperatorCheck, ::testing::ValuesIn(operator_cases()),
                         [](const ::testing::TestParamInfo<operator_case>& i) { return std::string(i.param.name); });

// What the options cannot say as a number, or leave out, is refused before
// the database is opened, naming the option.
TEST_F(cli_fixture, UnreadableOptionsAreNamed) {
  const struct {
    const char* arguments;
    const char* message;
  } rows[] = {
      {"add-operator --name E --uncertainty 0.01", "missing option --supervisor"},
      {"add-operator --name E --supervisor M --uncertainty 1%", "--uncertainty must be a number, not '1%'"},
      {"add-tool --type IA --min 10 --max 100Nm --resolution 0.5 --equipment E --serial S --manufacturer M --model X",
       "--max must be a number, not '100Nm'"},
      {"add-tool --type IA --min 10 --max 100 --equipment E --serial S --manufacturer M --model X",
       "missing option --resolution"},
      // Fractions given in percent, as the window's fields take them.
      {"add-tool --type IA --min 10 --max 100 --resolution 0.5 --equipment E --serial S --manufacturer M --model X "
       "--accuracy 6",
       "--accuracy must be a fraction from 0 to below 1 (0.06 for 6 %), not '6'"},
      {"add-tool --type IA --min 10 --max 100 --resolution 0.5 --equipment E --serial S --manufacturer M --model X "
       "--peak-trigger 50",
       "--peak-trigger must be a fraction from 0 to below 1 (0.5 for 50 %), not '50'"},
      {"add-operator --name E --supervisor M --uncertainty 2",
       "--uncertainty must be a fraction from 0 to below 1 (0.002 for 0.2 %), not '2'"},
  };
  for (const auto& r : rows) {
    const program_result result = wzk_cli(r.arguments);
    EXPECT_EQ(result.status, 2) << r.arguments;
    EXPECT_NE(result.err.find(r.message), std::string::npos) << r.arguments << "\n" << result.err;
  }
  EXPECT_EQ(sh("test -e kalvimo.db").status, 1);
}

TEST_F(cli_fixture, ActiveToolsKeepTheirEquipmentNumbersUnique) {
  const std::string tool = *add_tool_arguments(valid_tool());  // PM-0101
  ASSERT_EQ(wzk_cli("add-tool " + tool).status, 0);
  program_result r = wzk_cli("add-tool " + tool);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, std::string("wzk_cli add-tool: ") + UNIQUE_EQUIPMENT_NUMBER + "\n");
  EXPECT_EQ(sql("SELECT count(*) FROM test_object;"), "1\n");

  // Only the same number is a duplicate: no pattern matching.
  test_object similar = valid_tool();
  similar.equipment_number = "PM_0101";
  r = wzk_cli("add-tool " + *add_tool_arguments(similar));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "2\n");

  // A retired tool's number is free again.
  ASSERT_EQ(wzk_cli("retire-tool 1").status, 0);
  r = wzk_cli("add-tool " + tool);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "3\n");
  EXPECT_EQ(sql("SELECT id FROM test_object WHERE active = 1 AND equipment_number = 'PM-0101';"), "3\n");
}
