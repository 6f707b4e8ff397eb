// A row-selection table that lists the records a search found (read on a
// worker by the window's errands, never by the table) and hands the chosen
// record's id to a select callback.
#pragma once

#include <FL/Fl_Table_Row.H>

#include <string>

typedef void select_cb(int id);

class db_search_table : public Fl_Table_Row {
public:
  db_search_table(int X, int Y, int W, int H, const char* L = nullptr);

  void set_select_cb(select_cb* c) { cb = c; }

  // Hands the record id of the first selected row to the select callback;
  // nothing happens without a callback or a selected row.
  void do_select_cb();
  // The record id of the first selected row, 0 when no row is selected.
  int selected_record_id();
  // A double click chooses the row the first click selected.
  int handle(int event) override;

  // Text of a row header, column header or cell, as draw_cell draws it.
  virtual const char* row_header_text(int row) = 0;
  virtual const char* col_header_text(int col) = 0;
  virtual const char* cell_text(int row, int col) = 0;
  virtual int record_id(int row) const = 0;
  // A cell's background: yellow for the selected row, else white.
  virtual Fl_Color cell_background(int row, int col);

protected:
  select_cb* cb = nullptr;
  int text_size = 16;

  void draw_cell(TableContext context, int R, int C, int X, int Y, int W, int H) override;
};
