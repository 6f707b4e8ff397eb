// A recovery file edited or damaged after it was written is stored only as
// a run the station could have measured: wzk_cli import-recovery judges it
// like a Start and a finished run, against the database's records of its
// ids, on either backend, and refuses with the file's line and the reason,
// storing nothing.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "lab_on_setting.h"
#include "run_recovery.h"

namespace {

// The recovery file's text split into its lines.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

std::string text_of(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The 1-based number of the first line starting with prefix, 0 when none.
std::size_t line_starting(const std::vector<std::string>& lines, const std::string& prefix) {
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].compare(0, prefix.size(), prefix) == 0) return i + 1;
  return 0;
}

class recovery_judgement : public lab_on_setting {
protected:
  void SetUp() override {
    lab_on_setting::SetUp();
    ASSERT_EQ(wzk_cli("add-operator --db '" + setting + "' --name Erika --supervisor Max --uncertainty 0.002").status,
              0);
    ASSERT_EQ(wzk_cli("add-tool --db '" + setting + "' --type IIA --direction cw --min 10 --max 50 --resolution 0.1 "
                      "--equipment PM-1 --serial S-1 --manufacturer Demo --model X")
                  .status,
              0);
    measurement run;
    calibrate_first_run(7, run);
    ASSERT_EQ(run.measurement_items.size(), 15u);
    exec("DELETE FROM measurement_item");
    exec("DELETE FROM measurement");
    file = lines_of(format_run_recovery(run));
  }

  void exec(const std::string& statement) {
    station_database db(open_station_database(setting));
    ASSERT_TRUE(db->exec(statement)) << statement << ": " << db->error_message();
  }

  long long stored(const char* table) {
    station_database db(open_station_database_read_only(setting));
    std::unique_ptr<db_statement> st = db->prepare(std::string("SELECT count(*) FROM ") + table);
    EXPECT_TRUE(st && st->step() == db_row);
    return st ? st->column_int(0) : -1;
  }

  program_result import(const std::vector<std::string>& lines) {
    std::ofstream(dir + "/run.unsaved-run") << text_of(lines);
    return wzk_cli("import-recovery --db '" + setting + "' run.unsaved-run");
  }

  std::vector<std::string> file;  // the run as kept, line by line
};

// One edit of the kept file (and of the database, where a record of its
// own is wrong) and the refusal it must get.
struct edit {
  const char* name;
  const char* field;  // the line "field=..." replaced by "field=value"
  const char* value;
  const char* database;  // SQL run on the station's database first, or ""
  const char* refusal;   // after "run.unsaved-run:LINE: "
  const char* line_of = nullptr;  // the field whose line is named, when not the edited one
};

TEST_P(recovery_judgement, a_file_that_no_start_or_completion_would_take_is_refused_with_its_line) {
  const edit edits[] = {
      {"impossible temperature", "temperature", "-300", "", "Kalibriertemperatur (=-300 °C) ist kein möglicher Wert"},
      {"impossible humidity", "humidity", "250", "", "Relative Luftfeuchte (=250 %) ist kein möglicher Wert"},
      {"humidity below any int", "humidity", "-2147483649", "", "Relative Luftfeuchte (=-2.14748e+09 %)"},
      {"humidity beyond any int", "humidity", "1.8e19", "", "Relative Luftfeuchte (=1.8e+19 %)"},
      {"room too warm", "temperature", "30", "", "Kalibriertemperatur außerhalb des erlaubten Bereichs"},
      {"room too humid", "humidity", "95", "", "relative Luftfeuchte außerhalb des erlaubten Bereichs"},
      {"start time no date", "start_time", "yesterday", "",
       "the start_time 'yesterday' is no time YYYY-MM-DD hh:mm:ss"},
      {"start time a huge number", "start_time", "18446744073709551616", "",
       "the start_time '18446744073709551616' is no time YYYY-MM-DD hh:mm:ss"},
      {"end time no day of the calendar", "end_time", "2026-02-30 10:00:00", "",
       "the end_time '2026-02-30 10:00:00' is no time YYYY-MM-DD hh:mm:ss"},
      {"unknown procedure", "norm", "ISO 9999", "", "the procedure \"ISO 9999\" has no plan to judge the run by"},
      {"torque tester no torque tester can have", "torque_tester.uncertainty_of_measurement", "-0.002",
       "UPDATE torque_tester SET uncertainty_of_measurement = -0.002",
       "Das Messgerät 1 kann nicht verwendet werden: Die erweiterte Messunsicherheit des Messgeräts muss über 0",
       "torque_tester.id"},
      {"type none of the twelve", "test_object.DIN_type", "IX", "UPDATE test_object SET DIN_type = 'IX'",
       "Das Drehmoment-Schraubwerkzeug 1 hat den Typ \"IXA\""},
      {"budget too large", "test_person.uncertainty", "0.05", "UPDATE test_person SET uncertainty = 0.05",
       "Die erweiterte Messunsicherheit aus Messgerät und Bearbeiter (=5.00 %)", "test_object.accuracy"},
  };
  for (const edit& e : edits) {
    SCOPED_TRACE(e.name);
    std::vector<std::string> lines = file;
    const std::size_t line = line_starting(lines, std::string(e.field) + "=");
    ASSERT_NE(line, 0u);
    lines[line - 1] = std::string(e.field) + "=" + e.value;
    if (*e.database) exec(e.database);
    const program_result r = import(lines);
    EXPECT_EQ(r.status, 2);
    const std::size_t named = e.line_of ? line_starting(lines, std::string(e.line_of) + "=") : line;
    EXPECT_NE(r.err.find("run.unsaved-run:" + std::to_string(named) + ": " + e.refusal), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("; nothing was stored"), std::string::npos) << r.err;
    EXPECT_EQ(stored("measurement"), 0);
    EXPECT_EQ(stored("measurement_item"), 0);
    if (*e.database) {  // the record as it was
      exec("UPDATE torque_tester SET uncertainty_of_measurement = 0.002");
      exec("UPDATE test_object SET DIN_type = 'II'");
      exec("UPDATE test_person SET uncertainty = 0.002");
    }
  }
  const program_result r = import(file);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(stored("measurement_item"), 15);
}

// The file's copy of the tool must be the database's tool: values measured
// with another type, class, range or direction were judged by other limits.
TEST_P(recovery_judgement, tool_fields_that_differ_from_the_database_are_named_with_their_lines) {
  const struct {
    const char* field;
    const char* value;
    const char* difference;
  } edits[] = {
      {"test_object.DIN_type", "I", "tool 1 has the type 'I' in the recovery file but 'II' in the database"},
      {"test_object.DIN_class", "B", "tool 1 has the class 'B' in the recovery file but 'A' in the database"},
      {"test_object.accuracy", "0.06",
       "tool 1 has the permissible deviation '0.06' in the recovery file but '0' in the database"},
      {"test_object.max_torque", "40", "tool 1 has the upper limit '40' in the recovery file but '50' in the database"},
      {"test_object.dir_of_rotation", "0",
       "tool 1 has the direction of rotation '0' in the recovery file but '1' in the database"},
      {"torque_tester.max_torque", "1000",
       "torque tester 1 has the maximum torque '1000' in the recovery file but '300' in the database"},
  };
  for (const auto& e : edits) {
    SCOPED_TRACE(e.field);
    std::vector<std::string> lines = file;
    const std::size_t line = line_starting(lines, std::string(e.field) + "=");
    lines[line - 1] = std::string(e.field) + "=" + e.value;
    const program_result r = import(lines);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(std::string(e.difference) + " (line " + std::to_string(line) + ")"), std::string::npos)
        << r.err;
    EXPECT_EQ(stored("measurement"), 0);
  }
}

// A file whose tool says clockwise only, with the counter-clockwise values
// gone, for a database tool of both directions: its plan is the database
// tool's, and the file is refused rather than stored as a run that the
// listing then calls incomplete.
TEST_P(recovery_judgement, completeness_is_judged_by_the_plan_of_the_database_tool) {
  exec("UPDATE test_object SET dir_of_rotation = 0");
  program_result r = import(file);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("tool 1 has the direction of rotation '1' in the recovery file but '0' in the database"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(stored("measurement"), 0);

  // With the file's tool made to agree, the values still miss half the plan.
  std::vector<std::string> lines = file;
  lines[line_starting(lines, "test_object.dir_of_rotation=") - 1] = "test_object.dir_of_rotation=0";
  r = import(lines);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("run.unsaved-run does not hold a complete run: 0 of 5 values at -10 Nm (15 values stored)"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(stored("measurement"), 0);
}

// A measured value's time and a field given twice are named by their lines.
TEST_P(recovery_judgement, a_damaged_value_line_or_a_field_given_twice_is_named_by_its_line) {
  std::vector<std::string> lines = file;
  const std::size_t first_item = line_starting(lines, "item=");
  const std::string item = lines[first_item - 1];
  lines[first_item - 1] = "item=yesterday" + item.substr(item.find('\t'));
  program_result r = import(lines);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("run.unsaved-run:" + std::to_string(first_item) +
                       ": the measured value's time 'yesterday' is no time YYYY-MM-DD hh:mm:ss"),
            std::string::npos)
      << r.err;

  lines = file;
  const std::size_t humidity = line_starting(lines, "humidity=");
  lines.insert(lines.begin() + humidity, "humidity=45");
  r = import(lines);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("run.unsaved-run:" + std::to_string(humidity + 1) + ": field humidity appears twice"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(stored("measurement"), 0);
}

INSTANTIATE_TEST_SUITE_P(backends, recovery_judgement, ::testing::Values(db_backend::sqlite, db_backend::postgresql),
                         backend_name);

}  // namespace
