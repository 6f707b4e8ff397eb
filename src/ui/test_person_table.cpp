/*
 * Queries operator records and shows them in a table of three fixed columns. find is static and
 * only reads from the database; show_found takes its result over on the window's side, and the
 * text functions format each cell from vtp on demand. They share one buffer, so a returned text
 * holds only until the next one is formatted.
 */
#include "test_person_table.h"

#include <cstdio>

#include "i18n.h"

namespace {
char s[40];  // every cell text of this table, cut at 39 characters
}

test_person_table::test_person_table(int X, int Y, int W, int H, const char* L) : db_search_table(X, Y, W, H, L) {
  rows(0);
  row_header(1);
  row_height_all(20);
  row_resize(0);
  cols(3);
  col_header(1);
  const int widths[] = {200, 200, 170};
  for (int c = 0; c < 3; ++c) col_width(c, widths[c]);
  col_resize(1);
  type(SELECT_SINGLE);
  when(FL_WHEN_NEVER);
}

std::vector<test_person> test_person_table::find(db_connection* db, test_person_search_field field,
                                                 const std::string& str) {
  std::vector<test_person> found;
  search_test_persons(db, field, subst_wildcards(str), found);
  return found;
}

void test_person_table::show_found(std::vector<test_person> found) {
  vtp = std::move(found);
  // Deselects first, since the old selection would fall on another operator's row.
  select_all_rows(0);
  rows(static_cast<int>(vtp.size()));
  redraw();
}

// A row outside the list throws std::out_of_range instead of giving a wrong id.
int test_person_table::record_id(int row) const { return vtp.at(row).id; }

const char* test_person_table::row_header_text(int row) {
  if (row < 0 || row >= static_cast<int>(vtp.size())) return "";
  std::snprintf(s, sizeof s, "%03d:", vtp[row].id);
  return s;
}

const char* test_person_table::col_header_text(int col) {
  static const char* const headers[] = {N_("Name"), N_("Verantwortlicher"), N_("Messunsicherheit")};
  return col >= 0 && col < 3 ? _(headers[col]) : "";
}

const char* test_person_table::cell_text(int row, int col) {
  if (row < 0 || row >= static_cast<int>(vtp.size())) return "";
  const test_person& p = vtp[row];
  switch (col) {
    case 0: std::snprintf(s, sizeof s, "%s", p.name.c_str()); break;
    case 1: std::snprintf(s, sizeof s, "%s", p.supervisor.c_str()); break;
    // Stored as a fraction: 0.02 reads "2.0 %".
    case 2: std::snprintf(s, sizeof s, "%.1f %%", p.uncertainty * 100); break;
    default: s[0] = '\0';
  }
  return s;
}
