// Runs, records and helpers shared by the certificate tests: real PDFs are
// written to a temp directory and read back with poppler's tools.
#pragma once

#include <cairo-pdf.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layout.h"
#include "pdf_text.h"
#include "program.h"
#include "records.h"
#include "release_font_caches.h"
#include "sample_runs.h"
#include "scratch_dir.h"

namespace fixtures {

// The helpers every test folder shares: sample runs, programs, scratch
// directories, PDF text.
using namespace test_support;
using temp_dir = test_support::scratch_dir;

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
