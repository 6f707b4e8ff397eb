// The record sections: which entries a tool shows, their values and order,
// and the top each section hands back.
#include <cairo-pdf.h>
#include <gtest/gtest.h>

#include <functional>

#include "cairo_print_devices.h"
#include "fixtures.h"
#include "test_names.h"
#include "layout.h"
#include "record_sections.h"

using namespace certificate;
using fixtures::contains_in_order;

namespace {

// Draws one section on a one-page PDF at font size 0.4 from top 6 and returns
// the page's text; the section's returned top goes to *next_top.
std::string section_text(const std::function<double(cairo_t*)>& draw, double* next_top = nullptr) {
  // Declared before the page, so that leaving the function, also by an exception out of draw,
  // finishes the PDF before the directory object is destroyed.
  fixtures::temp_dir dir;
  const std::string pdf = dir.file("section.pdf");
  {
    // The inner block ends the page's lifetime before page_text reads the file. A PDF surface is
    // only complete once it is destroyed, so reading inside the block could find an unfinished
    // file.
    fixtures::pdf_page page(pdf);
    const double top = draw(page.cr);
    if (next_top) *next_top = top;
    // Cairo keeps the first error on the context and ignores later drawing, so this one check
    // after draw covers all of its calls.
    EXPECT_EQ(cairo_status(page.cr), CAIRO_STATUS_SUCCESS);
  }
  // Columns come out of the text extraction padded with blanks. Squeezing them lets the tests
  // write label and value with a single blank between, as in "Hersteller Hazet"; newlines stay.
  return fixtures::squeeze_blanks(fixtures::page_text(pdf, 1));
}

// Height of one two-column entry at the certificate's text size.
double entry_height() {
  // Without a file name the page discards its output; only its font measurements are needed here.
  fixtures::pdf_page page;
  // font_height depends on the selected face, and an entry's advance is counted in lines of the
  // normal one.
  select_normal(page.cr);
  return 2.5 * font_height(page.cr);
}

// The unscaled advance that cairo_print_str returns for a tool code, measured at the text size.
// Taking it from the font instead of a constant keeps the expected top valid for whatever face is
// in use.
double picture_height(const std::string& code) {
  fixtures::pdf_page page;
  return cairo_print_str(page.cr, code.c_str());
}

}  // namespace

// A tool code and whether its section has each of the three optional entries.
struct tool_entries_case {
  const char* type;
  const char* cls;
  bool lever_length, min_torque, resolution;
};

class ToolSection : public ::testing::TestWithParam<tool_entries_case> {};

TEST_P(ToolSection, ShowsOnlyTheEntriesTheToolHas) {
  const tool_entries_case& c = GetParam();
  // The maximum of 60 is what the "Oberer Grenzwert 60 Nm" entry below expects.
  const test_object to = fixtures::tool(c.type, c.cls, 1, 12, 60);
  double next_top = 0;
  const std::string text = section_text([&](cairo_t* cr) { return cairo_print(to, cr, 1.5, 8.5, 6.0); }, &next_top);

  EXPECT_EQ(text.find("Lever length") != std::string::npos, c.lever_length) << text;
  EXPECT_EQ(text.find("Min. torque") != std::string::npos, c.min_torque) << text;
  // The newline ties the match to the start of a line, where the English label stands beneath its
  // German one.
  EXPECT_EQ(text.find("\nResolution") != std::string::npos, c.resolution) << text;
  // This list holds just the entries common to all the codes, so one list serves each case; the
  // optional three are checked above.
  EXPECT_TRUE(contains_in_order(text, {"Gegenstand Tork " + std::string(c.type) + c.cls, "Object", "Hersteller Hazet",
                                       "Manufacturer", "Seriennummer SN-", "Serial number", "Prüfmittelnummer PM-17",
                                       "Test equipment number",
                                       "Typ " + std::string(c.type) + " Klasse " + c.cls, "Type",
                                       "Funktionsrichtung(en) rechtsdrehend", "Direction of rotation",
                                       "Oberer Grenzwert 60 Nm", "Max. torque", "höchstzulässige Abweichung",
                                       "Maximum deviation", "Anbauteile Knarre 1/2\"", "Attachments"}));

  // Nine entries are common to all the codes and each true flag adds one: "IIE" gives 9, "IIC" 11
  // and "IA" 12.
  const int entries = 9 + c.lever_length + c.min_torque + c.resolution;
  // After the entries the section adds 14 times the picture height and 1 cm. The sum holds as long
  // as no value wraps past its second line, since further lines would make an entry taller.
  EXPECT_NEAR(next_top, 6.0 + entries * entry_height() + 14 * picture_height(c.type + std::string(c.cls)) + 1, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Codes, ToolSection,
                         ::testing::Values(tool_entries_case{"I", "A", true, true, true},
                                           tool_entries_case{"I", "D", false, true, true},     // screwdriver
                                           tool_entries_case{"II", "B", true, false, false},   // fixed, no scale
                                           tool_entries_case{"II", "C", true, true, false},    // no scale
                                           tool_entries_case{"II", "E", false, false, false},  // none of the three
                                           tool_entries_case{"II", "F", false, true, false},
                                           tool_entries_case{"II", "G", true, true, true}),
                         [](const ::testing::TestParamInfo<tool_entries_case>& info) {
                           return test_support::case_name(info.index, std::string(info.param.type) + info.param.cls);
                         });

TEST(ToolSection, ValuesOfRangeResolutionAndLever) {
  // Direction 0 stands for both directions. The 4 % expected below is the table's value, as no
  // manufacturer's accuracy is set.
  const test_object to = fixtures::tool("II", "A", 0, 4, 20);
  const std::string text = section_text([&](cairo_t* cr) { return cairo_print(to, cr, 1.5, 8.5, 6.0); });
  EXPECT_TRUE(contains_in_order(text, {"rechts-/ linksdrehend", "Abstand Kraftangriffspunkt 0.35 m",
                                       "Unterer Grenzwert 4 Nm", "Oberer Grenzwert 20 Nm", "Auflösung 0.5 Nm",
                                       "höchstzulässige Abweichung 4 % (gemäß DIN EN ISO 6789)"}));
}

TEST(ToolSection, UnknownDirectionLeavesTheValueEmpty) {
  // -1 and 3 lie just outside the known directions on either side, and must give an empty text
  // instead of an error.
  EXPECT_EQ(direction_text(-1), "");
  EXPECT_EQ(direction_text(3), "");
  EXPECT_EQ(direction_text(2), "linksdrehend");
  const test_object to = fixtures::tool("I", "A", -1, 4, 20);
  const std::string text = section_text([&](cairo_t* cr) { return cairo_print(to, cr, 1.5, 8.5, 6.0); });
  // The line break straight after the German label shows that nothing was printed in the value
  // column.
  EXPECT_TRUE(contains_in_order(text, {"Funktionsrichtung(en)\nDirection of rotation\n"}));
}

// A non-zero accuracy is a fraction that is printed as a percentage, 0.025 as "2.5 %"; zero falls
// back to the table. Class "IB" at exactly 10 Nm still belongs to the lower range and gets 6 %.
TEST(ToolSection, MaximumDeviationNamesItsSource) {
  struct {
    const char* type;
    const char* cls;
    double max_torque, accuracy;
    const char* expected;
  } cases[] = {
      {"I", "A", 50, 0.05, "5 % (gemäß Herstellerangabe)"},  // the manufacturer's value wins over the table's 6 %
      {"I", "A", 50, 0, "6 % (gemäß DIN EN ISO 6789)"},
      {"I", "B", 10, 0, "6 % (gemäß DIN EN ISO 6789)"},
      {"II", "A", 50, 0.025, "2.5 % (gemäß Herstellerangabe)"},
      {"XX", "", 50, 0.04, "4 % (gemäß Herstellerangabe)"},  // no table lookup needed
  };
  for (const auto& c : cases) {
    test_object to = fixtures::tool(c.type, c.cls, 1, 1, c.max_torque);
    to.accuracy = c.accuracy;
    EXPECT_EQ(maximum_deviation_text(to), c.expected);
  }
}

// The lookup fails while the section is being drawn, so the exception also passes through
// section_text and its open page. It is caught by hand because the message is compared too, with
// type and class joined to "IIIA".
TEST(ToolSection, UnknownCodeWithTableToleranceThrows) {
  const test_object to = fixtures::tool("III", "A", 1, 1, 20);
  try {
    section_text([&](cairo_t* cr) { return cairo_print(to, cr, 1.5, 8.5, 6.0); });
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Unknown DIN_type and DIN_class combination 'IIIA' of test_object -1");
  }
}

TEST(OperatorSection, EntriesAndUncertaintyInPercent) {
  test_person tp = fixtures::operator_record();
  // Stored as a fraction: 0.015 has to appear as 1.5 %.
  tp.uncertainty = 0.015;
  double next_top = 0;
  const std::string text = section_text([&](cairo_t* cr) { return cairo_print(tp, cr, 1.5, 8.5, 6.0); }, &next_top);
  EXPECT_TRUE(contains_in_order(text, {"Prüfer Erika Mustermann", "Name", "Verantwortlicher Max Meier", "Supervisor",
                                       "Messunsicherheit Bediener 1.5 % (k=2)", "Uncertainty by operator"}));
  // Three entries and nothing after them, so the next section can start right at the returned top.
  EXPECT_NEAR(next_top, 6.0 + 3 * entry_height(), 1e-9);
}

TEST(DeviceSection, EntriesInOrder) {
  const torque_tester tt = fixtures::device_record();
  double next_top = 0;
  const std::string text = section_text([&](cairo_t* cr) { return cairo_print(tt, cr, 1.5, 8.5, 6.0); }, &next_top);
  EXPECT_TRUE(contains_in_order(
      text, {"Normale DTT 200", "Standards", "Hersteller WZK", "Manufacturer", "Seriennummer WZK-0815",
             "Serial number", "Kalibrierempfehlung 2025-06-30", "Recalibration recommended",
             "Kalibrierdatum 2024-06-30", "Calibration date", "Kalibriernummer K-4711", "Calibration number",
             "Oberer Grenzwert 200 Nm", "Max. torque", "Skalenteilung 0.01 Nm", "Resolution",
             "Messunsicherheitsintervall 0.36 % (k=2)", "Uncertainty of measurement"}));
  // One entry height for each of the nine label pairs listed above.
  EXPECT_NEAR(next_top, 6.0 + 9 * entry_height(), 1e-9);
}

TEST(RunHeader, ConditionsWithOneDecimalAndTheLegend) {
  measurement m;
  fixtures::fill_type_one_both_directions(m);
  double next_top = 0;
  const std::string text =
      section_text([&](cairo_t* cr) { return cairo_print_header(m, cr, 1.5, 8.5, 3.0); }, &next_top);
  EXPECT_TRUE(contains_in_order(
      text, {"Start der Kalibrierung 2024-05-02 09:58:12", "Start of calibration",
             "Ende der Kalibrierung 2024-05-02 10:04:40", "End of calibration", "Temperatur 21.4 °C", "Temperature",
             "Feuchtigkeit 45.0 %rH", "Humidity", "Verwendete Formelzeichen", "Used formular symbols",
             "u Gesamte Standardmessunsicherheit", "Total uncertainty of measurement",
             "w Gesamte relative Standardmessunsicherheit", "Total relative uncertainty of measurement",
             "Xr Mit Hilfe des Messgeräts bestimmter Bezugswert", "Displayed value of calibration unit",
             "Xa Anzeige-, Einstell-, Nenn- oder Rechenwert des Kalibriergegenstandes",
             "Nominal value of calibration object", "as Relative Abweichung", "Relative deviation"}));
  // Four run conditions, the legend's heading and five symbols make ten. A legend line advances
  // 2.5 normal lines like a two-column entry, so one height serves for both; the section adds
  // another 0.2 cm.
  EXPECT_NEAR(next_top, 3.0 + 10 * entry_height() + 0.2, 1e-9);
}
