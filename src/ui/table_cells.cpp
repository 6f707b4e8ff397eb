#include "table_cells.h"

#include <FL/fl_draw.H>

#include <string>

namespace {

// Room a cell's text leaves free on either side.
const int cell_margin = 3;

bool fits(const char* text, int W) { return fl_width(text) <= W - 2 * cell_margin; }

}  // namespace

std::string fitted_cell_text(const char* text, int W) {
  if (fits(text, W)) return text;
  // The start of the text, cut before a character (never inside one), with an ellipsis.
  std::string cut = text;
  while (!cut.empty()) {
    // The last character: its continuation bytes, then its first byte.
    while (!cut.empty()) {
      const unsigned char last = static_cast<unsigned char>(cut.back());
      cut.pop_back();
      if ((last & 0xC0) != 0x80) break;
    }
    const std::string shown = cut + "…";
    if (fits(shown.c_str(), W)) return shown;
  }
  return "";
}

void draw_header_cell(const char* text, int X, int Y, int W, int H, Fl_Color header_color) {
  fl_push_clip(X, Y, W, H);
  fl_draw_box(FL_THIN_UP_BOX, X, Y, W, H, header_color);
  fl_color(FL_BLACK);
  // A header names its row or column whole: a smaller font before any cut.
  const Fl_Font font = fl_font();
  const Fl_Fontsize size = fl_size();
  for (Fl_Fontsize smaller = size; smaller > 9 && !fits(text, W); --smaller) fl_font(font, smaller - 1);
  const std::string shown = fitted_cell_text(text, W);
  fl_draw(shown.c_str(), X, Y, W, H, FL_ALIGN_CENTER);
  fl_font(font, size);
  fl_pop_clip();
}

void draw_data_cell(const char* text, int X, int Y, int W, int H, Fl_Color background, Fl_Color frame) {
  fl_push_clip(X, Y, W, H);
  fl_color(background);
  fl_rectf(X, Y, W, H);
  fl_color(FL_GRAY0);
  // A text longer than its cell shows its start, not a middle piece.
  if (fits(text, W))
    fl_draw(text, X, Y, W, H, FL_ALIGN_CENTER);
  else
    fl_draw(fitted_cell_text(text, W).c_str(), X + cell_margin, Y, W - 2 * cell_margin, H, FL_ALIGN_LEFT);
  fl_color(frame);
  fl_rect(X, Y, W, H);
  fl_pop_clip();
}
Fl_Color outcome_color(std::optional<run_outcome> outcome) {
  if (!outcome) return FL_GREEN;
  switch (*outcome) {
    case run_outcome::within_tolerance: return FL_GREEN;
    case run_outcome::click_timing_violated: return FL_YELLOW;
    case run_outcome::outside_tolerance:
    case run_outcome::stopped: break;
  }
  return FL_RED;
}
