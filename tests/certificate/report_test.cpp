// The whole certificate: runs stored in a real SQLite file, the five-page PDF
// written from them and read back with poppler's tools.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <regex>

#include "quiet_stdout.h"
#include "database_file.h"
#include "fixtures.h"
#include "report.h"
#include "wzk_build_info.h"

using fixtures::contains_in_order;
using fixtures::squeeze_blanks;

namespace {

using test_support::quiet_stdout;

// Stores the run's operator, tool and device, then the run; returns its id.
int store(db_connection* db, measurement& m) {
  // The guard lives until the function returns, so it covers all four saves and is gone before the
  // caller's expectations run.
  quiet_stdout quiet;
  m.tp.save(db);
  m.to.save(db);
  m.tt.save(db);
  m.save(db);
  // The id is read after m.save(), and the tests hand it to create_ISO6789_report(), which fetches
  // the run from the database by it.
  return m.id;
}

// The upper left corner is (x0, y0) and the lower right (x1, y1). As pdftotext reports them, y
// grows downwards from the top of the page, so a smaller y is higher up.
struct word_box {
  double x0, y0, x1, y1;  // points
};

// Boxes of every word on a page that starts with prefix (pdftotext -bbox).
std::vector<word_box> word_boxes(const std::string& pdf, int page, const std::string& prefix) {
  const std::string n = std::to_string(page);
  // First and last page are the same number, which limits the output to this page, and the final
  // "-" sends it to standard output instead of a file.
  const std::string html = fixtures::output_of({"pdftotext", "-bbox", "-f", n, "-l", n, pdf, "-"});
  // Groups 1 to 4 are the box in the order of word_box's fields, group 5 is the text. The pattern
  // is static because compiling a std::regex is slow and it does not change between calls.
  static const std::regex word(
      R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
  // The boxes keep pdftotext's order, so front() is the first match on the page. rfind(prefix, 0)
  // can match at position 0 alone, which makes it a test for the start of the word.
  std::vector<word_box> boxes;
  for (std::sregex_iterator it(html.begin(), html.end(), word), end; it != end; ++it)
    if ((*it)[5].str().rfind(prefix, 0) == 0)
      boxes.push_back({std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4])});
  return boxes;
}

// One page rendered by pdftoppm as RGB pixels.
struct rendering {
  // Both stay 0 if the header cannot be read; count() then finds no pixel to look at.
  int width = 0, height = 0;
  // Scale from the points of a word_box to pixels of this picture; render_page() sets it to suit
  // the resolution it asked for.
  double px_per_pt = 0;
  // Three bytes per pixel, row after row from the top, without padding between the rows.
  std::string rgb;

  // Counts red and dark pixels inside a box given in points.
  void count(const word_box& b, int& red, int& dark) const {
    // Both counters are reset here, so a caller gets the numbers of this box and not a running
    // sum.
    red = dark = 0;
    // The edges are cut down to whole pixels and the far edge is excluded. At 2 pixels per point a
    // box from y0 = 100.3 to y1 = 110.4 covers the rows 200 to 219. The comparison with height
    // ends the loop at the picture's lower edge.
    for (int y = static_cast<int>(b.y0 * px_per_pt); y < static_cast<int>(b.y1 * px_per_pt) && y < height; ++y)
      for (int x = static_cast<int>(b.x0 * px_per_pt); x < static_cast<int>(b.x1 * px_per_pt) && x < width; ++x) {
        // The bytes are read as unsigned because plain char may be signed, and a full 255 would
        // then compare as -1. The cast of y makes the index arithmetic run in size_t.
        const auto* p = reinterpret_cast<const unsigned char*>(&rgb[3 * (static_cast<std::size_t>(y) * width + x)]);
        // White paper (255, 255, 255) fails the limits on green and blue, and the pale pixels at a
        // letter's smoothed edge mostly do too, so they count neither as red nor as dark.
        if (p[0] > 180 && p[1] < 100 && p[2] < 100) ++red;
        if (p[0] < 100 && p[1] < 100 && p[2] < 100) ++dark;
      }
  }
};

// Leaves page.ppm in dir, where a further call with the same directory writes over it; the
// returned pixels are a copy and do not depend on the file.
rendering render_page(const fixtures::temp_dir& dir, const std::string& pdf, int page) {
  const std::string n = std::to_string(page), prefix = dir.file("page");
  // With -singlefile pdftoppm adds no page number to the name, so the result is found at prefix +
  // ".ppm". The 144 dpi must agree with the scale set at the end.
  fixtures::output_of({"pdftoppm", "-r", "144", "-f", n, "-l", n, "-singlefile", pdf, prefix});
  const std::string ppm = fixtures::read_file(prefix + ".ppm");
  rendering r;
  // Room for two characters and the terminating zero; the width in %2s keeps sscanf within it.
  char magic[3] = "";
  // The %n stores in header how many characters were read up to the end of the maximum. sscanf
  // does not include it in its result, so 4 means that the whole header was understood; after an
  // early stop header stays 0.
  int maxval = 0, header = 0;
  // The header: "P6", width, height and maximum, then one blank before the pixels.
  EXPECT_EQ(std::sscanf(ppm.c_str(), "%2s %d %d %d%n", magic, &r.width, &r.height, &maxval, &header), 4);
  EXPECT_STREQ(magic, "P6");
  // The +1 skips the single blank after the maximum. Since header is smaller than the file's size,
  // header + 1 is at most the end, and the range is valid even if no pixels follow.
  if (header > 0 && static_cast<std::size_t>(header) < ppm.size()) r.rgb.assign(ppm.begin() + header + 1, ppm.end());
  // The index in count() rests on exactly three bytes per pixel, so a picture with another depth
  // or a short file is reported here.
  EXPECT_EQ(r.rgb.size(), 3u * r.width * r.height);
  // A point is 1/72 inch, so 144 dpi gives 2 pixels per point.
  r.px_per_pt = 144.0 / 72.0;
  return r;
}

// GoogleTest builds a new object of this class for each test, so no test sees runs that another
// one has stored.
class stored_runs : public ::testing::Test {
protected:
  void SetUp() override {
    quiet_stdout quiet;
    // The connection is opened here and handed to db, which owns it from then on.
    db.reset(open_station_database(dir.file("kalvimo.db")));
  }
  // The directory is declared before the database because members are destroyed in reverse order:
  // the connection goes first, while the directory that holds its file still exists.
  fixtures::temp_dir dir;
  station_database db;
};

}  // namespace

// Follows one run from the database to the finished paper: store, write, then read the result back
// as flags, document data, text of the five pages and finally colour of the ink.
TEST_F(stored_runs, TypeOneToolInBothDirections) {
  measurement run;
  fixtures::fill_type_one_both_directions(run);
  const int id = store(db.get(), run);
  const std::string pdf = dir.file("run.pdf");

  // Declared outside the block so that it outlives the guard. The guard has to end before the
  // expectations, because GoogleTest prints failures to standard output.
  report_result r;
  {
    quiet_stdout quiet;
    r = create_ISO6789_report(db.get(), id, pdf, false);
  }
  // One reading is enough to clear the flag: 10 Nm indicated as 9.5 Nm deviates by (10 - 9.5) /
  // 9.5 = 5.26 %, above the 4 % allowed for this tool.
  EXPECT_FALSE(r.values_below_max_deviation);
  EXPECT_FALSE(r.timing_violation) << "type I tools are never timed";
  EXPECT_EQ(r.write_error, "");
  // Nothing may be left under the name with ".part" once the certificate has been written.
  EXPECT_FALSE(fixtures::file_exists(pdf + ".part"));

  const std::string info = fixtures::output_of({"pdfinfo", pdf});
  // The line break belongs to the search text; without it a count such as 50 would match too.
  EXPECT_NE(info.find("Pages:           5\n"), std::string::npos) << info;
  EXPECT_NE(info.find("Page size:       596 x 843 pts"), std::string::npos) << info;

  // With the blanks squeezed, a label and its value can be compared as one string, however far
  // apart the columns stand. The order of the strings is part of the check.
  EXPECT_TRUE(contains_in_order(
      squeeze_blanks(fixtures::page_text(pdf, 1)),
      {"Kalibrierschein nach DIN EN ISO 6789:2003-10\nCalibration Certificate", "Kalibrierdatum 2024-05-02 10:04:40",
       "Date of calibration", "Gegenstand Tork IB", "Typ I Klasse B", "Funktionsrichtung(en) rechts-/ linksdrehend",
       "Abstand Kraftangriffspunkt 0.35 m", "Unterer Grenzwert 10 Nm", "Oberer Grenzwert 50 Nm",
       "Auflösung 0.5 Nm", "höchstzulässige Abweichung 4 % (gemäß DIN EN ISO 6789)", "Anbauteile Knarre 1/2\"",
       "Attachments", "Seite 1 / 5"}));
  // The paragraphs that name the standard belong to a certificate written with false as the last
  // argument; the run with repeats below expects them to be absent. The two uncertainties fit the
  // figure on page 4: the root of 0.48² + 0.36² is 0.60.
  EXPECT_TRUE(contains_in_order(
      squeeze_blanks(fixtures::page_text(pdf, 2)),
      {"Kalibrierverfahren\nCalibration method",
       "Das Gerät wurde nach den Vorschriften der DIN EN ISO 6789:2003-10 kalibriert.",
       "mit einer Wahrscheinlichkeit von 95% im zugeordneten Werteintervall.",
       "The instrument was calibrated according directive DIN EN ISO 6789:2003-10.",
       "The value of the measurand lies within the asign range of values with a probability of 95%.",
       "Prüfer Erika Mustermann", "Messunsicherheit Bediener 0.48 % (k=2)",
       "Verwendete Mess- und Prüfeinrichtungen\nTest equipment used", "Normale DTT 200", "Seriennummer WZK-0815",
       "Messunsicherheitsintervall 0.36 % (k=2)", "Seite 2 / 5"}));
  // The start of the calibration, 09:58:12, differs from the calibration date on page 1, 10:04:40,
  // so a mix-up of the two would show.
  EXPECT_TRUE(contains_in_order(squeeze_blanks(fixtures::page_text(pdf, 3)),
                                {"Start der Kalibrierung 2024-05-02 09:58:12", "Temperatur 21.4 °C",
                                 "Feuchtigkeit 45.0 %rH", "Verwendete Formelzeichen", "as Relative Abweichung",
                                 "Relative deviation", "Seite 3 / 5"}));
  // Values stand in one line and their deviations in the next, hence "9.50 Nm 9.99 Nm" before
  // "(5.26 %) (0.10 %)". The second "Xr1" is the heading of the counter-clockwise table, after
  // which the negative values must follow.
  EXPECT_TRUE(contains_in_order(
      squeeze_blanks(fixtures::page_text(pdf, 4)),
      {"Xr1", "Xr5", "u", "9.50 Nm 9.99 Nm", "10.00 Nm (5.26 %) (0.10 %)", "0.03 Nm", "fail", "pass",
       "50.00 Nm (-0.10 %)", "0.15 Nm", "Xr1", "-10.01 Nm", "-10.00 Nm (-0.10 %)", "-50.00 Nm", "pass",
       "und Anwender von 0.60 % ist kleiner", "The interval 0.60 % of maximum", "Seite 4 / 5"}));
  EXPECT_TRUE(contains_in_order(
      squeeze_blanks(fixtures::page_text(pdf, 5)),
      {"Konformitätsaussage\nConformity",
       "Messwerte liegen außerhalb der zulässigen Abweichungen nach ISO 6789:2003-10.",
       "Measurement values outside allowed error of ISO 6789:2003-10.",
       "Die englische Fassung dieses Kalibrierscheines ist eine unverbindliche Übersetzung.",
       "Im Zweifelsfall gilt der deutsche Originaltext.",
       "The english version of the calibration certificate is not a binding translation.",
       "If any matter gives rise to controversy, the german original text is valid.",
       "Ende des Kalibrierscheines\nEnd of calibration certificate", "Seite 5 / 5"}));

  // The failing value, its deviation and the row's verdict are red; the rest is black.
  const rendering page4 = render_page(dir, pdf, 4);
  // pdftotext splits at blanks, so "(5.26 %)" comes as two words and "(5.26" is enough to find the
  // first. The black words matter as much as the red ones: they show that the colour is switched
  // back after the failing value.
  struct {
    const char* word;
    bool red;
  } inks[] = {{"(5.26", true}, {"9.50", true}, {"fail", true}, {"(0.10", false}, {"pass", false}, {"10.00", false}};
  for (const auto& ink : inks) {
    const auto boxes = word_boxes(pdf, 4, ink.word);
    // Must be an ASSERT: front() on an empty vector is undefined, so the test has to stop here if
    // the word is not on the page.
    ASSERT_FALSE(boxes.empty()) << ink.word;
    int red = 0, dark = 0;
    page4.count(boxes.front(), red, dark);
    // More than ten pixels are asked for so that a few stray ones do not pass for a printed word.
    // The other colour must be missing altogether.
    if (ink.red) {
      EXPECT_GT(red, 10) << ink.word;
      EXPECT_EQ(dark, 0) << ink.word;
    } else {
      EXPECT_EQ(red, 0) << ink.word;
      EXPECT_GT(dark, 10) << ink.word;
    }
  }
}

// The counterpart of the test above: the last argument is true, the deviations are fine and one
// click rose too fast, so the wording of the standard disappears and the time footnote appears.
TEST_F(stored_runs, TypeTwoRunOfTheProcedureWithRepeats) {
  measurement run;
  fixtures::fill_type_two_clockwise(run);
  const int id = store(db.get(), run);
  const std::string pdf = dir.file("repeats.pdf");

  report_result r;
  {
    quiet_stdout quiet;
    r = create_ISO6789_report(db.get(), id, pdf, true);
  }
  // The two flags are independent. The fixture's third click takes 0.3 s, below the permitted 0.5
  // s, which sets the second flag and leaves the first alone.
  EXPECT_TRUE(r.values_below_max_deviation);
  EXPECT_TRUE(r.timing_violation);
  // The leading "#" marks a run that is within tolerance but too fast; a run outside tolerance
  // gets "*" instead.
  EXPECT_STREQ(ISO6789_verdict(r), "#Kalibrierung innerhalb Toleranz jedoch Mindestzeit nicht eingehalten");

  const std::string info = fixtures::output_of({"pdfinfo", pdf});
  EXPECT_NE(info.find("Pages:           5\n"), std::string::npos) << info;

  const std::string page1 = squeeze_blanks(fixtures::page_text(pdf, 1));
  // The line break directly after "Kalibrierschein" shows that the title ends there, without the
  // reference to the standard.
  EXPECT_TRUE(contains_in_order(page1, {"Kalibrierschein\nCalibration Certificate", "Typ II Klasse A",
                                        "Unterer Grenzwert 4 Nm", "Seite 1 / 5"}));
  // contains_in_order() can prove presence but not absence, so the missing wording is searched for
  // separately.
  EXPECT_EQ(page1.find("nach DIN EN ISO"), std::string::npos);

  const std::string page2 = squeeze_blanks(fixtures::page_text(pdf, 2));
  EXPECT_TRUE(contains_in_order(page2, {"Kalibrierverfahren\nCalibration method\n", "Prüfer Erika Mustermann"}));
  EXPECT_EQ(page2.find("Das Gerät wurde"), std::string::npos);
  EXPECT_EQ(page2.find("The instrument was"), std::string::npos);

  // The star after "4.00 Nm" points to the footnote "*)" under the table. The row still gets
  // "pass", since the time does not enter into the verdict.
  EXPECT_TRUE(contains_in_order(
      squeeze_blanks(fixtures::page_text(pdf, 4)),
      {"4.00 Nm*", "pass", "12.00 Nm", "20.00 Nm", "pass",
       "*) Die Mindestzeit, um das Drehmoment von 80% des Zielwerts bis auf den Zielwert zu",
       "The minimal rise time from 80% to 100% of nominal value was not reached", "0.60 %", "Seite 4 / 5"}));
  // The conformity statement goes by the deviations as well: it says "within" although the minimal
  // time was not kept.
  EXPECT_TRUE(contains_in_order(squeeze_blanks(fixtures::page_text(pdf, 5)),
                                {"Messwerte liegen innerhalb der zulässigen Abweichungen nach ISO 6789:2003-10.",
                                 "Measurement values within allowed error of ISO 6789:2003-10.", "Seite 5 / 5"}));
}

TEST_F(stored_runs, UnknownRunIsAnErrorAndWritesNothing) {
  const std::string pdf = dir.file("none.pdf");
  quiet_stdout quiet;
  // Written as try and catch rather than EXPECT_THROW because the message is compared too. An
  // exception of another type is not caught here and fails the test.
  try {
    create_ISO6789_report(db.get(), 4711, pdf, false);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "No measurement with given id 4711");
  }
  // The unknown id has to be noticed before an output file is created.
  EXPECT_FALSE(fixtures::file_exists(pdf));
}

// ------------------------------------------------------------------ runs in memory

TEST(report_result, VerdictOfTheRun) {
  // One row for each outcome of the two flags that leads to a verdict, including both at once,
  // where the deviation takes precedence.
  struct {
    const char* name;
    // A plain function pointer takes the fixture functions as well as the lambdas below, because
    // these capture nothing.
    void (*fill)(measurement&);
    bool values_below_max_deviation, timing_violation;
    const char* verdict;
  } cases[] = {
      {"all inside, clicks in time",
       [](measurement& m) {
         fixtures::fill_type_two_clockwise(m);
         // Index 2 is the third click, the one with 0.3 s; a time of 1 s lies inside the window of
         // 0.5 to 4 s and leaves the run without any fault.
         m.measurement_items[2]->rise_time = 1.0;
       },
       true, false, "Kalibrierung innerhalb Toleranz"},
      {"one value outside", fixtures::fill_type_one_both_directions, false, false,
       "*Kalibrierung außerhalb Toleranz"},
      {"outside and too fast",
       [](measurement& m) {
         fixtures::fill_type_two_clockwise(m);
         // Index 9 is the last of the five values at 12 Nm. Read as 13 it deviates by (12 - 13) /
         // 13 = -7.69 %, while the third click is still too fast.
         m.measurement_items[9]->indicated_value = 13;
       },
       false, true, "*Kalibrierung außerhalb Toleranz"},
      {"type I with nonsense rise times",
       [](measurement& m) {
         fixtures::fill_type_one_both_directions(m);
         // Index 0 holds the 9.5 Nm reading; with 10 in its place nothing is outside tolerance,
         // and just the rise times could spoil the result.
         m.measurement_items[0]->indicated_value = 10;
         for (auto& item : m.measurement_items) item->rise_time = 0.01;
       },
       true, false, "Kalibrierung innerhalb Toleranz"},
  };
  // The directory serves all the cases; they write to the same r.pdf, so each later case also
  // replaces a certificate that is already there.
  fixtures::temp_dir dir;
  for (const auto& c : cases) {
    measurement m;
    c.fill(m);
    report_result r;
    {
      quiet_stdout quiet;
      r = write_ISO6789_report(m, dir.file("r.pdf"), false);
    }
    EXPECT_EQ(r.values_below_max_deviation, c.values_below_max_deviation) << c.name;
    EXPECT_EQ(r.timing_violation, c.timing_violation) << c.name;
    EXPECT_STREQ(ISO6789_verdict(r), c.verdict) << c.name;
    EXPECT_EQ(r.write_error, "") << c.name;
  }
}

TEST(report_file, UnwritablePathStillEvaluatesTheRunAndSaysWhy) {
  measurement m;
  fixtures::fill_type_one_both_directions(m);
  report_result r;
  // Capturing has to start before the call and end before the text is examined;
  // GetCapturedStderr() ends it and returns what was written.
  testing::internal::CaptureStderr();
  {
    quiet_stdout quiet;
    // The directory does not exist, so the file cannot be created. This is reported through
    // write_error and not by an exception, so that the caller still gets the evaluation.
    r = write_ISO6789_report(m, "/nonexistent-dir/run.pdf", false);
  }
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(r.values_below_max_deviation);
  EXPECT_NE(r.write_error.find("/nonexistent-dir/run.pdf"), std::string::npos) << r.write_error;
  EXPECT_NE(err.find("ERROR: certificate not written"), std::string::npos);
  EXPECT_FALSE(fixtures::file_exists("/nonexistent-dir/run.pdf"));
}

// Errors in the run's data throw, unlike an output path that cannot be written. In both cases
// tried here the earlier file must keep its content.
TEST(report_file, DrawingErrorLeavesAnExistingCertificateAlone) {
  fixtures::temp_dir dir;
  const std::string pdf = dir.file("old.pdf");
  {
    // The inner block closes the stream, so the text is on disk before the report function is
    // called with the same path.
    std::ofstream old(pdf);
    old << "previous certificate";
  }
  measurement m;
  fixtures::fill_type_one_both_directions(m);
  m.to.DIN_type = "III";  // no table tolerance for this code
  {
    quiet_stdout quiet;
    EXPECT_THROW(write_ISO6789_report(m, pdf, false), std::runtime_error);
  }
  EXPECT_EQ(fixtures::read_file(pdf), "previous certificate");
  EXPECT_FALSE(fixtures::file_exists(pdf + ".part"));

  // A row with a sixth value stops the certificate as well.
  m.clear_measurement_items();
  // The values were cleared first because filling adds them again; otherwise rows would already be
  // too long before the extra value comes.
  fixtures::fill_type_one_both_directions(m);
  // The counter-clockwise series ends with five values at -50 Nm, so this one is the sixth in its
  // row.
  m.add_measurement_item("", -50, -50, -1);
  {
    quiet_stdout quiet;
    EXPECT_THROW(write_ISO6789_report(m, pdf, false), std::runtime_error);
  }
  EXPECT_EQ(fixtures::read_file(pdf), "previous certificate");
}

TEST(report_file, ForeignTextThatIsNotUtf8StillGivesTheWholeCertificate) {
  fixtures::temp_dir dir;
  const std::string pdf = dir.file("latin1.pdf");
  measurement m;
  fixtures::fill_type_one_both_directions(m);
  // The byte fc followed by a plain "l" is not valid UTF-8. The escape ends after "fc" because "l"
  // is not a hexadecimal digit.
  m.to.manufacturer = "M\xfcller";  // Latin-1, as another program may have stored it
  report_result r;
  {
    quiet_stdout quiet;
    r = write_ISO6789_report(m, pdf, false);
  }
  EXPECT_EQ(r.write_error, "");
  // One question mark stands for the one invalid byte; the letters around it are kept.
  EXPECT_NE(squeeze_blanks(fixtures::page_text(pdf, 1)).find("Hersteller M?ller"), std::string::npos);
  // The last page matters because cairo refuses invalid UTF-8 and then ignores further drawing in
  // that context: a bad string on page 1 could cost the remaining text.
  EXPECT_NE(fixtures::page_text(pdf, 5).find("Seite 5 / 5"), std::string::npos);
}

// The document information that archives index: the tool, the standard and
// procedure, the run, the laboratory and the program, for either procedure.
TEST_F(stored_runs, DocumentInformationNamesToolProcedureAndRun) {
  const struct {
    bool with_repeats;
    const char* subject;
  } cases[] = {{false, "DIN EN ISO 6789:2003-10, Kalibrierung nach DIN EN ISO 6789"},
               {true, "DIN EN ISO 6789:2003-10, Ablauf wie DIN EN ISO 6789 mit Wiederholungen"}};
  measurement run;
  fixtures::fill_type_two_clockwise(run);
  // The run is stored once and both certificates are made from the same id, so the subject is the
  // one expectation that differs between the cases.
  const int id = store(db.get(), run);
  for (const auto& c : cases) {
    const std::string pdf = dir.file(std::string("info_") + (c.with_repeats ? "repeats" : "iso") + ".pdf");
    {
      quiet_stdout quiet;
      create_ISO6789_report(db.get(), id, pdf, c.with_repeats);
    }
    // With -isodates the date starts with the year, which the last check relies on.
    const std::string info = fixtures::output_of({"pdfinfo", "-isodates", pdf});
    const std::string tool = run.to.equipment_number + ", Seriennummer " + run.to.serial_number;
    EXPECT_NE(info.find("Title:           Kalibrierschein " + tool + "\n"), std::string::npos) << info;
    EXPECT_NE(info.find(std::string("Subject:         ") + c.subject + "\n"), std::string::npos) << info;
    // The id comes from the database and leads from an archived document back to its run.
    EXPECT_NE(info.find("Keywords:        " + run.to.equipment_number + ", " + run.to.serial_number +
                        ", Kalibrierung " + std::to_string(id) + "\n"),
              std::string::npos)
        << info;
    EXPECT_NE(info.find("Author:          Vantrel GmbH & Co. KG\n"), std::string::npos) << info;
    EXPECT_NE(info.find(std::string("Creator:         wzk-station ") + WZK_VERSION + "\n"), std::string::npos) << info;
    char year[8];
    const std::time_t now = std::time(nullptr);
    std::strftime(year, sizeof year, "%Y", std::localtime(&now));
    // The year alone is compared, as the exact moment of writing is not known here.
    EXPECT_NE(info.find(std::string("CreationDate:    ") + year + "-"), std::string::npos) << info;
  }
}

// The configured laboratory is the document's author, as the DCC names it;
// without one the station's own is. The pages are the same either way.
TEST(certificate, AuthorIsTheConfiguredLaboratory) {
  fixtures::temp_dir dir;
  // A laboratory name of blanks counts as none. Characters such as "<" and "&" must arrive
  // unchanged, and an invalid byte becomes "?" as it does on the pages.
  const struct {
    const char* name;
    std::string laboratory, author;
  } cases[] = {
      {"none", "", "Vantrel GmbH & Co. KG"},
      {"blank", " \t", "Vantrel GmbH & Co. KG"},
      {"configured", "Prüflabor <Nord> & Söhne GmbH", "Prüflabor <Nord> & Söhne GmbH"},
      {"no UTF-8", "Labor \xFF Süd", "Labor ? Süd"},
  };
  measurement run;
  fixtures::fill_type_two_clockwise(run);
  std::string pages_of_the_first;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string pdf = dir.file(std::string("author_") + c.name + ".pdf");
    report_result r;
    {
      quiet_stdout quiet;
      r = write_ISO6789_report(run, pdf, false, c.laboratory);
    }
    // Stops the case if nothing was written, before the tools are asked to read the file.
    ASSERT_EQ(r.write_error, "");
    const std::string info = fixtures::output_of({"pdfinfo", pdf});
    EXPECT_NE(info.find("Author:          " + c.author + "\n"), std::string::npos) << info;
    const std::string pages = fixtures::output_of({"pdftotext", "-layout", pdf, "-"});
    // Empty in the first round alone, so the pages without a configured laboratory become the
    // reference for the later cases.
    if (pages_of_the_first.empty()) pages_of_the_first = pages;
    EXPECT_EQ(pages, pages_of_the_first);
  }
}

namespace {

// Keeps the text beside the box, so that words can be filtered by content and a failure can name
// the word concerned.
struct placed_word {
  word_box box;
  std::string text;
};

// Every word on a page with its box (pdftotext -bbox), in reading order.
std::vector<placed_word> words_on_page(const std::string& pdf, int page) {
  const std::string n = std::to_string(page);
  const std::string html = fixtures::output_of({"pdftotext", "-bbox", "-f", n, "-l", n, pdf, "-"});
  // The same pattern as in word_boxes(), but here no word is filtered out by its start.
  static const std::regex word(
      R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
  std::vector<placed_word> words;
  for (std::sregex_iterator it(html.begin(), html.end(), word), end; it != end; ++it)
    words.push_back({{std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4])},
                     (*it)[5].str()});
  return words;
}

// The words of the page number "Seite n / 5" are taken out of words; returns their box.
word_box take_page_number(std::vector<placed_word>& words) {
  const auto seite = std::find_if(words.begin(), words.end(), [](const placed_word& w) { return w.text == "Seite"; });
  // An empty box tells the caller that there is no page number, and words is left as it was. The
  // callers check x1 > x0 for this.
  if (seite == words.end()) return {0, 0, 0, 0};
  word_box number = seite->box;
  // The height of "Seite" itself is kept apart from number, which grows during the loop. Words
  // whose top lies within 1 point of it count as the same line, so "Seite", "1", "/" and "5"
  // become one box.
  const double y = seite->box.y0;
  std::vector<placed_word> others;
  for (const placed_word& w : words)
    if (std::fabs(w.box.y0 - y) < 1)
      number = {std::min(number.x0, w.box.x0), std::min(number.y0, w.box.y0), std::max(number.x1, w.box.x1),
                std::max(number.y1, w.box.y1)};
    else
      others.push_back(w);
  words = others;
  return number;
}

bool overlap(const word_box& a, const word_box& b) {
  const double slack = 0.5;  // points: neighbouring lines' font boxes may touch
  // Two boxes overlap if they cross by more than the slack on both axes. With a ending at x = 20,
  // a neighbour starting at 19.6 is tolerated and one starting at 19.4 is not.
  return a.x0 < b.x1 - slack && b.x0 < a.x1 - slack && a.y0 < b.y1 - slack && b.y0 < a.y1 - slack;
}

// A text of about `length` characters: words, a long number, umlauts.
std::string long_text(const std::string& start, std::size_t length) {
  std::string s = start;
  // Every third piece is the number, the others are the word with an umlaut. The loop runs until
  // the text is long enough and the cut follows below.
  for (int i = 0; s.size() < length; ++i) s += i % 3 == 2 ? " 1234567890123456789" : " Verlängerungsstück";
  // The length counts bytes, and an umlaut takes two in UTF-8, so the text has somewhat fewer
  // characters than length.
  return s.substr(0, length);
}

}  // namespace

// Record texts of 120 characters wrap inside the value column: every word
// lies on the page, no word runs over another or into the label column or
// the page number, and the texts are all there.
TEST(certificate, LongRecordTextsWrapInsideTheirFields) {
  fixtures::temp_dir dir;
  measurement run;
  fixtures::fill_type_two_clockwise(run);
  run.to.model = long_text("Modell", 120);
  run.to.manufacturer = long_text("Hersteller", 120);
  // One run of digits without a blank: it cannot wrap between words and has to be broken inside.
  run.to.serial_number = std::string(120, '7');
  run.to.equipment_number = "PM-" + std::string(117, '9');
  run.to.attachments = long_text("Anbauteile:", 120);
  run.tp.name = long_text("Prüferin", 120);
  run.tp.supervisor = long_text("Leiterin", 120);
  run.tt.model = long_text("Normal", 120);
  run.tt.manufacturer = long_text("Vantrel", 120);
  run.tt.calibration_number = long_text("DAkkS-Kalibrierschein", 120);
  const std::string pdf = dir.file("long.pdf");
  {
    quiet_stdout quiet;
    ASSERT_EQ(write_ISO6789_report(run, pdf, false, "Prüflabor").write_error, "");
  }
  // The layout constants are in centimetres, the boxes from pdftotext in points. Taking them from
  // the layout keeps the test in step when a column is moved.
  const double value_column = certificate::column_values * certificate::points_per_cm;
  const double rule_end = (certificate::column_labels + certificate::rule_length) * certificate::points_per_cm;
  for (int page = 1; page <= 5; ++page) {
    SCOPED_TRACE("page " + std::to_string(page));
    std::vector<placed_word> words = words_on_page(pdf, page);
    // The number is removed from the words first; it would otherwise be measured against its own
    // upper edge and fail.
    const word_box number = take_page_number(words);
    ASSERT_GT(number.x1, number.x0);
    ASSERT_FALSE(words.empty());
    for (std::size_t i = 0; i < words.size(); ++i) {
      const word_box& b = words[i].box;
      EXPECT_GE(b.x0, 0) << words[i].text;
      EXPECT_LE(b.x1, certificate::page_width_pt) << words[i].text;
      // Since y grows downwards, the bottom of a word must be smaller than the top of the page
      // number.
      EXPECT_LT(b.y1, number.y0) << words[i].text;
      // Right of the value column's start, a word ends before the rule does.
      if (b.x0 >= value_column - 0.5) {
        EXPECT_LE(b.x1, rule_end + 0.5) << words[i].text;
      }
      // The record pages and the last: no word over another (the result
      // tables set values and deviations close in their cells).
      if (page == 4) continue;
      // Starting at i + 1 visits each pair once and spares a word the comparison with itself.
      for (std::size_t j = i + 1; j < words.size(); ++j)
        EXPECT_FALSE(overlap(b, words[j].box)) << "'" << words[i].text << "' and '" << words[j].text << "'";
    }
  }
  // Each text whole, read back line by line in the value column.
  const auto value_text = [&](int page, const std::string& start) {
    // Collects one value from the page: it starts at the first word in the value column that
    // begins with start, and goes on until a new label or a large gap ends the entry.
    std::string text;
    bool in = false;
    double last_y = -1;
    for (const placed_word& w : words_on_page(pdf, page)) {
      // Words left of the value column are labels. They are skipped, unless the value has begun
      // and the label lies more than 1 point below its last line.
      if (w.box.x0 < value_column - 0.5) {
        if (in && w.box.y0 > last_y + 1) break;  // the next entry's label
        continue;
      }
      if (!in && w.text.rfind(start, 0) != 0) continue;
      // A step of more than 20 points is too large for the next line of the same text, so the
      // value ends even without a label in between.
      if (in && w.box.y0 > last_y + 20) break;
      in = true;
      last_y = w.box.y0;
      text += (text.empty() ? "" : " ") + w.text;
    }
    return text;
  };
  // A word broken inside at a line's end comes back as two words: compare without blanks.
  const auto without_blanks = [](std::string s) {
    s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
    return s;
  };
  // The tool's texts stand on page 1, those of the operator and the device on page 2.
  const struct {
    int page;
    std::string text;
  } texts[] = {{1, run.to.model}, {1, run.to.manufacturer}, {1, run.to.serial_number},
               {1, run.to.equipment_number}, {1, run.to.attachments}, {2, run.tp.name},
               {2, run.tp.supervisor}, {2, run.tt.model}, {2, run.tt.manufacturer},
               {2, run.tt.calibration_number}};
  // The first five bytes serve to find the text. They must not contain a blank, because they are
  // compared with a single word; for "Prüferin" they are "Prüf", as the umlaut takes two bytes.
  for (const auto& t : texts)
    EXPECT_EQ(without_blanks(value_text(t.page, t.text.substr(0, 5))), without_blanks(t.text)) << t.text;
}

// Texts far longer than a page has room for are cut, each with an
// ellipsis, so that the page still ends above its number.
TEST(certificate, TextsTooLongForThePageEndInAnEllipsisAboveThePageNumber) {
  fixtures::temp_dir dir;
  measurement run;
  fixtures::fill_type_two_clockwise(run);
  // Pointers let one loop overwrite the fields of three different records: five of the tool, which
  // page 1 shows, and six of the operator and the device for page 2.
  for (std::string* text : {&run.to.model, &run.to.manufacturer, &run.to.serial_number, &run.to.equipment_number,
                            &run.to.attachments, &run.tp.name, &run.tp.supervisor, &run.tt.model,
                            &run.tt.manufacturer, &run.tt.serial_number, &run.tt.calibration_number})
    *text = long_text("Lang", 600);
  const std::string pdf = dir.file("longer.pdf");
  {
    quiet_stdout quiet;
    ASSERT_EQ(write_ISO6789_report(run, pdf, false).write_error, "");
  }
  // The overlong texts are printed on the first two pages, so the others need no check here.
  for (int page = 1; page <= 2; ++page) {
    SCOPED_TRACE("page " + std::to_string(page));
    std::vector<placed_word> words = words_on_page(pdf, page);
    const word_box number = take_page_number(words);
    ASSERT_GT(number.x1, number.x0);
    for (std::size_t i = 0; i < words.size(); ++i) {
      EXPECT_LT(words[i].box.y1, number.y0) << words[i].text;
      for (std::size_t j = i + 1; j < words.size(); ++j)
        EXPECT_FALSE(overlap(words[i].box, words[j].box)) << "'" << words[i].text << "' and '" << words[j].text << "'";
    }
    std::size_t ellipses = 0;
    // The comparison adds 1 for a word that contains an ellipsis and 0 otherwise.
    for (const placed_word& w : words) ellipses += w.text.find("…") != std::string::npos;
    // One ellipsis per field: a text that vanished completely or was cut twice would change the
    // count.
    EXPECT_EQ(ellipses, page == 1 ? 5u : 6u);
  }
}
