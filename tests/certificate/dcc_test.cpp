// The Digital Calibration Certificate of a run, read back with libxml2's
// XPath: every value and verdict against the run and its judgement, the
// parties from the configuration, texts that XML cannot take as they are,
// the refusals, and files that are never replaced.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <functional>
#include <optional>
#include <regex>

#include "database_file.h"
#include "dcc.h"
#include "dcc_xml.h"
#include "judgement.h"
#include "pg_test_server.h"
#include "quiet_stdout.h"
#include "result_tables.h"
#include "sample_runs.h"
#include "scratch_dir.h"
#include "wzk_build_info.h"

using namespace test_support;

namespace {

// The customer stays empty, which makes the laboratory its own customer in the document. The
// country is in lower case and the name holds an ampersand, so the tests that read them back also
// cover the change to "DE" and the escaping.
dcc_parties laboratory_only() {
  dcc_parties p;
  p.laboratory = {"Vantrel GmbH & Co. KG", "kalibrierung@example.com", "Berlin", "de"};
  return p;
}

// The n-th value's quantity (1-based, in document order) of the given kind.
std::string value_path(std::size_t n, const std::string& kind) {
  // The parentheses make [n] count over the whole document; without them XPath would count anew
  // within each parent, and a value of the second series could not be addressed by its running
  // number. Value 6 here is measurement_items[5].
  return "(//dcc:list[@refType='wzk_value'])[" + std::to_string(n) + "]/dcc:quantity[@refType='" + kind +
         "']/si:real/si:value";
}

// Throws unless exactly one number is selected, so a missing or doubled element fails the test
// with its path instead of being compared by chance.
double number_at(const dcc_xml& x, const std::string& xpath) {
  const std::vector<double> v = x.numbers(xpath);
  if (v.size() != 1) throw std::runtime_error(xpath + " selects " + std::to_string(v.size()) + " numbers");
  return v[0];
}

// A sample run with the verdicts expected of it. These are written out by hand, so the conformity
// checks do not depend on judge_ISO6789(), unlike the deviations, which are compared with its
// result.
struct run_case {
  const char* name;
  void (*fill)(measurement&);
  std::vector<std::string> series;      // refType of each result, in order
  std::vector<std::string> conformity;  // of each value, in order
  std::string run_conformity;
};

// n is the total length, not the number of the remaining values: conformities("fail", 1, "pass",
// 30) gives one "fail" followed by 29 "pass".
std::vector<std::string> conformities(const char* first, std::size_t n_first, const char* rest, std::size_t n) {
  std::vector<std::string> v(n_first, first);
  v.resize(n, rest);
  return v;
}

std::vector<std::string> type_two_conformities() {
  // Fifteen values pass at first; index 2 is then the third one.
  std::vector<std::string> v(15, "pass");
  v[2] = "conditionalPass";  // the third click rose in 0.3 s
  return v;
}

const run_case run_cases[] = {
    {"type_I_both_directions_one_value_outside", fill_type_one_both_directions,
     {"wzk_clockwise", "wzk_counterClockwise"}, conformities("fail", 1, "pass", 30), "fail"},
    {"type_II_click_too_fast", fill_type_two_clockwise, {"wzk_clockwise"}, type_two_conformities(),
     "conditionalPass"},
};

class dcc_values : public ::testing::TestWithParam<run_case> {};

}  // namespace

// Writes the document of a sample run and compares it with the run and with a judgement made here
// from the same run. Counts and verdicts come first, then the numbers of each value, series by
// series.
TEST_P(dcc_values, EveryValueAndVerdictIsTheRunsAndItsJudgements) {
  const run_case& c = GetParam();
  measurement m;
  c.fill(m);
  const dcc_xml x(dcc_document(m, laboratory_only(), "id-1"));
  const run_judgement judged = judge_ISO6789(m);

  EXPECT_EQ(x.all("//dcc:results/dcc:result/@refType"), c.series);
  const std::size_t n = m.measurement_items.size();
  ASSERT_EQ(x.all("//dcc:list[@refType='wzk_value']").size(), n);
  EXPECT_EQ(x.all("//dcc:list[@refType='wzk_value']/dcc:measurementMetaData/dcc:metaData/dcc:conformity"),
            c.conformity);
  EXPECT_EQ(x.one("//dcc:statement[@refType='basic_conformity']/dcc:conformity"), c.run_conformity);

  const double tolerance = m.to.get_accuracy();
  const double w = m.total_uncertainty();
  // k is the 1-based place in the document and runs on across the series, i is the index into the
  // run's items, and i - s.first the place within the series. s.last is inclusive. For a series
  // starting at item 15 with no gap before it, that item is s.values[0] and value 16 of the
  // document.
  std::size_t k = 1;
  for (const series_judgement& s : judged.series)
    for (unsigned i = s.first; i <= s.last; ++i, ++k) {
      SCOPED_TRACE("value " + std::to_string(k));
      const measurement_item& item = *m.measurement_items[i];
      const value_judgement& v = s.values[i - s.first];
      // Exactly the doubles of the run: the text reads back bit for bit.
      EXPECT_EQ(number_at(x, value_path(k, "wzk_nominalValue")), item.nominal_value);
      EXPECT_EQ(number_at(x, value_path(k, "wzk_referenceValue")), item.indicated_value);
      // The judgement holds fractions and the document percentages, so a tolerance of 0.04 appears
      // as 4. The comparison is exact, so the product has to be formed as in the document; another
      // order of operations could differ in the last bit.
      EXPECT_EQ(number_at(x, value_path(k, "wzk_relativeDeviation")), 100 * v.deviation);
      EXPECT_EQ(number_at(x, value_path(k, "wzk_permissibleDeviation")), 100 * tolerance);
      // w is relative to the nominal value. fabs keeps the uncertainty positive when the nominal
      // value is negative.
      EXPECT_EQ(number_at(x, value_path(k, "wzk_standardUncertainty")), std::fabs(w * item.nominal_value));
      const std::vector<double> rise = x.numbers(value_path(k, "wzk_riseTime"));
      if (m.to.is_type(2)) {
        ASSERT_EQ(rise.size(), 1u);
        EXPECT_EQ(rise[0], item.rise_time);
      } else {
        EXPECT_TRUE(rise.empty());  // peaks of type I tools are not timed
      }
      EXPECT_EQ(x.one("(//dcc:list[@refType='wzk_value'])[" + std::to_string(k) +
                      "]/dcc:quantity[@refType='wzk_referenceValue']/si:real/si:dateTime"),
                "2024-05-02T10:00:00");
    }
  // The doubled backslashes stand for single ones in the document. From si:unit, ../.. climbs over
  // si:real to the quantity that bears the refType; the vector's length also demands one unit per
  // value.
  EXPECT_EQ(x.all("//si:unit[../../@refType='wzk_referenceValue']"), std::vector<std::string>(n, "\\newton\\metre"));
}

// The case name becomes part of the test's name, which GoogleTest does not accept with spaces; new
// entries in run_cases need names of letters, digits and underscores, each used once.
INSTANTIATE_TEST_SUITE_P(runs, dcc_values, ::testing::ValuesIn(run_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Here a customer is set, so laboratory and customer must come out as two different parties. The
// identifier is passed in and has to appear unchanged.
TEST(dcc, AdministrativeDataNameTheRunItsToolPartiesAndConditions) {
  measurement m;
  fill_type_one_both_directions(m);
  dcc_parties parties = laboratory_only();
  parties.customer = {"Kunde AG", "qs@kunde.example", "Köln", "DE"};
  const dcc_xml x(dcc_document(m, parties, "6f1c9a52-0000-4000-8000-000000000001"));

  const std::pair<const char*, std::string> texts[] = {
      {"/dcc:digitalCalibrationCertificate/@schemaVersion", "3.1.2"},
      {"//dcc:dccSoftware/dcc:software/dcc:name/dcc:content", "wzk-station"},
      {"//dcc:dccSoftware/dcc:software/dcc:release", WZK_VERSION},
      {"//dcc:coreData/dcc:countryCodeISO3166_1", "DE"},
      {"//dcc:coreData/dcc:mandatoryLangCodeISO639_1", "de"},
      {"//dcc:coreData/dcc:uniqueIdentifier", "6f1c9a52-0000-4000-8000-000000000001"},
      {"//dcc:coreData//dcc:identification[@refType='wzk_runId']/dcc:value", "7"},
      {"//dcc:coreData/dcc:beginPerformanceDate", "2024-05-02"},
      {"//dcc:coreData/dcc:endPerformanceDate", "2024-05-02"},
      {"//dcc:coreData/dcc:performanceLocation", "laboratory"},
      {"//dcc:item/dcc:equipmentClass/dcc:classID", "IB"},
      {"//dcc:item/dcc:manufacturer/dcc:name/dcc:content", "Hazet"},
      {"//dcc:item/dcc:model", "Tork IB"},
      {"//dcc:item//dcc:identification[@refType='wzk_equipmentNumber']/dcc:value", "PM-17"},
      {"//dcc:item//dcc:identification[@refType='wzk_serialNumber']/dcc:value", "SN-IB"},
      {"//dcc:calibrationLaboratory/dcc:contact/dcc:name/dcc:content", "Vantrel GmbH & Co. KG"},
      {"//dcc:calibrationLaboratory/dcc:contact/dcc:eMail", "kalibrierung@example.com"},
      {"//dcc:calibrationLaboratory/dcc:contact/dcc:location/dcc:city", "Berlin"},
      {"//dcc:calibrationLaboratory/dcc:contact/dcc:location/dcc:countryCode", "DE"},
      {"//dcc:customer/dcc:name/dcc:content", "Kunde AG"},
      {"//dcc:customer/dcc:location/dcc:city", "Köln"},
      {"//dcc:usedMethod/dcc:norm", "DIN EN ISO 6789:2003-10"},
      {"//dcc:measuringEquipment//dcc:identification[@refType='wzk_serialNumber']/dcc:value", "WZK-0815"},
      {"//dcc:measuringEquipment//dcc:identification[@refType='wzk_calibrationNumber']/dcc:value", "K-4711"},
  };
  // one() is used for texts that occur once, so the paths are specific enough to tell the
  // laboratory from the customer and the tool from the measuring equipment, which share element
  // names.
  for (const auto& [xpath, expected] : texts) EXPECT_EQ(x.one(xpath), expected) << xpath;
  // Whole lists are compared here and below, so an additional, missing or reordered entry fails as
  // well as a wrong text.
  EXPECT_EQ(x.all("//dcc:coreData/dcc:usedLangCodeISO639_1"), (std::vector<std::string>{"de", "en"}));
  EXPECT_EQ(x.all("//dcc:item/dcc:description/dcc:content[@lang='en']"),
            (std::vector<std::string>{"Type: I class B", "Direction of rotation: clockwise and counter-clockwise",
                                      "Lever length: 0.35 m", "Min. torque: 10 Nm", "Max. torque: 50 Nm",
                                      "Resolution: 0.5 Nm",
                                      "Maximum deviation: 4 % (according to DIN EN ISO 6789)",
                                      "Attachments: Knarre 1/2\""}));

  EXPECT_EQ(x.all("//dcc:respPerson/dcc:person/dcc:name/dcc:content"),
            (std::vector<std::string>{"Erika Mustermann", "Max Meier"}));

  EXPECT_EQ(number_at(x, "//dcc:influenceCondition[@refType='basic_temperature']//si:value"), 21.4);
  EXPECT_EQ(number_at(x, "//dcc:influenceCondition[@refType='basic_humidityRelative']//si:value"), 45);
  // Written as a product and not as 0.36, because the comparison is exact and the rounded product
  // may differ from that literal in its last bit.
  EXPECT_EQ(number_at(x, "//dcc:measuringEquipmentQuantity[@refType='wzk_uncertainty']//si:value"), 0.0036 * 100);
  // The uncertainty statement words the interval as the PDF does.
  EXPECT_NE(x.one("//dcc:statement[@refType='wzk_uncertainty']/dcc:declaration/dcc:content[@lang='en']")
                .find("The interval 0.60 % of maximum"),
            std::string::npos);
}

// The conformity statement is followed by the decision rule it rests on,
// worded as on the PDF's last page, for either procedure and verdict.
TEST(dcc, DecisionRuleIsStatedBesideTheConformity) {
  // Both sample runs are used because they differ in procedure and verdict: one fails, the other
  // passes conditionally. The rule must be the same for both.
  for (void (*fill)(measurement&) : {fill_type_one_both_directions, fill_type_two_clockwise}) {
    measurement m;
    fill(m);
    SCOPED_TRACE(m.norm);
    const dcc_xml x(dcc_document(m, laboratory_only(), "id"));
    // The order counts: the decision rule has to stand directly after the conformity it explains.
    EXPECT_EQ(x.all("//dcc:statements/dcc:statement/@refType"),
              (std::vector<std::string>{"basic_conformity", "wzk_decisionRule", "wzk_uncertainty", "wzk_language"}));
    const std::string rule = "//dcc:statement[@refType='wzk_decisionRule']";
    EXPECT_EQ(x.one(rule + "/dcc:reference"), "ILAC-G8:09/2019");
    // Compared with the shared constants, so a change of wording there is followed here; the test
    // checks that the document uses them, not what they say.
    EXPECT_EQ(x.one(rule + "/dcc:declaration/dcc:content[@lang='de']"), certificate::decision_rule_german);
    EXPECT_EQ(x.one(rule + "/dcc:declaration/dcc:content[@lang='en']"), certificate::decision_rule_english);
  }
}

// With no customer configured the laboratory's name, e-mail and country fill the customer element,
// the country again in upper case.
TEST(dcc, InHouseStationIsItsOwnCustomer) {
  measurement m;
  fill_type_two_clockwise(m);
  const dcc_xml x(dcc_document(m, laboratory_only(), "id"));
  EXPECT_EQ(x.one("//dcc:customer/dcc:name/dcc:content"), "Vantrel GmbH & Co. KG");
  EXPECT_EQ(x.one("//dcc:customer/dcc:eMail"), "kalibrierung@example.com");
  EXPECT_EQ(x.one("//dcc:customer/dcc:location/dcc:countryCode"), "DE");
  // The procedure with repeats has its own title and no method text.
  EXPECT_EQ(x.one("//dcc:measurementResult/dcc:name/dcc:content[@lang='de']"), "Kalibrierschein");
  // all() returns an empty list when nothing matches, which makes it the way to check for absence.
  EXPECT_TRUE(x.all("//dcc:usedMethod/dcc:description").empty());
  // A click out of its window brings the footnote into the conformity statement.
  EXPECT_NE(x.one("//dcc:statement[@refType='basic_conformity']/dcc:declaration/dcc:content[@lang='en'][2]")
                .find("minimal rise time"),
            std::string::npos);
}

// A tool without scale and without fixed trigger is judged against the mean
// of its series: Xa is that mean, and the set value stands beside it.
TEST(dcc, ToolJudgedAgainstTheMeanShowsMeanAndSetValue) {
  measurement m;
  fill_type_two_clockwise(m);
  // The sample run serves as a frame: norm and tool are replaced, and the old items are cleared
  // before the new ones are added, so that the series consists of exactly the items 0 to 9.
  m.norm = "ISO6789";
  m.to = tool("II", "C", 1, 30, 60);
  m.clear_measurement_items();
  // The readings sum to 299.8, which gives a mean of 29.98. The last one is 1.92 away from it, and
  // 1.92 / 31.9 is 6.02 %, as the deviation is taken relative to the reading. Against the set
  // value 30 it would be 1.9 / 31.9, or 5.96 %, so the choice of reference shows in the figures.
  const double readings[10] = {30.3, 29.7, 29.7, 29.7, 29.7, 29.7, 29.7, 29.7, 29.7, 31.9};
  for (double r : readings) m.add_measurement_item("2024-05-03 08:01:00", 30, r, 1.0);
  const dcc_xml x(dcc_document(m, laboratory_only(), "id"));
  const series_judgement judged = judge_ISO6789_series(m, 0, 9);
  for (std::size_t k = 1; k <= 10; ++k) {
    // The reference is the mean of the series and so the same for the ten values; the next line
    // checks that the set value 30 is still given separately.
    EXPECT_EQ(number_at(x, value_path(k, "wzk_nominalValue")), judged.values[k - 1].reference);
    EXPECT_EQ(number_at(x, value_path(k, "wzk_setValue")), 30);
    EXPECT_EQ(number_at(x, value_path(k, "wzk_relativeDeviation")), 100 * judged.values[k - 1].deviation);
  }
  // Guards the loop above, which would also hold if judgement and document both took the set value
  // as reference.
  EXPECT_NE(judged.values[0].reference, 30);  // the mean, not the set value
  EXPECT_EQ(x.all("//dcc:list[@refType='wzk_value']//dcc:conformity").back(), "fail");  // 31.9 Nm lies 6.02 % off the mean
  // Without a scale the tool has no resolution line.
  EXPECT_TRUE(x.all("//dcc:item/dcc:description/dcc:content[@refType='wzk_resolution']").empty());
}

// Texts from the records reach the document as valid XML: specials escaped
// and read back as they were, control characters and bytes that are no
// UTF-8 as "?".
TEST(dcc, RecordTextsAreWrittenAsValidXml) {
  // The literals are split after hex escapes because an escape takes in as many hex digits as
  // follow: in "\x01B" the B would belong to the number. The NUL case passes its length, 8, since
  // a plain C string would end after "vor".
  struct text_case {
    const char* name;
    std::string stored;
    std::string read_back;
  } cases[] = {
      {"XML specials", "<b>&amp; \"Zoll\" 'x' ]]> &#0;", "<b>&amp; \"Zoll\" 'x' ]]> &#0;"},
      {"control characters", "A\x01" "B\x1f" "C\x7f" "D\tE", "A?B?C\x7f" "D\tE"},
      {"NUL byte", std::string("vor\0nach", 8), "vor?nach"},
      {"invalid UTF-8", "M\xfc" "ller \xc3\xbc \xed\xa0\x80", "M?ller \xc3\xbc ???"},
      {"non-characters", "x\xef\xbf\xbe" "y\xef\xbf\xbf", "x?y?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    measurement m;
    fill_type_one_both_directions(m);
    // The same text goes into four fields that end up in different elements, so a field written
    // without the conversion shows up in its own check below.
    m.to.attachments = c.stored;
    m.to.model = c.stored;
    m.tp.name = c.stored;
    m.tt.calibration_number = c.stored;
    std::string text;
    {
      quiet_stdout quiet;
      text = dcc_document(m, laboratory_only(), "id");
    }
    // A pointer, so that the object can be created inside the assertion and still be used after
    // it. A text that cannot be parsed then ends the test here, with the case named by the trace.
    std::unique_ptr<dcc_xml> x;
    ASSERT_NO_THROW(x = std::make_unique<dcc_xml>(text));
    EXPECT_EQ(x->one("//dcc:item/dcc:model"), c.read_back);
    EXPECT_EQ(x->one("//dcc:respPerson[1]/dcc:person/dcc:name/dcc:content"), c.read_back);
    EXPECT_EQ(x->one("//dcc:identification[@refType='wzk_calibrationNumber']/dcc:value"), c.read_back);
    EXPECT_EQ(x->one("//dcc:item/dcc:description/dcc:content[@refType='wzk_attachments'][@lang='en']"),
              "Attachments: " + c.read_back);
  }
}

// Each case starts from a run and parties that are accepted elsewhere in these tests and spoils
// one thing, so the message can be tied to that change.
TEST(dcc, RefusesWithoutAnIdentityOrReadableValues) {
  struct refusal {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture; they work on the run
    // and parties handed to them.
    void (*change)(measurement&, dcc_parties&);
    // Missing settings are named together in one message, and a blank e-mail counts as missing. A
    // partly filled customer is refused, although an entirely empty one is accepted. Messages
    // count values from 1: an indicated value of 0 at index 3 makes the division for the deviation
    // of value 4 impossible.
    std::string message;  // a part of the error
  } cases[] = {
      {"no laboratory", [](measurement&, dcc_parties& p) { p.laboratory = {}; },
       "set laboratory_name, laboratory_email, laboratory_city, laboratory_country in the station's wzk_gui.conf"},
      {"laboratory without e-mail", [](measurement&, dcc_parties& p) { p.laboratory.email = " "; },
       "set laboratory_email in"},
      {"customer without city", [](measurement&, dcc_parties& p) { p.customer = {"K", "k@k", "", "DE"}; },
       "set customer_city in"},
      {"country no code", [](measurement&, dcc_parties& p) { p.laboratory.country = "Deutschland"; },
       "laboratory_country must be two letters of ISO 3166-1 (for example DE), not 'Deutschland'"},
      {"indicated value 0", [](measurement& m, dcc_parties&) { m.measurement_items[3]->indicated_value = 0; },
       "run 7 gets no DCC: the deviation of value 4 is not a finite number"},
      {"temperature NaN", [](measurement& m, dcc_parties&) { m.temperature = std::nan(""); },
       "run 7 gets no DCC: the run's temperature is not a finite number"},
      {"start time no date", [](measurement& m, dcc_parties&) { m.start_time = "gestern"; },
       "run 7 gets no DCC: its start time 'gestern' is no date YYYY-MM-DD"},
      {"quick check", [](measurement& m, dcc_parties&) { m.norm = "quick-check"; },
       "run 7 is a \"quick-check\" run; only ISO 6789 runs have a certificate"},
      {"incomplete", [](measurement& m, dcc_parties&) { m.measurement_items.pop_back(); }, "run 7 is incomplete"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    measurement m;
    fill_type_one_both_directions(m);
    dcc_parties p = laboratory_only();
    c.change(m, p);
    // Caught by hand because the text of the error matters, not just its type. ADD_FAILURE records
    // the missing refusal when dcc_document() returns normally.
    try {
      dcc_document(m, p, "id");
      ADD_FAILURE() << "no refusal";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

// The last argument of write_ISO6789_dcc() decides what happens when the name is taken: false
// refuses, true moves on to a numbered name. In both cases the existing file keeps its content,
// and the return value is the path really written.
TEST(dcc, FileIsCreatedWholeAndNeverReplacesOne) {
  scratch_dir dir("wzk_dcc");
  measurement m;
  fill_type_two_clockwise(m);
  const std::string target = dir.write("run.xml", "a file of someone else");

  EXPECT_THROW(write_ISO6789_dcc(m, laboratory_only(), target, false), dcc_refused);
  EXPECT_EQ(dir.read("run.xml"), "a file of someone else");
  // The refusal must not leave the temporary .part file beside the target either.
  EXPECT_FALSE(file_exists(target + ".part"));

  // Beside a certificate the name is numbered, as the PDF's is.
  EXPECT_EQ(write_ISO6789_dcc(m, laboratory_only(), target, true), dir.file("run_2.xml"));
  EXPECT_EQ(dir.read("run.xml"), "a file of someone else");
  const dcc_xml x(dir.read("run_2.xml"));
  EXPECT_EQ(x.one("//dcc:statement[@refType='basic_conformity']/dcc:conformity"), "conditionalPass");

  // The error has to name the file that was asked for, not the temporary one, so that the user
  // recognises it.
  try {
    write_ISO6789_dcc(m, laboratory_only(), dir.file("no-dir/run.xml"), false);
    ADD_FAILURE() << "written into a missing folder";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("cannot create " + dir.file("no-dir/run.xml")), std::string::npos)
        << e.what();
  }
  // A refused document leaves nothing behind.
  EXPECT_THROW(write_ISO6789_dcc(m, dcc_parties{}, dir.file("refused.xml"), false), dcc_refused);
  // The refusal of empty parties must come without a trace under the final or the temporary name.
  EXPECT_FALSE(file_exists(dir.file("refused.xml")));
  EXPECT_FALSE(file_exists(dir.file("refused.xml.part")));
}

// The identifier is derived, not drawn: one run of one laboratory has one,
// whenever it is printed; another laboratory, another run or another start
// (run 1 of another station's database) has another.
TEST(dcc, IdentifierIsTheSameForEveryPrintOfOneRunsCertificate) {
  // The pattern fixes the two marks of a name-based UUID: the version digit 5 at the start of the
  // third group, and the variant, one of 8, 9, a or b, at the start of the fourth.
  const std::regex uuid5("[0-9a-f]{8}-[0-9a-f]{4}-5[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  const dcc_contact lab = laboratory_only().laboratory;
  const std::string id = certificate_identifier(lab, 7, "2024-05-02 09:58:12");
  EXPECT_TRUE(std::regex_match(id, uuid5)) << id;
  EXPECT_EQ(certificate_identifier(lab, 7, "2024-05-02 09:58:12"), id);
  dcc_contact same_lab_other_mail = lab;
  // The e-mail does not enter the identifier, and the case of the country code makes no
  // difference, so correcting the configuration does not give an old run a new identity.
  same_lab_other_mail.email = "neu@example.com";
  same_lab_other_mail.country = "DE";  // configured as "de" before
  EXPECT_EQ(certificate_identifier(same_lab_other_mail, 7, "2024-05-02 09:58:12"), id);

  // Returns a changed copy and leaves lab as it is, so each entry below differs from the original
  // in its own change alone.
  const auto with = [&](const std::function<void(dcc_contact&)>& change) {
    dcc_contact c = lab;
    change(c);
    return c;
  };
  // Each entry varies one input, the start time by a single second. They are compared with the
  // original identifier, not with one another.
  const std::vector<std::pair<const char*, std::string>> others = {
      {"another laboratory", certificate_identifier(with([](dcc_contact& c) { c.name = "Prüflabor Nord"; }), 7,
                                                    "2024-05-02 09:58:12")},
      {"another city", certificate_identifier(with([](dcc_contact& c) { c.city = "Köln"; }), 7, "2024-05-02 09:58:12")},
      {"another country", certificate_identifier(with([](dcc_contact& c) { c.country = "AT"; }), 7,
                                                 "2024-05-02 09:58:12")},
      {"another run", certificate_identifier(lab, 8, "2024-05-02 09:58:12")},
      {"another start", certificate_identifier(lab, 7, "2024-05-02 09:58:13")},
      // Parts that run into each other make no same name.
      {"parts shifted", certificate_identifier(with([&](dcc_contact& c) {
                                                 // Name and city joined without a separator would
                                                 // give the same characters as the original
                                                 // laboratory. The identifiers must still differ, so
                                                 // the parts have to be kept apart before they are
                                                 // hashed.
                                                 c.name = lab.name + lab.city;
                                                 c.city = "";
                                               }),
                                               7, "2024-05-02 09:58:12")},
  };
  for (const auto& [what, other] : others) {
    EXPECT_TRUE(std::regex_match(other, uuid5)) << what;
    EXPECT_NE(other, id) << what;
  }

  // The document carries it; written twice, both files name the same certificate.
  scratch_dir dir("wzk_dcc_id");
  measurement m;
  fill_type_one_both_directions(m);
  // No identifier is passed here, unlike with dcc_document(): write_ISO6789_dcc() has to derive it
  // from the laboratory, the run's id and its start time.
  const dcc_xml first(read_file(write_ISO6789_dcc(m, laboratory_only(), dir.file("a.xml"), false)));
  const dcc_xml second(read_file(write_ISO6789_dcc(m, laboratory_only(), dir.file("b.xml"), false)));
  EXPECT_EQ(first.one("//dcc:uniqueIdentifier"), certificate_identifier(lab, m.id, m.start_time));
  EXPECT_EQ(second.one("//dcc:uniqueIdentifier"), first.one("//dcc:uniqueIdentifier"));
}

TEST(dcc, FileBesideTheCertificateHasItsBaseName) {
  // A ".pdf" at the end of the name is exchanged for ".xml". One inside a folder name stays, and a
  // name without the ending gets ".xml" appended.
  EXPECT_EQ(dcc_file_name_beside("2024_05_02_SN_ISO6789.pdf"), "2024_05_02_SN_ISO6789.xml");
  EXPECT_EQ(dcc_file_name_beside("dir.pdf/run"), "dir.pdf/run.xml");
}

// The run as stored in a real SQLite file, and on a real PostgreSQL server,
// is the run the document holds.
class dcc_stored : public ::testing::TestWithParam<db_backend> {};

TEST_P(dcc_stored, RunIsReadBackFromTheDatabase) {
  scratch_dir dir("wzk_dcc_db");
  // Declared before db and therefore destroyed after it, so the connection is closed before the
  // test database goes. It stays empty for SQLite, where a file in the scratch directory is used.
  std::optional<pg_test_database> server_db;
  if (GetParam() == db_backend::postgresql) server_db.emplace();
  station_database db(open_station_database(server_db ? server_db->setting() : dir.file("kalvimo.db")));
  // Makes sure the setting led to the backend under test; otherwise both cases could run on the
  // same one unnoticed.
  ASSERT_EQ(db->dialect().backend(), GetParam());
  measurement m;
  fill_type_one_both_directions(m);
  // Seventeen significant digits, as many as a double may need to survive a trip through text. A
  // column or a conversion that keeps fewer would change the value and fail the exact comparison
  // with value 6 below.
  m.measurement_items[5]->indicated_value = 12.345678901234567;
  {
    quiet_stdout quiet;
    m.tp.save(db.get());
    m.to.save(db.get());
    m.tt.save(db.get());
    m.save(db.get());
  }
  std::string file;
  {
    quiet_stdout quiet;  // the records' load diagnostics
    // Gets the id and not the run in memory, so what it writes has been loaded from the database.
    // It returns the path of the file.
    file = create_ISO6789_dcc(db.get(), m.id, laboratory_only(), dir.file("stored.xml"), false);
  }
  const dcc_xml x(read_file(file));
  EXPECT_EQ(number_at(x, value_path(6, "wzk_referenceValue")), 12.345678901234567);
  // Compared with the id the run has after saving, not with a fixed number, because the database
  // may assign it.
  EXPECT_EQ(x.one("//dcc:coreData//dcc:identification[@refType='wzk_runId']/dcc:value"), std::to_string(m.id));
  EXPECT_EQ(x.one("//dcc:statement[@refType='basic_conformity']/dcc:conformity"), "fail");
}

INSTANTIATE_TEST_SUITE_P(backends, dcc_stored, ::testing::Values(db_backend::sqlite, db_backend::postgresql),
                         [](const ::testing::TestParamInfo<db_backend>& info) {
                           return std::string(info.param == db_backend::sqlite ? "sqlite" : "postgresql");
                         });
