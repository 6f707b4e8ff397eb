// Whole-program calibrations with wzk_cli: the stored run, the certificate
// read back with poppler's tools, the raw log, the opened viewer, the verdict.
#include <regex>

#include "cli_fixture.h"

namespace {

// `tool` and `plan` must describe the same tool: the simulated torque is made from `plan`, but the
// run is judged against the tool added with `tool`. The row labels and counted texts are looked up
// on page 4 of the certificate.
struct family_case {
  const char* name;
  const char* tool;       // add-tool arguments
  const char* plan;       // the same tool for simulate
  const char* procedure;
  const char* deviations;
  int items;
  int exit_status;
  const char* verdict;
  std::vector<std::string> rows;                        // row labels of the result page, in order
  std::vector<std::pair<std::string, int>> counts;      // how often a text stands on the result page
};

const family_case families[] = {
    {"type I both directions", "--type IA --direction both --min 10 --max 100 --resolution 0.5",
     "--type IA --direction both --min 10 --max 100", "iso6789", "0.01,-0.02", 30, 0,
     "Kalibrierung innerhalb Toleranz",
     {"20.00 Nm", "60.00 Nm", "100.00 Nm", "-20.00 Nm", "-60.00 Nm", "-100.00 Nm", "Seite 4 / 5"},
     {{"20.20 Nm", 1}, {"(-0.99 %)", 1}, {"19.60 Nm", 4}, {"-19.60 Nm", 5}, {"(2.04 %)", 29}, {"98.00 Nm", 5}, {"-98.00 Nm", 5},
      {"pass", 6}, {"fail", 0}, {"0.03 Nm", 2}, {"0.14 Nm", 2}}},
    {"type II with scale, out of tolerance", "--type IIA --direction cw --min 10 --max 50 --resolution 0.1",
     "--type IIA --direction cw --min 10 --max 50", "iso6789", "0.01,0.0555", 15, 1,
     "Kalibrierung außerhalb Toleranz", {"10.00 Nm", "30.00 Nm", "50.00 Nm", "Seite 4 / 5"},
     {{"10.10 Nm", 1}, {"10.56 Nm", 4}, {"(-5.26 %)", 14}, {"(-0.99 %)", 1}, {"fail", 3}, {"pass", 0}}},
    {"fixed trigger with repeats", "--type IIB --direction cw --min 25 --max 25 --resolution 0.1",
     "--type IIB --direction cw --min 25 --max 25", "iso6789-repeats", "0.01,0.08,-0.01", 5, 0,
     "Kalibrierung innerhalb Toleranz", {"Nennwert (Xa)", "Bezugswert (Xr)", "Abweichung", "Bewertung", "Seite 4 / 5"},
     {{"25.00 Nm", 5}, {"25.25 Nm", 1}, {"24.75 Nm", 4}, {"-0.99 %", 1}, {"1.01 %", 4}, {"27.00 Nm", 0}, {"pass", 5}}},
    {"adjustable without scale", "--type IIC --direction cw --min 30 --max 60 --resolution 0.1",
     "--type IIC --direction cw --min 30 --max 60", "iso6789", "0.01,-0.01", 10, 0,
     "Kalibrierung innerhalb Toleranz", {"arith. Mittel (Xa)", "Bezugswert (Xr)", "Seite 4 / 5"},
     {{"29.76 Nm", 10}, {"30.30 Nm", 1}, {"29.70 Nm", 9}, {"-1.78 %", 1}, {"0.20 %", 9}, {"pass", 10}}},
};

std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) {
    // "19.60 Nm" must not count inside "-19.60 Nm".
    if (what[0] != '-' && at > 0 && text[at - 1] == '-') continue;
    ++n;
  }
  return n;
}

}  // namespace

class calibrate_family : public cli_fixture, public ::testing::WithParamInterface<family_case> {};

// Simulates a torque file, calibrates from it, then checks the exit status, the database, the PDF
// and the raw log of that one run against the family's expectations.
TEST_P(calibrate_family, StoresTheRunWritesTheCertificateAndJudges) {
  const family_case& c = GetParam();
  // The slash and the blank are there on purpose: the certificate's file name must carry them as
  // underscores, which the "_A_1_2_Demo_X_5_" check relies on.
  make_station({std::string(c.tool) + " --equipment EQ-1 --serial A-1/2 --manufacturer Demo --model 'X 5'"});
  ASSERT_EQ(wzk_cli(std::string("simulate ") + c.plan + " --procedure " + c.procedure + " --deviation " +
                    c.deviations + " --noise 0.01 --out run.sim")
                .status,
            0);
  const program_result r = wzk_cli(std::string("calibrate --tool 1 --operator 1 --procedure ") + c.procedure +
                                   " --temperature 21 --humidity 45 --sim run.sim");
  // A run out of tolerance exits with 1 but is still complete, so the checks below apply to it as
  // well.
  ASSERT_EQ(r.status, c.exit_status) << r.out << r.err;
  EXPECT_NE(r.out.find(std::string("verdict: ") + c.verdict + "\n"), std::string::npos) << r.out;

  // The database holds the run and its items.
  EXPECT_EQ(sql("SELECT id, norm, test_person_id, test_object_id, torque_tester_id, temperature, humidity FROM "
                "measurement;"),
            std::string("1|") + (std::string(c.procedure) == "iso6789" ? "ISO6789" : "ISO6789 with repeats") +
                "|1|1|1|21.0|45.0\n");
  EXPECT_EQ(sql("SELECT count(*) FROM measurement_item WHERE measurement = 1;"), std::to_string(c.items) + "\n");

  // The certificate: five A4 pages, the texts in order, opened in the viewer.
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.out, m, std::regex("certificate: (/[^\n]+\\.pdf)\n"))) << r.out;
  const std::string pdf = m[1];
  EXPECT_NE(pdf.find("_A_1_2_Demo_X_5_"), std::string::npos);
  EXPECT_EQ(read(dir + "/opened.txt"), pdf + "\n");
  const std::string info = sh("pdfinfo '" + pdf + "'").out;
  EXPECT_TRUE(std::regex_search(info, std::regex("\nPages: +5\n"))) << info;
  EXPECT_TRUE(std::regex_search(info, std::regex("\nPage size: +596 x 843 pts"))) << info;
  // Columns are compared with their spacing folded to one blank.
  const std::string page4 =
      std::regex_replace(sh("pdftotext -layout -f 4 -l 4 '" + pdf + "' -").out, std::regex(" +"), " ");
  std::size_t at = 0;
  for (const auto& text : c.rows) {
    // The search starts behind the previous label, so a label that stands on the page only before
    // its predecessor fails the test.
    const std::size_t found = page4.find(text, at);
    ASSERT_NE(found, std::string::npos) << "'" << text << "' not after position " << at << " in\n" << page4;
    at = found + text.size();
  }
  for (const auto& [text, count] : c.counts)
    EXPECT_EQ(occurrences(page4, text), std::size_t(count)) << "'" << text << "' in\n" << page4;

  // The raw torque log of the run holds every sample of the input that was taken in.
  const std::string log_name = sql("SELECT raw_data_filename FROM measurement WHERE id = 1;");
  // The output of sql() ends with a newline, which is cut off below to get the file name.
  ASSERT_FALSE(log_name.empty());
  const std::string log = read(dir + "/" + log_name.substr(0, log_name.size() - 1));
  EXPECT_GT(std::count(log.begin(), log.end(), '\n'), 10000);
}

INSTANTIATE_TEST_SUITE_P(families, calibrate_family, ::testing::ValuesIn(families),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           for (char& ch : n)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

// Reads the text of the whole PDF and looks for its landmarks one after the other, so swapped
// pages or a wrong page number make the search fail.
TEST_F(cli_fixture, CertificatePagesReadInOrder) {
  make_station({"--type IA --direction cw --min 10 --max 100 --resolution 0.5 --equipment EQ-9 --serial S9 "
                "--manufacturer Demo --model M9"});
  ASSERT_EQ(wzk_cli("simulate --type IA --direction cw --min 10 --max 100 --out run.sim").status, 0);
  const program_result r =
      wzk_cli("calibrate --tool 1 --operator 1 --procedure iso6789 --temperature 21 --humidity 45 --sim run.sim --no-open");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read(dir + "/opened.txt"), "");  // --no-open
  const std::string pdf = sh("ls *.pdf").out;
  const std::string text = sh("pdftotext -layout " + pdf.substr(0, pdf.size() - 1) + " -").out;
  const char* in_order[] = {"Kalibrierschein nach DIN EN ISO 6789:2003-10", "Calibration Certificate", "Seite 1 / 5",
                            "Kalibrierverfahren", "Seite 2 / 5", "Seite 3 / 5", "Seite 4 / 5",
                            "Konformitätsaussage", "Seite 5 / 5"};
  std::size_t at = 0;
  for (const char* t : in_order) {
    const std::size_t found = text.find(t, at);
    ASSERT_NE(found, std::string::npos) << t << "\n" << text;
    at = found;
  }
}

// With 0.0555 a value at 10 Nm reads 10.555, a deviation of -5.26 %, which is out of tolerance and
// gives exit status 1. Page 4 is then rendered to pixels, because extracted text does not tell
// colours.
TEST_F(cli_fixture, RedValuesAreRedInTheRendering) {
  make_station({"--type IB --direction cw --min 10 --max 100 --resolution 0.5 --equipment E --serial S "
                "--manufacturer M --model X"});
  ASSERT_EQ(wzk_cli("simulate --type IB --direction cw --min 10 --max 100 --deviation 0.0555 --out run.sim").status, 0);
  ASSERT_EQ(wzk_cli("calibrate --tool 1 --operator 1 --procedure iso6789 --temperature 21 --humidity 45 --sim "
                    "run.sim --no-open")
                .status,
            1);
  ASSERT_EQ(sh("pdftoppm -f 4 -l 4 -r 100 *.pdf page").status, 0);
  const std::string ppm = read(dir + "/page-4.ppm");
  // The header loop below indexes without a bounds check, so an empty or missing image has to stop
  // the test here.
  ASSERT_GT(ppm.size(), 1000u);
  // Skip the header (P6, size, maxval) and count clearly red pixels.
  std::size_t pos = 0;
  for (int fields = 0; fields < 4; ++fields) {
    while (isspace(static_cast<unsigned char>(ppm[pos]))) ++pos;
    while (!isspace(static_cast<unsigned char>(ppm[pos]))) ++pos;
  }
  // Exactly one whitespace byte separates maxval from the pixels. Skipping more could swallow
  // pixel bytes that happen to have a whitespace value and shift the colour channels.
  ++pos;
  int red = 0;
  for (; pos + 2 < ppm.size(); pos += 3) {
    // Plain char may be signed, in which case a bright 200 would compare as -56 and never count as
    // red.
    const unsigned char R = ppm[pos], G = ppm[pos + 1], B = ppm[pos + 2];
    if (R > 150 && G < 100 && B < 100) ++red;
  }
  EXPECT_GT(red, 50);
}

class calibrate_signals : public cli_fixture {
protected:
  void SetUp() override {
    cli_fixture::SetUp();
    make_station({"--type IA --direction cw --min 10 --max 50 --resolution 0.1 --equipment E1 --serial S1 "
                  "--manufacturer M --model X"});
    ASSERT_EQ(wzk_cli("simulate --type IA --direction cw --min 10 --max 50 --out ia.sim").status, 0);
  }
  // Returns the command line instead of running it, so that a test can put it in the background,
  // into a pipe or under a limit.
  std::string calibrate(const std::string& extra = "") {
    return "'" + cli + "' calibrate --db kalvimo.db --tool 1 --operator 1 --procedure iso6789 --temperature 21 "
           "--humidity 45 --sim ia.sim --no-open " + extra;
  }
};

TEST_F(calibrate_signals, TerminationAndHangupStopTheRunLikeCtrlC) {
  // A shell without job control starts background commands with SIGINT ignored, so the INT round
  // passes only if the program installs its own handler. The shell's `wait` hands on the exit
  // status, which must be 3 and not the 128 + n of a process killed by a signal.
  for (const char* sig : {"TERM", "HUP", "INT"}) {
    // In real time the run takes a minute; the signal comes after a second.
    const program_result r =
        sh("true && (" + calibrate("--realtime") + " & pid=$!; sleep 1; kill -" + sig + " $pid; wait $pid; echo status=$?)");
    EXPECT_NE(r.out.find("status=3\n"), std::string::npos) << sig << ": " << r.out << r.err;
    EXPECT_NE(r.err.find("wzk_cli calibrate: the run was stopped; nothing was stored\n"), std::string::npos)
        << sig << ": " << r.err;
    // Nothing may be stored in any round, which also lets the three rounds share one database.
    EXPECT_EQ(sql("SELECT count(*) FROM measurement;"), "0\n") << sig;
  }
}

// `true` exits at once and leaves a pipe without a reader. The status goes to standard error
// because standard output is that pipe, and the pipeline itself would report the status of `true`.
// A program killed by SIGPIPE would show 141 here instead of 2.
TEST_F(calibrate_signals, ClosedStandardOutputDoesNotEndTheRun) {
  // The reader is gone before the first line: every write fails with EPIPE.
  const program_result r = sh("true && { (" + calibrate() + "; echo status=$? >&2) | true; }");
  EXPECT_NE(r.err.find("status=2\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("run 1 was stored in kalvimo.db, but writing to standard output failed: "),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("(verdict: Kalibrierung innerhalb Toleranz)"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(sql("SELECT count(*) FROM measurement_item;"), "15\n");
}

// An ignored signal stays ignored across exec, so with XFSZ trapped to nothing a write over the
// limit returns the error "File too large" instead of killing the program. The run must be stored
// in full all the same, with its 3 * 5 = 15 values.
TEST_F(calibrate_signals, RawLogThatCouldNotBeWrittenIsReportedAfterTheStoredRun) {
  // A file size limit stands in for a full disk: the database is small, the raw log is not.
  const program_result r = sh("trap '' XFSZ; ulimit -f 64; " + calibrate());
  EXPECT_EQ(r.status, 2) << r.out << r.err;
  EXPECT_NE(r.out.find("run 1 stored in kalvimo.db\n"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find(".log could not be written completely: File too large"), std::string::npos) << r.err;
  EXPECT_EQ(sql("SELECT count(*) FROM measurement_item;"), "15\n");
}
