#include "table_cells.h"

#include <FL/fl_draw.H>

void draw_header_cell(const char* text, int X, int Y, int W, int H, Fl_Color header_color) {
  fl_push_clip(X, Y, W, H);
  fl_draw_box(FL_THIN_UP_BOX, X, Y, W, H, header_color);
  fl_color(FL_BLACK);
  fl_draw(text, X, Y, W, H, FL_ALIGN_CENTER);
  fl_pop_clip();
}

void draw_data_cell(const char* text, int X, int Y, int W, int H, Fl_Color background, Fl_Color frame) {
  fl_push_clip(X, Y, W, H);
  fl_color(background);
  fl_rectf(X, Y, W, H);
  fl_color(FL_GRAY0);
  fl_draw(text, X, Y, W, H, FL_ALIGN_CENTER);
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
