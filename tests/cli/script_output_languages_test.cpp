// The listings meant for scripts read the same in every language: runs and
// due give each verdict in the station's language for a person and as a
// fixed code (pass, conditionalPass, fail, incomplete, unreadable) for a
// script, so a script does not break when LANG changes.
#include <string>
#include <vector>

#include "cli_fixture.h"

namespace {

std::vector<std::string> lines_of(const std::string& text, const std::string& end = "\n") {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find(end, start)) != std::string::npos; start = at + end.size())
    out.push_back(text.substr(start, at - start));
  return out;
}

// The fields of a line; a CSV field may be quoted (RFC 4180), a quote in it doubled.
std::vector<std::string> fields_of(const std::string& line, char separator) {
  std::vector<std::string> out(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (separator == ',' && c == '"') {
      if (quoted && i + 1 < line.size() && line[i + 1] == '"') out.back() += line[++i];
      else quoted = !quoted;
    } else if (c == separator && !quoted) {
      out.emplace_back();
    } else {
      out.back() += c;
    }
  }
  return out;
}

// One column of a listing (header line included), by the header's name.
std::vector<std::string> column(const std::vector<std::string>& lines, char separator, const std::string& name) {
  std::vector<std::string> values;
  const std::vector<std::string> header = fields_of(lines.at(0), separator);
  std::size_t at = 0;
  while (at < header.size() && header[at] != name) ++at;
  if (at == header.size()) {
    ADD_FAILURE() << "no column " << name << " in " << lines.at(0);
    return values;
  }
  for (std::size_t i = 1; i < lines.size(); ++i) values.push_back(fields_of(lines[i], separator).at(at));
  return values;
}

class script_output : public cli_fixture {
protected:
  // Run 1 passes (tool 1), run 2 fails (tool 2), run 3 is run 1 again a
  // minute later with one click that rose too fast (conditionalPass), run 4
  // has no values (incomplete); tool 3 was never calibrated.
  void make_runs_of_every_verdict() {
    const std::string wrench = "--type IIA --direction cw --min 10 --max 50 --resolution 0.5 --manufacturer Demo "
                               "--model M ";
    make_station({wrench + "--equipment E1 --serial S1", wrench + "--equipment E2 --serial S2",
                  wrench + "--equipment E3 --serial S3"});
    ASSERT_EQ(wzk_cli("simulate --type IIA --direction cw --min 10 --max 50 --out ok.sim").status, 0);
    ASSERT_EQ(wzk_cli("simulate --type IIA --direction cw --min 10 --max 50 --deviation 0.1 --out bad.sim").status, 0);
    const std::string calibrate = "calibrate --operator 1 --procedure iso6789 --temperature 21 --humidity 45 --no-open ";
    ASSERT_EQ(wzk_cli(calibrate + "--tool 1 --sim ok.sim").status, 0);
    ASSERT_EQ(wzk_cli(calibrate + "--tool 2 --sim bad.sim").status, 1);
    sql("INSERT INTO measurement (norm, test_person_id, test_object_id, torque_tester_id, start_time, end_time, "
        "raw_data_filename, temperature, humidity) SELECT norm, test_person_id, test_object_id, torque_tester_id, "
        "datetime(start_time, '+1 minute'), datetime(end_time, '+1 minute'), raw_data_filename, temperature, humidity "
        "FROM measurement WHERE id = 1;"
        "INSERT INTO measurement_item (ts, measurement, nominal_value, indicated_value, rise_time) SELECT ts, 3, "
        "nominal_value, indicated_value, rise_time FROM measurement_item WHERE measurement = 1 ORDER BY id;"
        "UPDATE measurement_item SET rise_time = 0.01 WHERE id = (SELECT max(id) FROM measurement_item);"
        "INSERT INTO measurement (norm, test_person_id, test_object_id, torque_tester_id, start_time, end_time, "
        "raw_data_filename, temperature, humidity) VALUES ('ISO6789', 1, 1, 1, '2026-01-01 10:00:00', "
        "'2026-01-01 10:05:00', '', 21, 45);");
    ASSERT_EQ(sql("SELECT count(*) FROM measurement;"), "4\n");
    // The station's own catalogues, as the programs find them.
    ASSERT_EQ(sh("ln -s '" + std::string(WZK_BINARY_DIR) + "/po' po").status, 0);
  }

  // A command's standard output in the language of `lang`.
  program_result in_language(const std::string& lang, const std::string& arguments) {
    return sh("env -u LC_ALL -u LC_MESSAGES -u LANGUAGE LANG=" + lang + " '" + cli + "' " + arguments);
  }
};

TEST_F(script_output, RunsGiveTheSameVerdictCodesInEveryLanguage) {
  make_runs_of_every_verdict();
  const struct {
    const char* format;
    char separator;
    const char* line_end;
  } formats[] = {{"tsv", '\t', "\n"}, {"csv", ',', "\r\n"}};
  for (const auto& f : formats) {
    SCOPED_TRACE(f.format);
    const program_result c = in_language("C", std::string("runs --format ") + f.format);
    const program_result fr = in_language("fr_FR.UTF-8", std::string("runs --format ") + f.format);
    EXPECT_EQ(c.status, 2) << "run 4 cannot be judged: " << c.err;
    EXPECT_EQ(fr.status, 2) << fr.err;
    const auto c_lines = lines_of(c.out, f.line_end), fr_lines = lines_of(fr.out, f.line_end);
    ASSERT_EQ(c_lines.size(), 5u) << c.out;
    ASSERT_EQ(fr_lines.size(), 5u) << fr.out;
    const std::vector<std::string> codes{"pass", "fail", "conditionalPass", "incomplete"};
    EXPECT_EQ(column(c_lines, f.separator, "verdict_code"), codes);
    EXPECT_EQ(column(fr_lines, f.separator, "verdict_code"), codes);
    // The words beside the codes are the reader's language.
    EXPECT_EQ(column(c_lines, f.separator, "verdict").at(0), "Kalibrierung innerhalb Toleranz");
    EXPECT_EQ(column(fr_lines, f.separator, "verdict").at(1), "Étalonnage hors tolérance");
  }
}

TEST_F(script_output, DueGivesTheSameVerdictCodesInEveryLanguage) {
  make_runs_of_every_verdict();
  for (const char* format : {"tsv", "csv"}) {
    SCOPED_TRACE(format);
    const bool csv = std::string(format) == "csv";
    const char separator = csv ? ',' : '\t';
    const program_result c = in_language("C", std::string("due --format ") + format);
    const program_result fr = in_language("fr_FR.UTF-8", std::string("due --format ") + format);
    ASSERT_EQ(c.status, 0) << c.err;
    ASSERT_EQ(fr.status, 0) << fr.err;
    // The first line is the torque tester's; the header follows.
    auto c_lines = lines_of(c.out, csv ? "\r\n" : "\n"), fr_lines = lines_of(fr.out, csv ? "\r\n" : "\n");
    ASSERT_EQ(c_lines.size(), 5u) << c.out;
    ASSERT_EQ(fr_lines.size(), 5u) << fr.out;
    c_lines.erase(c_lines.begin());
    fr_lines.erase(fr_lines.begin());
    // Never calibrated first, then the failed tool, then the tool whose
    // last run broke a click's time window.
    const std::vector<std::string> tools{"3", "2", "1"}, codes{"", "fail", "conditionalPass"};
    EXPECT_EQ(column(c_lines, separator, "tool"), tools);
    EXPECT_EQ(column(c_lines, separator, "verdict_code"), codes);
    EXPECT_EQ(column(fr_lines, separator, "verdict_code"), codes);
    EXPECT_NE(column(c_lines, separator, "verdict").at(2), column(fr_lines, separator, "verdict").at(2));
  }
}

}  // namespace
