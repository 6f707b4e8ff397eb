/*
 * Queries tool records and shows them in the table, either as a search result or as the list of
 * due tools. find and read_due are static and touch no member, so they can run on the worker's
 * connection; show_found and show_due take over their result and change the widget. Both modes
 * draw from vto, while due holds the matching calibration data and listing_due says whether the
 * seventh column exists.
 */
#include "test_object_table.h"

#include <cstdio>

#include "i18n.h"

namespace {
char s[40];  // every cell text of this table, cut at 39 characters
}

test_object_table::test_object_table(int X, int Y, int W, int H, const char* L) : db_search_table(X, Y, W, H, L) {
  rows(0);
  row_header(1);
  row_height_all(20);
  row_resize(0);
  col_header(1);
  show_columns(false);
  col_resize(1);
  type(SELECT_SINGLE);
  when(FL_WHEN_NEVER);
}

// The due date takes a seventh column; the others narrow so it fits.
void test_object_table::show_columns(bool due_column) {
  listing_due = due_column;
  const int search_widths[] = {170, 170, 170, 170, 70, 70};
  const int due_widths[] = {150, 150, 150, 150, 70, 70, 110};
  // Set before the loop, which runs up to cols(): search_widths has no seventh entry to read.
  cols(due_column ? 7 : 6);
  for (int c = 0; c < cols(); ++c) col_width(c, due_column ? due_widths[c] : search_widths[c]);
}

std::vector<test_object> test_object_table::find(db_connection* db, test_object_search_field field,
                                                 const std::string& str) {
  std::vector<test_object> found;
  search_test_objects(db, field, subst_wildcards(str), found);
  return found;
}

std::vector<due_tool> test_object_table::read_due(db_connection* db, int within_days) {
  due_list_request request;
  request.within_days = within_days;
  request.today = local_today();
  return due_tools(db, request);
}

void test_object_table::show_found(std::vector<test_object> found) {
  vto = std::move(found);
  due.clear();
  show_columns(false);
  // Flag 0 deselects: a selection left from the old list would mark an unrelated record in the
  // same row.
  select_all_rows(0);
  rows(static_cast<int>(vto.size()));
  redraw();
}

void test_object_table::show_due(std::vector<due_tool> listed) {
  due = std::move(listed);
  vto.clear();
  // Copies each tool so that vto[i] and due[i] are the same one; record_id, row_header_text and
  // columns 0 to 5 then work alike in both modes.
  for (const due_tool& d : due) vto.push_back(d.tool);
  show_columns(true);
  select_all_rows(0);
  rows(static_cast<int>(vto.size()));
  redraw();
}

Fl_Color test_object_table::cell_background(int row, int col) {
  // The bounds are tested before due[row] is read, and days_left counts only where a due date
  // exists: -1 is overdue, 0 (due today) is not. A selected row keeps the base class's colour, so
  // the selection stays visible.
  const bool overdue = listing_due && col == 6 && row >= 0 && row < static_cast<int>(due.size()) &&
                       due[row].due && due[row].days_left < 0;
  return overdue && !row_selected(row) ? FL_RED : db_search_table::cell_background(row, col);
}

// at() throws std::out_of_range for a row outside the list, such as -1.
int test_object_table::record_id(int row) const { return vto.at(row).id; }

const char* test_object_table::row_header_text(int row) {
  if (row < 0 || row >= static_cast<int>(vto.size())) return "";
  std::snprintf(s, sizeof s, "%03d:", vto[row].id);
  return s;
}

const char* test_object_table::col_header_text(int col) {
  static const char* const headers[] = {N_("Prüfmittelnr."), N_("Seriennummer"), N_("Hersteller"),
                                        N_("Modell"),        N_("Typ"),          N_("Max. [Nm]"),
                                        N_("fällig am")};
  // cols() is 6 while a search is shown, so the due date's header is out of range then.
  return col >= 0 && col < cols() ? _(headers[col]) : "";
}

const char* test_object_table::cell_text(int row, int col) {
  if (row < 0 || row >= static_cast<int>(vto.size())) return "";
  const test_object& t = vto[row];
  switch (col) {
    case 0: std::snprintf(s, sizeof s, "%s", t.equipment_number.c_str()); break;
    case 1: std::snprintf(s, sizeof s, "%s", t.serial_number.c_str()); break;
    case 2: std::snprintf(s, sizeof s, "%s", t.manufacturer.c_str()); break;
    case 3: std::snprintf(s, sizeof s, "%s", t.model.c_str()); break;
    case 4: std::snprintf(s, sizeof s, "%s", t.get_type_class().c_str()); break;
    case 5: std::snprintf(s, sizeof s, "%.2f", t.max_torque); break;
    case 6:
      std::snprintf(s, sizeof s, "%s",
                    listing_due && row < static_cast<int>(due.size()) && due[row].due ? to_string(*due[row].due).c_str()
                                                                                       : "");
      break;
    default: s[0] = '\0';
  }
  return s;
}
