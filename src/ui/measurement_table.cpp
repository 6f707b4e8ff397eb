/*
 * Keeps measured values in one flat list and draws them as a grid. The caller sets the grid's size
 * and appends nominal and peak values; draw_cell later turns row and column into a list index. The
 * text functions share one buffer, so a returned text must be used before the next one is asked
 * for. Values and colours are added and removed together, which keeps their indexes matched.
 */
#include "measurement_table.h"

#include <FL/fl_draw.H>

#include <cstdio>

#include "table_cells.h"

namespace {
// Shared by every cell: texts are formatted here on each draw, so drawing
// allocates nothing.
char s[40];
}  // namespace

measurement_table::measurement_table(int X, int Y, int W, int H, const char* L) : Fl_Table(X, Y, W, H, L) {
  rows(1);
  row_header(1);
  row_height_all(25);
  row_header_width(90);
  row_resize(0);
  cols(1);
  col_header(1);
  col_width_all(70);
}

void measurement_table::clear() {
  nominal_values.clear();
  peak_values.clear();
  colors.clear();
}

void measurement_table::add_nominal_value(double nom) { nominal_values.push_back(nom); }

void measurement_table::add_measurement(double v, bool overwrite, int c) {
  // The flag comes from the previous call: after 5.0 with overwrite true, adding 5.2 leaves only
  // 5.2. It survives clear(), so the list may be empty here and must be tested before pop_back.
  if (next_measurement_replaces_last && !peak_values.empty()) {
    peak_values.pop_back();
    colors.pop_back();
  }
  peak_values.push_back(v);
  colors.push_back(static_cast<unsigned int>(c));
  next_measurement_replaces_last = overwrite;
  redraw();
}

void measurement_table::set_rows_cols(int r, int c) {
  rows(r);
  cols(c);
}

const char* measurement_table::row_header_text(int row) {
  // Null tells draw_cell to leave out the header of a row that has no nominal value yet.
  if (row < 0 || row >= static_cast<int>(nominal_values.size())) return nullptr;
  std::snprintf(s, sizeof s, "%.*f Nm", digits, nominal_values[row]);
  return s;
}

const char* measurement_table::col_header_text(int col) {
  std::snprintf(s, sizeof s, "%d", col + 1);
  return s;
}

const char* measurement_table::cell_text(int row, int col) {
  // With 5 columns, row 2 column 1 is index 11. Changing the column count therefore moves stored
  // values to other cells.
  const long i = static_cast<long>(row) * cols() + col;
  if (i >= 0 && i < static_cast<long>(peak_values.size()))
    std::snprintf(s, sizeof s, "%.*f", digits, peak_values[i]);
  else
    std::snprintf(s, sizeof s, "---");
  return s;
}

Fl_Color measurement_table::cell_color(int row, int col) {
  const long i = static_cast<long>(row) * cols() + col;
  return i >= 0 && i < static_cast<long>(colors.size()) ? colors[i] : FL_WHITE;
}

void measurement_table::draw_cell(TableContext context, int R, int C, int X, int Y, int W, int H) {
  switch (context) {
    case CONTEXT_STARTPAGE:
      fl_font(FL_HELVETICA, 16);
      return;
    case CONTEXT_ROW_HEADER:
      if (const char* text = row_header_text(R)) draw_header_cell(text, X, Y, W, H, row_header_color());
      return;
    case CONTEXT_COL_HEADER:
      draw_header_cell(col_header_text(C), X, Y, W, H, row_header_color());
      return;
    case CONTEXT_CELL:
      draw_data_cell(cell_text(R, C), X, Y, W, H, cell_color(R, C), color());
      return;
    default:
      return;
  }
}
