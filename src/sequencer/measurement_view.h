// What the controller needs of a measurement table: the window's table
// widget implements it, the command line and the tests bring their own.
#pragma once

class measurement_view {
public:
  virtual ~measurement_view() = default;
  virtual void clear() = 0;
  // A new row for a nominal value, in the order the plan meets them.
  virtual void add_nominal_value(double nominal) = 0;
  // The next measured value of the current row; overwrite says that the next
  // value replaces this one (a repeat). color is an FLTK colour index.
  virtual void add_measurement(double value, bool overwrite, int color) = 0;
  virtual void set_rows_cols(int rows, int cols) = 0;
};
