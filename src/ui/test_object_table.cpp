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
  cols(6);
  col_header(1);
  const int widths[] = {170, 170, 170, 170, 70, 70};
  for (int c = 0; c < 6; ++c) col_width(c, widths[c]);
  col_resize(1);
  type(SELECT_SINGLE);
  when(FL_WHEN_NEVER);
}

void test_object_table::search(test_object_search_field field, const std::string& str) {
  vto.clear();
  search_test_objects(db, field, subst_wildcards(str), vto);
  rows(static_cast<int>(vto.size()));
  redraw();
}

int test_object_table::record_id(int row) const { return vto.at(row).id; }

const char* test_object_table::row_header_text(int row) {
  if (row < 0 || row >= static_cast<int>(vto.size())) return "";
  std::snprintf(s, sizeof s, "%03d:", vto[row].id);
  return s;
}

const char* test_object_table::col_header_text(int col) {
  static const char* const headers[] = {N_("Prüfmittelnr."), N_("Seriennummer"), N_("Hersteller"),
                                        N_("Modell"),        N_("Typ"),          N_("M_max")};
  return col >= 0 && col < 6 ? _(headers[col]) : "";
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
    default: s[0] = '\0';
  }
  return s;
}
