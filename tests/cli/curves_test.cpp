// wzk_cli curves on runs made with simulate and calibrate: the PDF read back
// with pdftotext and pdftoppm, the PNG files, and raw logs that were cut or
// edited after the run.
#include <cstdlib>
#include <iterator>
#include <regex>

#include "cli_fixture.h"

namespace {

// A page of a PDF rendered by pdftoppm as a binary PPM.
struct pixmap {
  int width = 0, height = 0;
  // Three bytes per pixel, row after row from the top without padding.
  std::string rgb;
  bool red(int x, int y) const {
    // The pixel must lie inside the picture; nothing checks it. With a width of 100, pixel (5, 2)
    // starts at byte 3 * (2 * 100 + 5) = 615. The bytes are read as unsigned because a signed char
    // would turn 255 into -1 and no pixel would pass as red.
    const auto* p = reinterpret_cast<const unsigned char*>(rgb.data()) + 3 * (std::size_t(y) * width + x);
    // The limits leave room for smoothed edges but keep out white and pale tints, whose green and
    // blue are high: (255, 180, 180) is not red.
    return p[0] > 200 && p[1] < 90 && p[2] < 90;
  }
};

pixmap read_ppm(const std::string& data) {
  pixmap m;
  int maxval = 0;
  std::size_t at = 0;
  // Leaves `at` on the whitespace behind the token, which the step to the pixel data relies on.
  auto next_token = [&]() {
    while (at < data.size() && std::isspace(static_cast<unsigned char>(data[at]))) ++at;
    std::size_t start = at;
    while (at < data.size() && !std::isspace(static_cast<unsigned char>(data[at]))) ++at;
    return data.substr(start, at - start);
  };
  EXPECT_EQ(next_token(), "P6");
  m.width = std::stoi(next_token());
  m.height = std::stoi(next_token());
  maxval = std::stoi(next_token());
  EXPECT_EQ(maxval, 255);
  // Just one whitespace byte separates the header from the pixels. Skipping more could eat pixel
  // bytes that happen to be 10 or 32. In "P6\n2 1\n255\n" the last token ends at 10, so the pixels
  // start at 11.
  m.rgb = data.substr(at + 1);
  // Also fails if more than one page was rendered, since the further pages would follow in the
  // same output.
  EXPECT_EQ(m.rgb.size(), std::size_t(m.width) * m.height * 3);
  return m;
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  // The search goes on one character after each hit, so overlapping hits count too: "aa" is found
  // twice in "aaa".
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

const char* const wrench = "--type IA --direction cw --min 10 --max 100";
const char* const clicker = "--type IIA --direction cw --min 10 --max 50";

class curves_cli : public cli_fixture {
protected:
  void SetUp() override {
    cli_fixture::SetUp();
    // The order gives the ids the tests use: the wrench is tool 1, the click tool is tool 2.
    make_station({std::string(wrench) + " --resolution 0.5 --equipment E1 --serial W1 --manufacturer Demo --model M",
                  std::string(clicker) + " --resolution 0.1 --equipment E2 --serial K1 --manufacturer Demo --model K"});
  }
  // Simulates and calibrates a run; returns its stored id.
  int run(int tool, const std::string& plan, const std::string& procedure, const std::string& extra,
          const std::string& calibrate_extra = "") {
    // The counter names the input file and is also returned as the run's id. That holds as long as
    // a test stores its measurements through this method alone, one for each call.
    const std::string sim = "run" + std::to_string(++runs) + ".sim";
    EXPECT_EQ(wzk_cli("simulate " + plan + " --procedure " + procedure + " --noise 0.02 " + extra + " --out " + sim).status, 0);
    const program_result r = wzk_cli("calibrate --tool " + std::to_string(tool) + " --operator 1 --procedure " +
                                     procedure + " --temperature 21 --humidity 45 --no-open --sim " + sim + " " +
                                     calibrate_extra);
    // Exit 1 is accepted because a run out of tolerance is stored as well, and some tests want
    // just that.
    EXPECT_LE(r.status, 1) << r.out << r.err;
    return runs;
  }
  std::string raw_log(int id) {
    std::string path = sql("SELECT raw_data_filename FROM measurement WHERE id = " + std::to_string(id) + ";");
    // Removes the newline after the selected path. The run must exist, as an empty answer would
    // leave nothing to remove.
    path.pop_back();
    return dir + "/" + path;
  }
  // -layout keeps what stands side by side on one text line, so a label with its number and values
  // can be searched as one string.
  std::string pdf_text(const std::string& pdf) { return sh("pdftotext -layout " + pdf + " -").out; }
  int runs = 0;
};

TEST_F(curves_cli, ChartsOfAClickToolShowValuesRiseTimesAndBilingualLabels) {
  // Value 2 clicks 8 % high and 0.3 s after 80 %: out of tolerance and too fast, stored as it is.
  const int id = run(2, clicker, "iso6789", "--deviation 0.01,0.08,0.01 --rise-time 1,0.3,1 --timing-repeat no",
                     "--timing-repeat no");
  const program_result r = wzk_cli("curves --run " + std::to_string(id) + " --out c.pdf");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "curves: c.pdf\n");
  EXPECT_EQ(sh("pdfinfo c.pdf | grep Pages").out, "Pages:           3\n");
  const std::string text = pdf_text("c.pdf");
  for (const char* label :
       {"Drehmomentverläufe des Kalibrierlaufs 1", "Torque curves of calibration run 1", "Nullstellung", "Zeroing",
        "Vorbelastung", "Preloading", "Die Auswertung des Rohdatenprotokolls ergibt die gespeicherten Messwerte.",
        "Replaying the raw torque log gives the stored measurement values.", "Nr. 2 Nennwert 10.00 Nm Messwert 10.80 Nm",
        "No. 2 nominal value 10.00 Nm measured value 10.80 Nm", "Nr. 15 Nennwert 50.00 Nm Messwert 50.50 Nm",
        "0.30 s", "Seite 2 / 3", "Seite 3 / 3"})
    EXPECT_NE(text.find(label), std::string::npos) << label << "\n" << text;
  // Every value has its chart with the trigger, the 80 % level, rise time and time axis.
  EXPECT_EQ(count(text, "Nennwert "), 15u);
  EXPECT_EQ(count(text, "Auslösung"), 15u);
  EXPECT_EQ(count(text, "Trigger"), 15u);
  EXPECT_EQ(count(text, "80 %"), 15u);
  // One digit, two decimals and a bare "s" match the rise times but neither the torques in Nm nor
  // the axis label "Zeit [s]".
  const std::regex rise_time("[0-9]\\.[0-9]{2} s");
  EXPECT_EQ(std::distance(std::sregex_iterator(text.begin(), text.end(), rise_time), std::sregex_iterator()), 15);
  // One more than the values: the sixteenth time axis belongs to a chart that is not of a single
  // value.
  EXPECT_EQ(count(text, "Zeit [s]"), 16u);
  EXPECT_EQ(count(text, "Time [s]"), 16u);

  // The red curve is red, and it is the chart of value 2 (first row, middle
  // column of page 2) that holds every red pixel.
  const pixmap page = read_ppm(sh("pdftoppm -r 60 -f 2 -l 2 c.pdf").out);
  ASSERT_GT(page.width, 400);
  // Taken from the rendered width of a landscape A4 page: 702 pixels over 29.7 cm give about 23.6
  // per cm, so the box below spans roughly x 246 to 456 and y 55 to 198.
  const double px_per_cm = page.width / 29.7;
  int inside = 0, outside = 0;
  for (int y = 0; y < page.height; ++y)
    for (int x = 0; x < page.width; ++x) {
      if (!page.red(x, y)) continue;
      const double cx = x / px_per_cm, cy = y / px_per_cm;
      if (cx > 10.4 && cx < 19.3 && cy > 2.3 && cy < 8.4)
        ++inside;
      else
        ++outside;
    }
  EXPECT_GT(inside, 100);
  EXPECT_EQ(outside, 0);
}

// The lists count measurements, not values: the second is 8 % high, the third rises in 0.3 s and
// the fourth is right, so all three belong to value 2.
TEST_F(curves_cli, RepeatsRejectedAreDrawnFaintAndARunInToleranceHasNoRed) {
  // Value 2 is measured three times: out of tolerance, then too fast, then right.
  const int id = run(2, clicker, "iso6789-repeats", "--deviation 0.01,0.08,0.01 --rise-time 1,1,0.3,1");
  ASSERT_EQ(sql("SELECT count(*) FROM measurement_item WHERE measurement = " + std::to_string(id) + ";"), "15\n");
  ASSERT_EQ(sh("mkdir png").status, 0);
  const program_result r = wzk_cli("curves --run " + std::to_string(id) + " --out r.pdf --png png");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "curves: r.pdf\npng: png (16 files)\n");
  EXPECT_EQ(sh("ls png | wc -l").out, "16\n");
  EXPECT_EQ(sh("head -c 8 png/value_02.png | od -An -tx1 | tr -d ' \\n'").out, "89504e470d0a1a0a");
  for (int page : {2, 3}) {
    const pixmap p = read_ppm(sh("pdftoppm -r 40 -f " + std::to_string(page) + " -l " + std::to_string(page) + " r.pdf").out);
    int red = 0;
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x) red += p.red(x, y);
    EXPECT_EQ(red, 0) << "page " << page;
  }
  const std::string text = pdf_text("r.pdf");
  // Rejected attempts share the chart of their value; charts of their own would make it 17.
  EXPECT_EQ(count(text, "Nennwert "), 15u);
  EXPECT_NE(text.find("ergibt die gespeicherten Messwerte"), std::string::npos);
}

TEST_F(curves_cli, ACutRawLogGivesExitOneAndTheNoteOnThePage) {
  const int id = run(1, wrench, "iso6789", "--deviation 0.01");
  const std::string log = raw_log(id);
  // The detour over a second file is needed because the shell would empty the log before head
  // could read it.
  ASSERT_EQ(sh("head -n 20000 '" + log + "' > cut && mv cut '" + log + "'").status, 0);
  const program_result r = wzk_cli("curves --run " + std::to_string(id));
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_EQ(r.out, "curves: run1_curves.pdf\n");
  EXPECT_NE(r.err.find("does not give the stored values of run 1"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("the log ends after"), std::string::npos) << r.err;
  const std::string text = pdf_text("run1_curves.pdf");
  EXPECT_NE(text.find("ergibt nicht die gespeicherten Messwerte"), std::string::npos) << text;
  EXPECT_NE(text.find("does not give the stored measurement values (log edited or cut)"), std::string::npos);
  EXPECT_NE(text.find("the replay gives 3 values, the run stores 15"), std::string::npos) << text;
}

TEST_F(curves_cli, AnEditedPeakIsNamedWithItsStoredValue) {
  const int id = run(1, wrench, "iso6789", "--deviation 0.01");
  const std::string log = raw_log(id);
  // The first sample that reaches value 1 is raised by 2 Nm.
  const std::string stored = sql("SELECT indicated_value FROM measurement_item WHERE measurement = 1 ORDER BY id LIMIT 1;");
  std::ifstream in(log);
  std::string line, edited;
  bool done = false;
  while (std::getline(in, line)) {
    // Both texts are compared as numbers, so "20.2" equals "20.20", and strtod stops at the tab or
    // newline behind the number. Lines starting with # are no samples.
    if (!done && line[0] != '#' && std::strtod(line.c_str(), nullptr) == std::strtod(stored.c_str(), nullptr)) {
      line = std::to_string(std::strtod(stored.c_str(), nullptr) + 2) + "\t0";
      done = true;
    }
    edited += line + "\n";
  }
  // Without a changed sample the replay would agree and the checks below would fail for the wrong
  // reason.
  ASSERT_TRUE(done);
  // The unnamed stream is closed at the end of this statement, so the log is fully written before
  // curves reads it.
  std::ofstream(log) << edited;
  const program_result r = wzk_cli("curves --run 1 --out e.pdf");
  EXPECT_EQ(r.status, 1) << r.err;
  // The stored 20.20 Nm is 20 * 1.01; the raised sample makes the replay read 22.20 Nm.
  EXPECT_NE(r.err.find("Wert / value 1: gespeichert / stored 20.20 Nm, Auswertung / replayed 22.20 Nm"), std::string::npos)
      << r.err;
  const std::string text = pdf_text("e.pdf");
  EXPECT_NE(text.find("gespeichert: 20.20 Nm"), std::string::npos) << text;
  EXPECT_NE(text.find("stored: 20.20 Nm"), std::string::npos);
  EXPECT_NE(text.find("Messwert 22.20 Nm"), std::string::npos);
}

TEST_F(curves_cli, WhatCannotBeReadIsNamed) {
  const int id = run(1, wrench, "iso6789", "--deviation 0.01");
  const std::string log = raw_log(id);
  // The case that moves the log away has to stay last, as run 1 has no raw log from then on.
  const struct {
    std::string prepare, arguments, message;
  } cases[] = {
      {"", "curves --run 7", "No measurement with given id 7"},
      {"", "curves", "--run"},
      {"", "curves --run 1 --db other.db", "other.db"},
      {"", "curves --run 1 --png nowhere/deeper", "cannot write PNG files to nowhere/deeper"},
      {"mv '" + log + "' moved.log", "curves --run 1", "cannot read the raw torque log ./logfiles/"},
  };
  for (const auto& c : cases) {
    if (!c.prepare.empty()) {
      ASSERT_EQ(sh(c.prepare).status, 0);
    }
    const program_result r = wzk_cli(c.arguments);
    // Exit 2 stands for a request that could not be carried out, unlike exit 1, where the PDF is
    // written with a note.
    EXPECT_EQ(r.status, 2) << c.arguments;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.arguments << ": " << r.err;
  }
}

}  // namespace
