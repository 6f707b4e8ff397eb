/*
 * Draws a list of records and turns a double click into a callback that carries a record id. The
 * base class handles an event first, so the selection is current when the id is looked up. Texts
 * and ids come from the subclass through virtual functions.
 */
#include "db_search_table.h"

#include <FL/fl_draw.H>

#include "table_cells.h"

db_search_table::db_search_table(int X, int Y, int W, int H, const char* L) : Fl_Table_Row(X, Y, W, H, L) {}

void db_search_table::do_select_cb() {
  if (!cb) return;
  // An id of 0 means nothing is selected, so the callback is not called with 0.
  if (const int id = selected_record_id()) cb(id);
}

int db_search_table::selected_record_id() {
  for (int r = 0; r < rows(); ++r)
    if (row_selected(r)) return record_id(r);
  return 0;
}

int db_search_table::handle(int event) {
  const int handled = Fl_Table_Row::handle(event);
  // FLTK's click count is 0 for a single click and 1 for a double.
  if (event == FL_PUSH && Fl::event_clicks()) {
    do_select_cb();
    return 1;
  }
  return handled;
}

Fl_Color db_search_table::cell_background(int row, int) { return row_selected(row) ? FL_YELLOW : FL_WHITE; }

void db_search_table::draw_cell(TableContext context, int R, int C, int X, int Y, int W, int H) {
  switch (context) {
    case CONTEXT_STARTPAGE:
      fl_font(FL_HELVETICA, text_size);
      return;
    case CONTEXT_ROW_HEADER:
      draw_header_cell(row_header_text(R), X, Y, W, H, row_header_color());
      return;
    case CONTEXT_COL_HEADER:
      draw_header_cell(col_header_text(C), X, Y, W, H, row_header_color());
      return;
    case CONTEXT_CELL:
      draw_data_cell(cell_text(R, C), X, Y, W, H, cell_background(R, C), color());
      return;
    default:
      return;
  }
}
