// Runs, records and helpers shared by the certificate tests: real PDFs are
// written to a temp directory and read back with poppler's tools.
#pragma once

#include <cairo-pdf.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "layout.h"
#include "records.h"
#include "../common/release_font_caches.h"

extern char** environ;

namespace fixtures {

inline test_person operator_record() {
  test_person tp;
  tp.name = "Erika Mustermann";
  tp.supervisor = "Max Meier";
  tp.uncertainty = 0.0048;  // with the device's 0.0036: w = 0.3 %, interval 0.60 %
  return tp;
}

inline torque_tester device_record() {
  torque_tester tt;
  tt.serial_number = "WZK-0815";
  tt.manufacturer = "WZK";
  tt.model = "DTT 200";
  tt.next_calibration_date = "2025-06-30";
  tt.calibration_date = "2024-06-30";
  tt.calibration_number = "K-4711";
  tt.max_torque = 200;
  tt.resolution = 0.01;  // two decimals for every torque
  tt.uncertainty_of_measurement = 0.0036;
  return tt;
}

inline test_object tool(const std::string& type, const std::string& cls, int dir, double min_t, double max_t) {
  test_object to;
  to.active = true;
  to.equipment_number = "PM-17";
  to.serial_number = "SN-" + type + cls;
  to.manufacturer = "Hazet";
  to.model = "Tork " + type + cls;
  to.DIN_type = type;
  to.DIN_class = cls;
  to.dir_of_rotation = dir;
  to.lever_length = 0.35;
  to.min_torque = min_t;
  to.max_torque = max_t;
  to.resolution = 0.5;
  to.attachments = "Knarre 1/2\"";
  to.accuracy = 0;  // permissible deviation from the ISO 6789 table
  to.peak_trigger2_factor = 0;
  return to;
}

// Five values per nominal value at 20, 60 and 100 % of max, in each listed
// direction; indicated values scatter by +-0.1 % around the nominal value.
inline void add_three_step_series(measurement& m, double max, int sign, double rise_time) {
  static const double scatter[5] = {0.001, -0.001, 0.0005, -0.0005, 0.0};
  for (double f : {0.2, 0.6, 1.0})
    for (double s : scatter) {
      const double nominal = sign * f * max;
      m.add_measurement_item("2024-05-02 10:00:00", nominal, nominal * (1 + s), rise_time);
    }
}

// Clockwise and counter-clockwise IB wrench up to 50 Nm (tolerance 4 %); the
// first value at 10 Nm reads 9.5 Nm: deviation 5.26 %, outside.
inline void fill_type_one_both_directions(measurement& m) {
  m.id = 7;
  m.norm = "ISO6789";
  m.tp = operator_record();
  m.to = tool("I", "B", 0, 10, 50);
  m.tt = device_record();
  m.start_time = "2024-05-02 09:58:12";
  m.end_time = "2024-05-02 10:04:40";
  m.temperature = 21.4;
  m.humidity = 45;
  add_three_step_series(m, 50, +1, -1);
  add_three_step_series(m, 50, -1, -1);
  m.measurement_items[0]->indicated_value = 9.5;
}

// Clockwise IIA click wrench up to 20 Nm, all values inside; the third click
// rose in 0.3 s, faster than the time window allows.
inline void fill_type_two_clockwise(measurement& m) {
  m.id = 8;
  m.norm = "ISO6789 with repeats";
  m.tp = operator_record();
  m.to = tool("II", "A", 1, 4, 20);
  m.tt = device_record();
  m.start_time = "2024-05-03 08:00:00";
  m.end_time = "2024-05-03 08:06:00";
  m.temperature = 22;
  m.humidity = 50.5;
  add_three_step_series(m, 20, +1, 1.2);
  m.measurement_items[2]->rise_time = 0.3;
}

// A one-page PDF context scaled to centimetres at the certificate's text size,
// closed (and the file finished) when it goes out of scope, also on an error.
// An empty file name gives a context that discards its output.
struct pdf_page {
  cairo_surface_t* surface;
  cairo_t* cr;
  explicit pdf_page(const std::string& file = "")
      : surface(file.empty() ? cairo_pdf_surface_create_for_stream(nullptr, nullptr, certificate::page_width_pt,
                                                                   certificate::page_height_pt)
                             : cairo_pdf_surface_create(file.c_str(), certificate::page_width_pt,
                                                        certificate::page_height_pt)),
        cr(cairo_create(surface)) {
    cairo_scale(cr, certificate::points_per_cm, certificate::points_per_cm);
    cairo_set_font_size(cr, certificate::size_text);
  }
  ~pdf_page() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  pdf_page(const pdf_page&) = delete;
  pdf_page& operator=(const pdf_page&) = delete;
};

// Runs a program with an argument vector (no shell) and returns its standard
// output; fails the test when it cannot be run or exits non-zero.
inline std::string run_program(const std::vector<std::string>& argv) {
  int out[2];
  if (pipe(out) != 0) {
    ADD_FAILURE() << "pipe failed";
    return "";
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string text;
  if (rc == 0) {
    char buf[4096];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
  }
  close(out[0]);
  if (rc != 0) {
    ADD_FAILURE() << "cannot run " << argv[0];
    return "";
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << argv[0] << " failed";
  return text;
}

// A fresh directory under the system's temp dir, removed with its files at the end.
class temp_dir {
public:
  temp_dir() {
    char tmpl[] = "/tmp/wzk_certificate_XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~temp_dir() { run_quiet({"rm", "-rf", path_}); }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

private:
  static void run_quiet(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) == 0) waitpid(pid, nullptr, 0);
  }
  std::string path_;
};

inline bool file_exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Page n of a PDF as text, in layout order. The crop area is larger than the
// page so that lines running past the right edge (a substitute font wider
// than Georgia) are read in full.
inline std::string page_text(const std::string& pdf, int page) {
  const std::string n = std::to_string(page);
  return run_program({"pdftotext", "-layout", "-f", n, "-l", n, "-x", "0", "-y", "0", "-W", "3000", "-H", "3000",
                      pdf, "-"});
}

// Checks that the texts occur in this order in haystack; names the first missing one.
inline ::testing::AssertionResult contains_in_order(const std::string& haystack,
                                                    const std::vector<std::string>& texts) {
  std::size_t pos = 0;
  for (const auto& t : texts) {
    std::size_t found = haystack.find(t, pos);
    if (found == std::string::npos)
      return ::testing::AssertionFailure() << "\"" << t << "\" not found (in order) in:\n" << haystack;
    pos = found + t.size();
  }
  return ::testing::AssertionSuccess();
}

// Collapses runs of blanks so that layout columns do not matter to a comparison.
inline std::string squeeze_blanks(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == ' ' && !out.empty() && out.back() == ' ') continue;
    out += c;
  }
  return out;
}

}  // namespace fixtures
