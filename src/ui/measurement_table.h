// The run panel's grid of measured values: one row per nominal value, one
// column per repetition, each cell coloured by its evaluation. The
// controller fills it through its measurement view.
#pragma once

#include <FL/Fl_Table.H>

#include <vector>

#include "measurement_view.h"

class measurement_table : public Fl_Table, public measurement_view {
public:
  std::vector<double> nominal_values;  // row labels, in row order
  std::vector<double> peak_values;     // flat: row 0 columns 0..n-1, then row 1 ...
  std::vector<unsigned int> colors;    // background of each peak value
  bool next_measurement_replaces_last = false;
  int digits = 2;

  measurement_table(int X, int Y, int W, int H, const char* L = nullptr);

  void set_digits(int d) { digits = d; }
  // Empties the three vectors; rows, columns and the replace flag stay.
  void clear() override;
  void add_nominal_value(double nom) override;
  void add_measurement(double v, bool overwrite, int c) override;
  void set_rows_cols(int r, int c) override;

  // The text a cell shows (what draw_cell draws), for a row header, a
  // column header or a value cell.
  const char* row_header_text(int row);
  const char* col_header_text(int col);
  const char* cell_text(int row, int col);
  Fl_Color cell_color(int row, int col);

protected:
  void draw_cell(TableContext context, int R, int C, int X, int Y, int W, int H) override;
};
