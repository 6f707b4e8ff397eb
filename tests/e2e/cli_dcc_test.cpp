// The Digital Calibration Certificate as wzk_cli writes it beside the PDF of
// a calibration and with report --dcc: read back with libxml2's XPath, every
// value and verdict compared with the SQLite file and with the PDF.
#include <sqlite3.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <regex>

#include "cli_fixture.h"
#include "dcc_xml.h"
#include "pdf_text.h"

using test_support::dcc_xml;

namespace {

// A complete laboratory identity: without these four keys no DCC is written. The name holds XML
// specials and umlauts so that escaping and encoding are tested along the way.
const char* const laboratory_conf =
    "laboratory_name = \"Prüflabor <Nord> & Söhne\"\n"
    "laboratory_email = \"lab@example.com\"\n"
    "laboratory_city = \"Köln\"\n"
    "laboratory_country = \"DE\"\n";

struct stored_value {
  double nominal, indicated, rise_time;
};

// Filled by read_stored_run(). For an id that is not in the database the numbers stay 0 and the
// texts and values empty, so a caller has to check `values` before relying on it.
struct stored_run {
  double temperature = 0, humidity = 0;
  std::string start_time, end_time;
  std::vector<stored_value> values;
};

// The run as the SQLite file holds it, doubles as stored.
stored_run read_stored_run(const std::string& db_file, int id) {
  // The test opens the file with SQLite directly, so the expected doubles come from the database
  // itself and not from rounded program output. Read-only mode also makes a missing file an error
  // instead of creating an empty database.
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(db_file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
    throw std::runtime_error("cannot open " + db_file);
  stored_run run;
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db, "SELECT temperature, humidity, start_time, end_time FROM measurement WHERE id = ?", -1, &s,
                     nullptr);
  sqlite3_bind_int(s, 1, id);
  if (sqlite3_step(s) == SQLITE_ROW) {
    run.temperature = sqlite3_column_double(s, 0);
    run.humidity = sqlite3_column_double(s, 1);
    // SQLite owns the returned text and frees it at the latest with sqlite3_finalize(), so it is
    // copied into the strings before that.
    run.start_time = reinterpret_cast<const char*>(sqlite3_column_text(s, 2));
    run.end_time = reinterpret_cast<const char*>(sqlite3_column_text(s, 3));
  }
  sqlite3_finalize(s);
  // The order matters: the test compares the i-th row with the i-th value list of the XML, and SQL
  // promises no order without ORDER BY.
  sqlite3_prepare_v2(db,
                     "SELECT nominal_value, indicated_value, rise_time FROM measurement_item WHERE measurement = ? "
                     "ORDER BY id",
                     -1, &s, nullptr);
  sqlite3_bind_int(s, 1, id);
  while (sqlite3_step(s) == SQLITE_ROW)
    run.values.push_back({sqlite3_column_double(s, 0), sqlite3_column_double(s, 1), sqlite3_column_double(s, 2)});
  sqlite3_finalize(s);
  sqlite3_close(db);
  return run;
}

// XPath to one quantity of the n-th value, counted from 1 over the whole document. The parentheses
// are needed: without them [n] would count anew within each parent. With two series of 15 values,
// n = 16 is the first value of the second series.
std::string value_path(std::size_t n, const std::string& kind) {
  return "(//dcc:list[@refType='wzk_value'])[" + std::to_string(n) + "]/dcc:quantity[@refType='" + kind +
         "']/si:real/si:value";
}

// Formats a value as the PDF's result page prints it, so 10.555 Nm is looked up by its two-decimal
// text. The unit is a parameter because a click out of its time window is marked "Nm*".
std::string two_decimals(double v, const char* unit) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f %s", v, unit);
  return text;
}

// Counts matches that do not overlap; `what` must not be empty, or the loop would not end. It is
// used for the verdict words on the result page.
std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// `tool` and `plan` must agree on type, direction and range, as the simulation is made from one
// and judged against the other. `series` lists the result types in document order.
struct dcc_case {
  const char* name;
  const char* tool;  // add-tool arguments (and, with the same range, simulate's)
  const char* plan;
  const char* simulation;  // further simulate arguments
  const char* timing_repeat;
  int exit_status;
  const char* run_conformity;
  std::vector<std::string> series;
  double permissible;  // percent, the ISO 6789 table's value for the tool
};

const dcc_case cases[] = {
    {"type_I_both_directions_within", "--type IA --direction both --min 10 --max 100 --resolution 0.5",
     "--type IA --direction both --min 10 --max 100", "--deviation 0.01,-0.02", "yes", 0, "pass",
     {"wzk_clockwise", "wzk_counterClockwise"}, 6},
    {"type_II_both_directions_outside", "--type IIA --direction both --min 10 --max 50 --resolution 0.1",
     "--type IIA --direction both --min 10 --max 50", "--deviation 0.01,0.0555", "yes", 1, "fail",
     {"wzk_clockwise", "wzk_counterClockwise"}, 4},
    {"click_outside_its_time_window", "--type IIA --direction cw --min 10 --max 50 --resolution 0.1",
     "--type IIA --direction cw --min 10 --max 50", "--deviation 0.01 --rise-time 1.0,0.3,1.0 --timing-repeat no",
     "no", 1, "conditionalPass", {"wzk_clockwise"}, 4},
};

class dcc_calibration : public cli_fixture, public ::testing::WithParamInterface<dcc_case> {};

}  // namespace

// Compares three forms of one run: the SQLite rows are the reference, the XML must hold the same
// doubles, and the PDF the same values rounded to two decimals. Afterwards the certificate is
// written again with report and compared with the first one.
TEST_P(dcc_calibration, BesideThePdfWithTheStoredValuesAndTheirVerdicts) {
  const dcc_case& c = GetParam();
  make_station({std::string(c.tool) + " --equipment EQ-1 --serial 'S<1>&2' --manufacturer 'Demo \"Söhne\"' --model "
                                      "M5 --attachments 'Knarre <1/2\"> & Verlängerung'"});
  // This has to be in place before calibrate runs, because without the laboratory's identity no
  // DCC would be written beside the PDF.
  scratch->write("wzk_gui.conf", laboratory_conf);
  ASSERT_EQ(wzk_cli(std::string("simulate ") + c.plan + " --procedure iso6789 " + c.simulation + " --out run.sim")
                .status,
            0);
  const program_result r = wzk_cli(std::string("calibrate --tool 1 --operator 1 --procedure iso6789 --timing-repeat ") +
                                   c.timing_repeat + " --temperature 21.3 --humidity 47.5 --sim run.sim --no-open");
  ASSERT_EQ(r.status, c.exit_status) << r.out << r.err;
  std::smatch m;
  // The two lines must follow each other directly and name absolute paths; the captures leave out
  // the extensions so that the base names can be compared.
  ASSERT_TRUE(std::regex_search(r.out, m, std::regex("certificate: (/[^\n]+)\\.pdf\ndcc: (/[^\n]+)\\.xml\n"))) << r.out;
  EXPECT_EQ(m[1], m[2]);  // the same base name
  const std::string pdf = m[1].str() + ".pdf";
  const dcc_xml x(read(m[2].str() + ".xml"));

  // Every stored value, as the SQLite file holds it.
  const stored_run run = read_stored_run(dir + "/kalvimo.db", 1);
  // With no values the loop below would check nothing and the row counts would agree at 0.
  ASSERT_FALSE(run.values.empty());
  // Comparing with a vector of one element demands exactly one such node, and a number that reads
  // back as the very same double, so the XML must not round what the database holds.
  EXPECT_EQ(x.numbers("//dcc:influenceCondition[@refType='basic_temperature']//si:value"),
            std::vector<double>{run.temperature});
  EXPECT_EQ(x.numbers("//dcc:influenceCondition[@refType='basic_humidityRelative']//si:value"),
            std::vector<double>{run.humidity});
  EXPECT_EQ(x.one("//dcc:coreData/dcc:beginPerformanceDate"), run.start_time.substr(0, 10));
  EXPECT_EQ(x.one("//dcc:coreData/dcc:endPerformanceDate"), run.end_time.substr(0, 10));
  EXPECT_EQ(x.all("//dcc:results/dcc:result/@refType"), c.series);
  // These size checks are ASSERTs because the loop below indexes `conformity` with the row number
  // of the database.
  ASSERT_EQ(x.all("//dcc:list[@refType='wzk_value']").size(), run.values.size());
  const std::vector<std::string> conformity =
      x.all("//dcc:list[@refType='wzk_value']/dcc:measurementMetaData/dcc:metaData/dcc:conformity");
  ASSERT_EQ(conformity.size(), run.values.size());
  const std::string page4 = std::regex_replace(test_support::page_text(pdf, 4), std::regex(" +"), " ");
  // "--type IA" does not contain "--type II", so this is true just for the type II tools.
  const bool timed = std::string(c.tool).find("--type II") != std::string::npos;
  // The limit is read from the first value and used for the whole run. at(0) throws when the
  // quantity is missing, which fails the test.
  const double permissible = x.numbers(value_path(1, "wzk_permissibleDeviation")).at(0);
  EXPECT_EQ(permissible, c.permissible);
  char limit[64];
  // %g prints 6 and not 6.000000, as the certificate's first page has it.
  std::snprintf(limit, sizeof limit, "%g %% (gemäß DIN EN ISO 6789)", c.permissible);
  EXPECT_NE(test_support::page_text(pdf, 1).find(limit), std::string::npos) << limit;
  // Counterclockwise values have negative nominal values, so 20 and -20 Nm are different keys and
  // count as two rows, as in the PDF.
  std::map<double, bool> row_fails;  // the PDF judges a row of five values at one nominal value
  for (std::size_t i = 0; i < run.values.size(); ++i) {
    SCOPED_TRACE("value " + std::to_string(i + 1));
    const stored_value& v = run.values[i];
    EXPECT_EQ(x.numbers(value_path(i + 1, "wzk_nominalValue")), std::vector<double>{v.nominal});
    EXPECT_EQ(x.numbers(value_path(i + 1, "wzk_referenceValue")), std::vector<double>{v.indicated});
    // Clicks are timed, peaks of type I tools are not.
    EXPECT_EQ(x.numbers(value_path(i + 1, "wzk_riseTime")),
              timed ? std::vector<double>{v.rise_time} : std::vector<double>{});
    const double deviation = x.numbers(value_path(i + 1, "wzk_relativeDeviation")).at(0);
    // An exact comparison of doubles: the formula is written with the operations in this order
    // because another order could differ in the last bit. For 20 Nm nominal and 19.60 Nm measured
    // it gives about 2.04.
    EXPECT_EQ(deviation, 100 * ((v.nominal - v.indicated) / v.indicated));
    // The PDF shows the same value and deviation, "Nm*" for a click out of its window.
    const bool late = conformity[i] == "conditionalPass";
    EXPECT_NE(page4.find(two_decimals(v.indicated, late ? "Nm*" : "Nm")), std::string::npos)
        << two_decimals(v.indicated, "Nm") << " in\n" << page4;
    char bracketed[64];
    std::snprintf(bracketed, sizeof bracketed, "(%.2f %%)", deviation);
    EXPECT_NE(page4.find(bracketed), std::string::npos) << bracketed;
    // A value is outside when its deviation exceeds the permissible one; a click
    // out of its window alone does not fail it.
    EXPECT_EQ(conformity[i] == "fail", std::fabs(deviation) > permissible) << conformity[i];
    // One failing value fails its row. In the type II case the first 10 Nm click is within the
    // limit with -0.99 %, but the others have -5.26 %, so the row counts as failed.
    row_fails[v.nominal] = row_fails[v.nominal] || conformity[i] == "fail";
  }
  std::size_t failed_rows = 0;
  for (const auto& [nominal, failed] : row_fails) failed_rows += failed;
  // The verdict words are expected once for each nominal value and not once for each measured
  // value.
  EXPECT_EQ(occurrences(page4, "fail"), failed_rows) << page4;
  EXPECT_EQ(occurrences(page4, "pass"), row_fails.size() - failed_rows) << page4;
  // The footnote must be on the page exactly when at least one click is marked late; both sides
  // are truth values.
  EXPECT_EQ(page4.find("*) Die Mindestzeit") != std::string::npos,
            std::count(conformity.begin(), conformity.end(), "conditionalPass") > 0);

  // The run's verdict, as the banner and the PDF's conformity statement say it.
  EXPECT_EQ(x.one("//dcc:statement[@refType='basic_conformity']/dcc:conformity"), c.run_conformity);
  const std::string page5 = test_support::page_text(pdf, 5);
  // A conditionalPass counts as within tolerance here: its deviations are permissible, and the
  // conformity sentence of the PDF has just the two forms.
  const bool outside = std::string(c.run_conformity) == "fail";
  EXPECT_NE(page5.find(outside ? "Messwerte liegen außerhalb" : "Messwerte liegen innerhalb"), std::string::npos);

  // Texts with XML specials come back as they were stored.
  EXPECT_EQ(x.one("//dcc:item//dcc:identification[@refType='wzk_serialNumber']/dcc:value"), "S<1>&2");
  EXPECT_EQ(x.one("//dcc:item/dcc:manufacturer/dcc:name/dcc:content"), "Demo \"Söhne\"");
  EXPECT_EQ(x.one("//dcc:item/dcc:description/dcc:content[@refType='wzk_attachments'][@lang='de']"),
            "Anbauteile: Knarre <1/2\"> & Verlängerung");
  EXPECT_EQ(x.one("//dcc:calibrationLaboratory/dcc:contact/dcc:name/dcc:content"), "Prüflabor <Nord> & Söhne");
  // The configuration has no customer keys, so the laboratory itself stands as the customer.
  EXPECT_EQ(x.one("//dcc:customer/dcc:name/dcc:content"), "Prüflabor <Nord> & Söhne");

  // Written again from the stored run: the same content, and the same
  // certificate by its identifier.
  const program_result again = wzk_cli("report --run 1 --dcc again.xml");
  // report exits with 1 only for values outside the tolerance. The case with the late click
  // therefore gives 0 here, although calibrate ended with 1.
  ASSERT_EQ(again.status, outside ? 1 : 0) << again.err;
  const dcc_xml y(read(dir + "/again.xml"));
  EXPECT_EQ(y.all("//si:value"), x.all("//si:value"));
  EXPECT_EQ(y.all("//dcc:conformity"), x.all("//dcc:conformity"));
  EXPECT_EQ(y.one("//dcc:uniqueIdentifier"), x.one("//dcc:uniqueIdentifier"));
  EXPECT_FALSE(test_support::file_exists(dir + "/run1.pdf"));  // --dcc alone writes no PDF

  // With --out as well, both forms of the certificate.
  const program_result both = wzk_cli("report --run 1 --dcc both.xml --out both.pdf");
  ASSERT_EQ(both.status, outside ? 1 : 0) << both.err;
  // Cuts the output after the line that starts with "dcc:", so later lines do not matter. If that
  // line is missing, npos + 1 wraps to 0, the cut text is empty and the comparison fails.
  EXPECT_EQ(both.out.substr(0, both.out.find('\n', both.out.find("dcc:")) + 1),
            "certificate: both.pdf\ndcc: both.xml\n");
  EXPECT_EQ(dcc_xml(read(dir + "/both.xml")).all("//si:value"), x.all("//si:value"));
  EXPECT_NE(test_support::page_text(dir + "/both.pdf", 1).find("Kalibrierschein"), std::string::npos);
}

// The case names are used unchanged as test names, so they may hold only letters, digits and
// underscores and must be unique.
INSTANTIATE_TEST_SUITE_P(runs, dcc_calibration, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A database written by another program may hold texts XML cannot carry as
// they are: the document stays well-formed and shows such bytes as "?".
TEST_F(cli_fixture, DccOfRecordsWithControlCharactersAndInvalidUtf8IsWellFormed) {
  make_station({"--type IA --direction cw --min 10 --max 100 --resolution 0.5 --equipment EQ-1 --serial S1 "
                "--manufacturer D --model M"});
  scratch->write("wzk_gui.conf", laboratory_conf);
  ASSERT_EQ(wzk_cli("simulate --type IA --direction cw --min 10 --max 100 --out run.sim").status, 0);
  ASSERT_EQ(wzk_cli("calibrate --tool 1 --operator 1 --procedure iso6789 --temperature 21 --humidity 45 --sim run.sim "
                    "--no-open")
                .status,
            0);
  // The bytes are written with SQL because the cast from a blob to TEXT stores them unchecked, as
  // another program might have left them.
  sql("UPDATE test_object SET attachments = CAST(X'413C01263EFF42' AS TEXT), model = CAST(X'4D1B5B316D' AS TEXT);");
  sql("UPDATE test_person SET name = CAST(X'45726B61C328' AS TEXT);");
  const program_result r = wzk_cli("report --run 1 --dcc odd.xml");
  ASSERT_EQ(r.status, 0) << r.err;
  // Replaced bytes are no error: the exit status stays 0, but a message names the field and the
  // run, so the operator learns that the document differs from the record.
  EXPECT_NE(r.err.find("the tool's attachments of run 1 holds bytes that are no UTF-8 or control characters"),
            std::string::npos)
      << r.err;
  const dcc_xml x(read(dir + "/odd.xml"));
  // Only the bytes XML cannot carry become "?"; the specials <, & and > beside them come back
  // unchanged.
  EXPECT_EQ(x.one("//dcc:item/dcc:description/dcc:content[@refType='wzk_attachments'][@lang='en']"),
            "Attachments: A<?&>?B");
  EXPECT_EQ(x.one("//dcc:item/dcc:model"), "M?[1m");
  EXPECT_EQ(x.one("//dcc:respPerson[1]/dcc:person/dcc:name/dcc:content"), "Erka?(");
}

// Without the laboratory's identity the run and its PDF are stored and a note
// names the keys; report --dcc refuses. An existing file is never replaced.
TEST_F(cli_fixture, DccIsRefusedWithoutLaboratoryAndNeverReplacesAFile) {
  make_station({"--type IA --direction cw --min 10 --max 100 --resolution 0.5 --equipment EQ-1 --serial S1 "
                "--manufacturer D --model M"});
  ASSERT_EQ(wzk_cli("simulate --type IA --direction cw --min 10 --max 100 --out run.sim").status, 0);
  const program_result r = wzk_cli(
      "calibrate --tool 1 --operator 1 --procedure iso6789 --temperature 21 --humidity 45 --sim run.sim --no-open");
  // A missing laboratory identity must not cost the operator the measurement: calibrate still
  // succeeds and leaves the note on standard error.
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(sql("SELECT count(*) FROM measurement;"), "1\n");
  EXPECT_NE(r.out.find("certificate: "), std::string::npos);
  EXPECT_EQ(r.out.find("dcc: "), std::string::npos);
  EXPECT_NE(r.err.find("note: no Digital Calibration Certificate (DCC) is written: the calibration laboratory's "
                       "identity is incomplete; set laboratory_name, laboratory_email, laboratory_city, "
                       "laboratory_country in the station's wzk_gui.conf"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(sh("ls *.pdf | wc -l").out, "1\n");
  EXPECT_EQ(sh("ls *.xml 2>/dev/null | wc -l").out, "0\n");

  // `conf` is the whole wzk_gui.conf of the case, or null for a station without the file.
  // `message` is a part of the expected error text. A customer_name alone is refused too: once a
  // customer is given, its other keys are needed.
  struct refusal {
    const char* conf;
    const char* arguments;
    const char* message;
  } refusals[] = {
      {nullptr, "report --run 1 --dcc a.xml", "set laboratory_name, laboratory_email, laboratory_city, "
                                              "laboratory_country in the station's wzk_gui.conf (wzk_gui.conf: No "
                                              "such file or directory)"},
      {"laboratory_name = \"L\"\nlaboratory_email = \"l@l\"\nlaboratory_city = \"C\"\nlaboratory_country = \"DEU\"\n",
       "report --run 1 --dcc a.xml", "laboratory_country must be two letters of ISO 3166-1 (for example DE), not 'DEU'"},
      {"laboratory_name = \"L\"\nlaboratory_email = \"l@l\"\nlaboratory_city = \"C\"\nlaboratory_country = \"DE\"\n"
       "customer_name = \"K\"\n",
       "report --run 1 --dcc a.xml", "set customer_email, customer_city, customer_country in"},
      {"laboratory_name = \"L\"\nlaboratory_mail = \"l@l\"\n", "report --run 1 --dcc a.xml",
       "(wzk_gui.conf:2: no such option 'laboratory_mail')"},
      {laboratory_conf, "report --run 1 --dcc taken.xml", "the DCC is not written: taken.xml exists"},
      {laboratory_conf, "report --run 1 --dcc", "--dcc"},
      {laboratory_conf, "report --run 2 --dcc a.xml", "run 2 in kalvimo.db: No measurement with given id"},
  };
  // The content is compared after each refusal, so overwriting or truncating the file would be
  // noticed even if the command reports an error.
  scratch->write("taken.xml", "keep me");
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.arguments);
    // Removes the configuration of the previous case, so that a null `conf` really means no file.
    std::remove((dir + "/wzk_gui.conf").c_str());
    if (c.conf) scratch->write("wzk_gui.conf", c.conf);
    const program_result o = wzk_cli(c.arguments);
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    // A refusal must leave no output behind, since a leftover a.xml would also make the next case
    // fail for the wrong reason.
    EXPECT_FALSE(test_support::file_exists(dir + "/a.xml"));
    EXPECT_EQ(read(dir + "/taken.xml"), "keep me");
  }
  // No file with "part" in its name may remain in the station's directory. grep -c prints 0 but
  // exits with 1 when nothing matches, so only the output is compared.
  EXPECT_EQ(sh("ls | grep -c part").out, "0\n");
}
