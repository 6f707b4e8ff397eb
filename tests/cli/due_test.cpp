// wzk_cli due on a station with tools never calibrated, overdue, out of
// tolerance, retired and recently calibrated; the torque tester's own
// recalibration date in the first line and calibrate's warning about it.
#include <ctime>
#include <map>
#include <regex>

#include "cli_fixture.h"
#include "pdf_text.h"

namespace {

// Today's date shifted by whole months, on the 15th (a day every month has).
std::string months_from_today_on_15th(int months) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  int index = (tm.tm_year + 1900) * 12 + tm.tm_mon + months;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-15", index / 12, index % 12 + 1);
  return buf;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    out.push_back(text.substr(start, nl - start));
  return out;
}

std::vector<std::string> fields(const std::string& line, char sep = '\t') {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t at; (at = line.find(sep, start)) != std::string::npos; start = at + 1)
    out.push_back(line.substr(start, at - start));
  out.push_back(line.substr(start));
  return out;
}

const char* const tool_args = "--type IA --direction cw --min 10 --max 100 --resolution 0.5 --manufacturer Demo --model M";

class due_listing : public cli_fixture {
protected:
  // Copies run `from` (with its values) to a new run of `tool` ending at `end`.
  void copy_run(int from, int tool, const std::string& end) {
    sql("INSERT INTO measurement (norm, test_person_id, test_object_id, torque_tester_id, start_time, end_time, "
        "raw_data_filename, temperature, humidity) SELECT norm, test_person_id, " + std::to_string(tool) +
        ", torque_tester_id, '" + end + "', '" + end + "', raw_data_filename, temperature, humidity FROM measurement "
        "WHERE id = " + std::to_string(from) + ";"
        "INSERT INTO measurement_item (ts, measurement, nominal_value, indicated_value, rise_time) SELECT ts, "
        "(SELECT max(id) FROM measurement), nominal_value, indicated_value, rise_time FROM measurement_item WHERE "
        "measurement = " + std::to_string(from) + " ORDER BY id;");
  }
  void calibrate(int tool, const std::string& sim) {
    const program_result r = wzk_cli("calibrate --tool " + std::to_string(tool) +
                                     " --operator 1 --procedure iso6789 --temperature 21 --humidity 45 --no-open --sim " + sim);
    ASSERT_LE(r.status, 1) << r.out << r.err;
  }
};

TEST_F(due_listing, NeverCalibratedAndFailedFirstThenByDueDateRetiredLeftOut) {
  make_station({std::string(tool_args) + " --equipment E1 --serial never", std::string(tool_args) + " --equipment E2 --serial overdue",
                std::string(tool_args) + " --equipment E3 --serial failed", std::string(tool_args) + " --equipment E4 --serial retired",
                std::string(tool_args) + " --equipment E5 --serial recent", std::string(tool_args) + " --equipment E6 --serial old"});
  ASSERT_EQ(wzk_cli("simulate --type IA --direction cw --min 10 --max 100 --out ok.sim").status, 0);
  ASSERT_EQ(wzk_cli("simulate --type IA --direction cw --min 10 --max 100 --deviation 0.1 --out bad.sim").status, 0);
  calibrate(3, "bad.sim");  // run 1: out of tolerance, today, with its certificate here
  calibrate(2, "ok.sim");   // run 2
  const std::string thirteen_months_ago = months_from_today_on_15th(-13);
  sql("UPDATE measurement SET start_time = '" + thirteen_months_ago + " 09:00:00', end_time = '" + thirteen_months_ago +
      " 09:30:00' WHERE id = 2;");
  copy_run(2, 3, months_from_today_on_15th(-2) + " 10:00:00");  // run 3: passed before tool 3 failed
  copy_run(2, 4, months_from_today_on_15th(-1) + " 10:00:00");  // run 4: the retired tool's
  copy_run(2, 5, months_from_today_on_15th(-1) + " 10:00:00");  // run 5
  copy_run(2, 6, "2024-01-31 16:00:00");                        // run 6
  ASSERT_EQ(wzk_cli("retire-tool 4").status, 0);
  const std::string failed_certificate = sh("ls *_failed_Demo_M_ISO6789.pdf").out;
  ASSERT_FALSE(failed_certificate.empty());

  const program_result r = wzk_cli("due");
  ASSERT_EQ(r.status, 0) << r.err;
  const auto out = lines(r.out);
  ASSERT_EQ(out.size(), 7u) << r.out;
  EXPECT_EQ(out[0], "# torque tester\tSIM-1\tWZK-300\tnext calibration\t2027-06-30\t" +
                        std::string(months_from_today_on_15th(0) > "2027-06-30" ? "passed" : "not passed"));
  EXPECT_EQ(out[1], "tool\tequipment_number\tserial_number\tmanufacturer\tmodel\ttype\tlast_run\tlast_date\tverdict\t"
                    "certificate\tdue\tdays_left\tverdict_code");
  std::vector<std::string> order;
  for (std::size_t i = 2; i < out.size(); ++i) order.push_back(fields(out[i])[2]);
  EXPECT_EQ(order, (std::vector<std::string>{"never", "failed", "old", "overdue", "recent"}));

  const auto never = fields(out[2]);
  EXPECT_EQ(never.size(), 13u);
  for (int column : {6, 7, 8, 9, 10, 11, 12}) EXPECT_EQ(never[column], "") << column;

  const auto failed = fields(out[3]);
  EXPECT_EQ(failed[6], "1");
  EXPECT_EQ(failed[8], "Kalibrierung außerhalb Toleranz");
  EXPECT_EQ(failed[12], "fail");
  EXPECT_EQ(failed[9] + "\n", failed_certificate);

  const auto old = fields(out[4]);
  EXPECT_EQ(old[6], "6");
  EXPECT_EQ(old[7], "2024-01-31");
  EXPECT_EQ(old[10], "2025-01-31");
  EXPECT_EQ(old[9], "");  // no certificate of that time in the working directory

  const auto overdue = fields(out[5]);
  EXPECT_EQ(overdue[6], "2");
  EXPECT_EQ(overdue[7], thirteen_months_ago);
  EXPECT_EQ(overdue[8], "Kalibrierung innerhalb Toleranz");
  EXPECT_EQ(overdue[12], "pass");
  EXPECT_EQ(overdue[10], months_from_today_on_15th(-1));
  EXPECT_LT(std::stol(overdue[11]), 0);

  const auto recent = fields(out[6]);
  EXPECT_EQ(recent[10], months_from_today_on_15th(11));
  EXPECT_GT(std::stol(recent[11]), 300);

  // --within keeps the tools due in that time and those that need attention anyway.
  const program_result within = wzk_cli("due --within 30");
  ASSERT_EQ(within.status, 0) << within.err;
  order.clear();
  const auto within_lines = lines(within.out);
  for (std::size_t i = 2; i < within_lines.size(); ++i) order.push_back(fields(within_lines[i])[2]);
  EXPECT_EQ(order, (std::vector<std::string>{"never", "failed", "old", "overdue"}));
}

struct month_end_case {
  const char* end_time;
  int interval;
  const char* due;
};

TEST_F(due_listing, DueDateOnADayTheMonthLacksIsItsLastDay) {
  make_station({std::string(tool_args) + " --equipment E1 --serial S1"});
  ASSERT_EQ(wzk_cli("simulate --type IA --direction cw --min 10 --max 100 --out ok.sim").status, 0);
  calibrate(1, "ok.sim");
  const month_end_case cases[] = {
      {"2023-01-31 10:00:00", 1, "2023-02-28"}, {"2024-01-31 23:59:59", 1, "2024-02-29"},
      {"2024-03-31 08:00:00", 1, "2024-04-30"}, {"2023-01-31 10:00:00", 13, "2024-02-29"},
      {"2024-02-29 10:00:00", 12, "2025-02-28"}, {"2024-05-10 10:00:00", 12, "2025-05-10"},
  };
  for (const auto& c : cases) {
    sql(std::string("UPDATE measurement SET end_time = '") + c.end_time + "' WHERE id = 1;");
    const program_result r = wzk_cli("due --interval " + std::to_string(c.interval));
    ASSERT_EQ(r.status, 0) << r.err;
    const auto out = lines(r.out);
    ASSERT_EQ(out.size(), 3u) << r.out;
    EXPECT_EQ(fields(out[2])[10], c.due) << c.end_time << " + " << c.interval;
  }
}

TEST_F(due_listing, CsvForASpreadsheetQuotesWhatNeedsIt) {
  make_station({"--type IA --direction cw --min 10 --max 100 --resolution 0.5 --manufacturer 'Demo, \"Berlin\"' --model M "
                "--equipment E1 --serial S1"});
  const program_result r = wzk_cli("due --format csv");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "# torque tester,SIM-1,WZK-300,next calibration,2027-06-30," +
                       std::string(months_from_today_on_15th(0) > "2027-06-30" ? "passed" : "not passed") +
                       "\r\n"
                       "tool,equipment_number,serial_number,manufacturer,model,type,last_run,last_date,verdict,"
                       "certificate,due,days_left,verdict_code\r\n"
                       "1,E1,S1,\"Demo, \"\"Berlin\"\"\",M,IA,,,,,,,\r\n");
}

TEST_F(due_listing, BadOptionsAreNamed) {
  make_station({});
  const struct {
    const char* arguments;
    const char* message;
  } cases[] = {
      {"due --interval 0", "--interval"}, {"due --interval x", "--interval"}, {"due --within -1", "--within"},
      {"due --format xls", "--format"},   {"due --db missing.db", "missing.db"},
  };
  for (const auto& c : cases) {
    const program_result r = wzk_cli(c.arguments);
    EXPECT_EQ(r.status, 2) << c.arguments;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.arguments << ": " << r.err;
  }
}

struct recalibration_warning_case {
  const char* next_calibration_date;
  bool warned;
};

TEST_F(due_listing, CalibrateWarnsWhenTheTorqueTestersRecalibrationDateHasPassed) {
  make_station({std::string(tool_args) + " --equipment E1 --serial S1"});
  ASSERT_EQ(wzk_cli("simulate --type IA --direction cw --min 10 --max 100 --out ok.sim").status, 0);
  const recalibration_warning_case cases[] = {{"2024-06", true}, {"2999-01", false}, {"2020-01-01", true}};
  for (const auto& c : cases) {
    sql(std::string("UPDATE torque_tester SET next_calibration_date = '") + c.next_calibration_date + "' WHERE id = 1;");
    const program_result r = wzk_cli("calibrate --tool 1 --operator 1 --procedure iso6789 --temperature 21 "
                                     "--humidity 45 --no-open --sim ok.sim");
    EXPECT_EQ(r.status, 0) << c.next_calibration_date << r.err;  // warned, not refused
    EXPECT_EQ(r.err.find(std::string("recommended recalibration date ") + c.next_calibration_date +
                         " of the torque tester SIM-1 has passed") != std::string::npos,
              c.warned)
        << c.next_calibration_date << ": " << r.err;
    const auto first = fields(lines(wzk_cli("due").out).at(0));
    EXPECT_EQ(first.at(5), c.warned ? "passed" : "not passed");
  }
}

}  // namespace

// An edit retires the shown record and stores a new one under the same
// equipment number: the tool keeps its calibration, and a certificate of a
// run of the retired record shows the number the tool carried, never the
// retirement note.
TEST_F(due_listing, AnEditedToolKeepsItsHistoryByEquipmentNumber) {
  make_station({std::string(tool_args) + " --equipment PM-0101 --serial S1",
                std::string(tool_args) + " --equipment PM-0102 --serial S2"});
  ASSERT_EQ(wzk_cli("simulate --type IA --direction cw --min 10 --max 100 --out ok.sim").status, 0);
  calibrate(1, "ok.sim");  // run 1, of record 1
  // The edit of nothing but the attachments, as the window's "editieren" stores it.
  ASSERT_EQ(wzk_cli("retire-tool 1").status, 0);
  const program_result added =
      wzk_cli("add-tool " + std::string(tool_args) + " --equipment PM-0101 --serial S1 --attachments Ratsche");
  ASSERT_EQ(added.status, 0) << added.err;
  ASSERT_EQ(added.out, "3\n");
  ASSERT_EQ(sql("SELECT equipment_number LIKE 'PM-0101(deleted on %)' FROM test_object WHERE id = 1;"), "1\n");

  const program_result r = wzk_cli("due");
  ASSERT_EQ(r.status, 0) << r.err;
  const auto out = lines(r.out);
  ASSERT_EQ(out.size(), 4u) << r.out;
  const auto never = fields(out[2]);
  EXPECT_EQ(never[1], "PM-0102");
  EXPECT_EQ(never[6], "");
  const auto edited = fields(out[3]);
  EXPECT_EQ(edited[0], "3");
  EXPECT_EQ(edited[1], "PM-0101");
  EXPECT_EQ(edited[6], "1");
  EXPECT_EQ(edited[8], "Kalibrierung innerhalb Toleranz");
  EXPECT_EQ(edited[7], months_from_today_on_15th(0).substr(0, 8) + edited[7].substr(8));  // today
  EXPECT_GT(std::stol(edited[11]), 300);

  // The reprint of the retired record's run.
  const program_result report = wzk_cli("report --run 1 --out again.pdf");
  ASSERT_EQ(report.status, 0) << report.err;
  const std::string page1 = test_support::page_text(dir + "/again.pdf", 1);
  EXPECT_NE(page1.find("PM-0101"), std::string::npos) << page1;
  EXPECT_EQ(page1.find("deleted on"), std::string::npos) << page1;
}

// The last calibration is the latest run as the database orders end times
// that other programs may have written as numbers, blobs or NULL, ties going
// to the later run id; a latest run without values is no calibration, and
// the one before it counts.
TEST_F(due_listing, TheLastCalibrationIsTheLatestRunInTheDatabasesOrderOfEndTimes) {
  const std::vector<std::vector<const char*>> end_times_of_tool = {
      {"20240101", "'2023-01-01 00:00:00'"},          // texts after numbers
      {"'2030-01-01 00:00:00'", "X'00'"},             // blobs after texts
      {"'2024-05-05 10:00:00'", "'2024-05-05 10:00:00'"},  // a tie: the later id
      {"1", "NULL"},                                  // NULL before everything
      {"10", "2.5", "NULL"},                          // numbers by value
      {"'2024-02-01 00:00:00'", "'2024-03-01 00:00:00'"},  // the latest loses its values
  };
  std::vector<std::string> tools;
  for (std::size_t t = 0; t < end_times_of_tool.size(); ++t)
    tools.push_back(std::string(tool_args) + " --equipment E" + std::to_string(t + 1) + " --serial S" +
                    std::to_string(t + 1));
  make_station(tools);
  ASSERT_EQ(wzk_cli("simulate --type IA --direction cw --min 10 --max 100 --out ok.sim").status, 0);
  calibrate(1, "ok.sim");  // run 1: the values every copy takes
  sql("UPDATE measurement SET test_object_id = NULL WHERE id = 1;");
  for (std::size_t t = 0; t < end_times_of_tool.size(); ++t)
    for (const char* end : end_times_of_tool[t]) {
      copy_run(1, int(t + 1), "2020-01-01 00:00:00");
      sql(std::string("UPDATE measurement SET end_time = ") + end + " WHERE id = (SELECT max(id) FROM measurement);");
    }
  sql("DELETE FROM measurement_item WHERE measurement = (SELECT max(id) FROM measurement);");

  const program_result r = wzk_cli("due");
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  std::map<std::string, std::string> last_run_of_tool;
  const auto out = lines(r.out);
  for (std::size_t i = 2; i < out.size(); ++i) last_run_of_tool[fields(out[i])[0]] = fields(out[i])[6];
  for (std::size_t t = 1; t <= end_times_of_tool.size(); ++t) {
    const std::string tool = std::to_string(t);
    const std::string expected =
        sql("SELECT id FROM measurement m WHERE test_object_id = " + tool +
            " AND EXISTS (SELECT 1 FROM measurement_item WHERE measurement = m.id) "
            "ORDER BY end_time DESC, id DESC LIMIT 1;");
    EXPECT_EQ(last_run_of_tool[tool] + "\n", expected) << "tool " << tool;
  }
  // The tie and the run without values in plain words.
  EXPECT_EQ(last_run_of_tool["3"], "7");
  EXPECT_EQ(last_run_of_tool["6"], "13");
}

// The torque tester line names the tester of the latest run of any
// procedure, and the latest torque tester record when no run names one.
TEST_F(due_listing, TheTorqueTesterIsThatOfTheLatestRun) {
  make_station({std::string(tool_args) + " --equipment E1 --serial S1"});
  ASSERT_EQ(wzk_cli("simulate --type IA --direction cw --min 10 --max 100 --out ok.sim").status, 0);
  calibrate(1, "ok.sim");
  for (const char* serial : {"OLDER", "NEWEST"})
    sql(std::string("INSERT INTO torque_tester (serial_number, manufacturer, model, next_calibration_date, "
                    "calibration_date, calibration_number, max_torque, resolution, uncertainty_of_measurement) SELECT '") +
        serial + "', manufacturer, model, next_calibration_date, calibration_date, calibration_number, max_torque, "
                 "resolution, uncertainty_of_measurement FROM torque_tester WHERE id = 1;");
  const std::string older = sql("SELECT id FROM torque_tester WHERE serial_number = 'OLDER';");
  copy_run(1, 1, "2001-01-01 00:00:00");
  sql("UPDATE measurement SET norm = 'quick-check', torque_tester_id = " + older +
      " WHERE id = (SELECT max(id) FROM measurement);"
      "UPDATE measurement SET end_time = '2099-12-31 00:00:00' WHERE id = (SELECT max(id) FROM measurement);");
  program_result r = wzk_cli("due");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(fields(lines(r.out)[0])[1], "OLDER") << r.out;

  sql("UPDATE measurement SET torque_tester_id = NULL WHERE id = (SELECT max(id) FROM measurement);");
  r = wzk_cli("due");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(fields(lines(r.out)[0])[1], "NEWEST") << r.out;
}

namespace {

// A retired record is told by its state. An active tool whose number merely
// reads like a retired one (written by another program, or stored before
// the record check refused such numbers) is a tool of its own: never
// calibrated, due at once, and not given the calibration of the tool whose
// number it starts with.
TEST_F(due_listing, AnActiveNumberThatReadsLikeARetiredOneIsAToolOfItsOwn) {
  make_station({std::string(tool_args) + " --equipment PM-0103 --serial calibrated"});
  sql("INSERT INTO test_object (active, serial_number, equipment_number, manufacturer, model, DIN_type, DIN_class, "
      "dir_of_rotation, lever_length, min_torque, max_torque, resolution, attachments, accuracy, peak_trigger2_factor) "
      "VALUES (1, 'lookalike', 'PM-0103(deleted on 2020-01-01 00:00:00)', 'Demo', 'M', 'I', 'A', 1, 0, 10, 100, 0.5, "
      "'', 0, 0);");
  ASSERT_EQ(wzk_cli("simulate --type IA --direction cw --min 10 --max 100 --out ok.sim").status, 0);
  calibrate(1, "ok.sim");
  const program_result r = wzk_cli("due");
  ASSERT_EQ(r.status, 0) << r.err;
  const auto out = lines(r.out);
  ASSERT_EQ(out.size(), 4u) << r.out;
  const auto lookalike = fields(out[2]);
  EXPECT_EQ(lookalike[2], "lookalike");
  EXPECT_EQ(lookalike[6], "");  // no last run
  const auto calibrated = fields(out[3]);
  EXPECT_EQ(calibrated[2], "calibrated");
  EXPECT_EQ(calibrated[6], "1");
}

}  // namespace
