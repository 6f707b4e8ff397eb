// The text of each record, as trace lines and the command-line front end
// show it: one line per field, numbers as an output stream prints them.
#include <gtest/gtest.h>

#include <string>

#include "records.h"

namespace {

// The id 7 is expected twice: in operator_text, and as test_person.id in run_text, where a run
// shows its operator by id alone.
test_person sample_operator() {
  test_person r;
  r.id = 7;
  r.name = "Erika Mustermann";
  r.supervisor = "Max Muster";
  r.uncertainty = 0.004;
  return r;
}

// Leaves attachments unset, so its line in tool_text ends after the equals sign and one space. An
// editor that strips trailing blanks there would break the comparison.
test_object sample_tool() {
  test_object r;
  r.id = 12;
  // Expected as 1, since an output stream prints a bool as a number unless told otherwise.
  r.active = true;
  r.equipment_number = "EQ-12";
  r.serial_number = "S 4711";
  r.manufacturer = "Gedore";
  r.model = "Dremometer";
  r.DIN_type = "II";
  r.DIN_class = "A";
  r.dir_of_rotation = 0;
  r.lever_length = 0.25;
  r.min_torque = 20;
  r.max_torque = 100;
  r.resolution = 0.5;
  r.accuracy = 0;
  // A third has no finite decimal form; the stream's default of six significant digits makes it
  // 0.333333.
  r.peak_trigger2_factor = 1.0 / 3;
  return r;
}

torque_tester sample_tester() {
  torque_tester r;
  r.id = 3;
  r.serial_number = "TT-9";
  r.manufacturer = "Vantrel";
  r.model = "T200";
  r.next_calibration_date = "2025-01-31";
  r.calibration_date = "2024-01-31";
  r.calibration_number = "K-17";
  // Seven digits are one more than the stream's default precision holds, so the expected text is
  // rounded and in exponent form: 1.23457e+06.
  r.max_torque = 1234567;
  r.resolution = 0.01;
  r.uncertainty_of_measurement = 0.0025;
  return r;
}

// The order of the two add calls is the order of the blocks in run_text. The first value is also
// compared alone with first_item_text, so a change to it has to be made in both texts.
void fill_sample_run(measurement& m) {
  m.id = 41;
  m.norm = "ISO6789";
  m.tp = sample_operator();
  m.to = sample_tool();
  m.tt = sample_tester();
  m.start_time = "2024-05-06 07:08:09";
  m.end_time = "2024-05-06 07:18:09";
  m.temperature = 21.5;
  m.humidity = 45;
  m.add_measurement_item("2024-05-06 07:09:00", 20, 19.87, 0.512);
  // Negative torques keep their sign in the text, and a rise time of -1 is printed as it stands,
  // not left blank.
  m.add_measurement_item("2024-05-06 07:09:10", -20, -20.125, -1);
}

// The equals signs line up one space after the longest field name of the record, here uncertainty
// with 11 characters. A longer new field therefore shifts every line of the expected text.
const char* const operator_text =
    "test_person:\n"
    "  id          = 7\n"
    "  name        = Erika Mustermann\n"
    "  supervisor  = Max Muster\n"
    "  uncertainty = 0.004\n";

// Labels need not equal the member names: equipment_number is shown as test_equipment_nr.
const char* const tool_text =
    "test_object:\n"
    "  id                   = 12\n"
    "  active               = 1\n"
    "  test_equipment_nr    = EQ-12\n"
    "  serial_number        = S 4711\n"
    "  manufacturer         = Gedore\n"
    "  model                = Dremometer\n"
    "  DIN_type             = II\n"
    "  DIN_class            = A\n"
    "  dir_of_rotation      = 0\n"
    "  lever_length         = 0.25\n"
    "  min_torque           = 20\n"
    "  max_torque           = 100\n"
    "  resolution           = 0.5\n"
    "  attachments          = \n"
    "  accuracy             = 0\n"
    "  peak_trigger2_factor = 0.333333\n";

// A new tool: every number still at its "not set" value.
const char* const new_tool_text =
    "test_object:\n"
    "  id                   = -1\n"
    "  active               = 0\n"
    "  test_equipment_nr    = \n"
    "  serial_number        = \n"
    "  manufacturer         = \n"
    "  model                = \n"
    "  DIN_type             = \n"
    "  DIN_class            = \n"
    "  dir_of_rotation      = -1\n"
    "  lever_length         = -1\n"
    "  min_torque           = -1\n"
    "  max_torque           = -1\n"
    "  resolution           = -1\n"
    "  attachments          = \n"
    "  accuracy             = -1\n"
    "  peak_trigger2_factor = -1\n";

const char* const tester_text =
    "torque_tester:\n"
    "  id                         = 3\n"
    "  serial_number              = TT-9\n"
    "  manufacturer               = Vantrel\n"
    "  model                      = T200\n"
    "  next_calibration_date      = 2025-01-31\n"
    "  calibration_date           = 2024-01-31\n"
    "  calibration_number         = K-17\n"
    "  max_torque                 = 1.23457e+06\n"
    "  resolution                 = 0.01\n"
    "  uncertainty_of_measurement = 0.0025\n";

// Already indented by two spaces when printed alone, so the same block stands unchanged inside
// run_text.
const char* const first_item_text =
    "  measurement_item:\n"
    "    ts              = 2024-05-06 07:09:00\n"
    "    nominal_value   = 20\n"
    "    indicated_value = 19.87\n"
    "    rise_time       = 0.512\n";

// Operator, tool and torque tester appear by id only, while the measured values follow in full,
// after the run's own fields.
const char* const run_text =
    "measurement:\n"
    "  id               = 41\n"
    "  norm             = ISO6789\n"
    "  test_person.id   = 7\n"
    "  test_object.id   = 12\n"
    "  torque_tester.id = 3\n"
    "  start_time       = 2024-05-06 07:08:09\n"
    "  end_time         = 2024-05-06 07:18:09\n"
    "  temperature      = 21.5\n"
    "  humidity         = 45\n"
    "  measurement_item:\n"
    "    ts              = 2024-05-06 07:09:00\n"
    "    nominal_value   = 20\n"
    "    indicated_value = 19.87\n"
    "    rise_time       = 0.512\n"
    "  measurement_item:\n"
    "    ts              = 2024-05-06 07:09:10\n"
    "    nominal_value   = -20\n"
    "    indicated_value = -20.125\n"
    "    rise_time       = -1\n";

}  // namespace

// record_text and operator<< (which gtest's printer uses) give the same text.
TEST(record_text, EveryFieldOnItsOwnLine) {
  // Declared outside the table because two rows read from it, one of them through the pointer to
  // its first value.
  measurement run;
  fill_sample_run(run);
  const struct {
    const char* name;
    std::string text;
    std::string streamed;
    const char* expected;
  } cases[] = {
      {"operator", record_text(sample_operator()), testing::PrintToString(sample_operator()), operator_text},
      {"tool", record_text(sample_tool()), testing::PrintToString(sample_tool()), tool_text},
      {"new tool", record_text(test_object()), testing::PrintToString(test_object()), new_tool_text},
      {"torque tester", record_text(sample_tester()), testing::PrintToString(sample_tester()), tester_text},
      {"value", record_text(*run.measurement_items.front()), testing::PrintToString(*run.measurement_items.front()),
       first_item_text},
      {"run with its values", record_text(run), testing::PrintToString(run), run_text},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both texts are held against the same literal, so a failure tells which of the two ways of
    // printing has drifted; the trace adds the row's name.
    EXPECT_EQ(c.text, c.expected);
    EXPECT_EQ(c.streamed, c.expected);
  }
}
