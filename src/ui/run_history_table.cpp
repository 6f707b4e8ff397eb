/*
 * Shows a list of test runs and supplies the texts, ids and colours that the base table asks for
 * while drawing or on a double click. show_history replaces the list and sets the row count to
 * match; a row number is then an index into runs. Cell and row header texts go through one shared
 * buffer, so each must be used before the next is made.
 */
#include "run_history_table.h"

#include <cstdio>

#include "i18n.h"
#include "table_cells.h"

namespace {
char s[80];  // every cell text of this table, cut at 79 characters
const int verdict_column = 5;

// The procedure in the window's words.
const char* procedure_text(const std::string& norm) {
  if (norm == "ISO6789") return _("DIN EN ISO 6789");
  if (norm == "ISO6789 with repeats") return _("DIN EN ISO 6789 mit Wiederholungen");
  if (norm == "quick-check") return _("Schnellprüfung");
  // An unknown procedure is shown as stored. The pointer belongs to norm, so the string must
  // outlive its use; cell_text copies it at once.
  return norm.c_str();
}

}  // namespace

run_history_table::run_history_table(int X, int Y, int W, int H, const char* L) : db_search_table(X, Y, W, H, L) {
  rows(0);
  row_header(1);
  row_header_width(45);
  // Seven columns in the window's width: the certificate's name may run past it.
  text_size = 14;
  row_height_all(25);
  row_resize(0);
  cols(7);
  col_header(1);
  col_header_height(25);
  const int widths[] = {165, 125, 140, 45, 45, 230, 340};
  for (int c = 0; c < 7; ++c) col_width(c, widths[c]);
  col_resize(1);
  type(SELECT_SINGLE);
  // Selecting a row fires no widget callback; a choice is reported through the base class's
  // handle.
  when(FL_WHEN_NEVER);
}

void run_history_table::show_history(std::vector<history_run> listed) {
  runs = std::move(listed);
  // Selection belongs to row numbers, not runs, so it is cleared before another run can take over
  // a selected row.
  select_all_rows(0);
  rows(static_cast<int>(runs.size()));
  redraw();
}

const history_run* run_history_table::selected_run() {
  // Both limits are checked because runs is public and can differ in length from the table's row
  // count.
  for (int r = 0; r < static_cast<int>(runs.size()) && r < rows(); ++r)
    if (row_selected(r)) return &runs[r];
  return nullptr;
}

// Unlike the text functions, at() throws std::out_of_range for a row without a run.
int run_history_table::record_id(int row) const { return runs.at(row).run_id; }

const char* run_history_table::row_header_text(int row) {
  if (row < 0 || row >= static_cast<int>(runs.size())) return "";
  // Run 7 reads "007:", run 1234 "1234:".
  std::snprintf(s, sizeof s, "%03d:", runs[row].run_id);
  return s;
}

const char* run_history_table::col_header_text(int col) {
  static const char* const headers[] = {N_("Datum und Uhrzeit"), N_("Verfahren"), N_("Bearbeiter"), N_("°C"),
                                        N_("%rH"),               N_("Ergebnis"),  N_("Zertifikat")};
  // N_ only marks the headers for translation; the lookup happens here on each call, so the static
  // array holds untranslated ids.
  return col >= 0 && col < 7 ? _(headers[col]) : "";
}

const char* run_history_table::cell_text(int row, int col) {
  if (row < 0 || row >= static_cast<int>(runs.size())) return "";
  const history_run& r = runs[row];
  switch (col) {
    case 0: std::snprintf(s, sizeof s, "%s", r.end_time.c_str()); break;
    case 1: std::snprintf(s, sizeof s, "%s", procedure_text(r.procedure)); break;
    case 2: std::snprintf(s, sizeof s, "%s", r.operator_name.c_str()); break;
    case 3: std::snprintf(s, sizeof s, "%.1f", r.temperature); break;
    case 4: std::snprintf(s, sizeof s, "%.0f", r.humidity); break;
    case 5:
      std::snprintf(s, sizeof s, "%s%s",
                    r.judgement == history_run::state::incomplete   ? _("unvollständig: ")
                    : r.judgement == history_run::state::unreadable ? _("nicht lesbar: ")
                                                                    : "",
                    r.verdict.c_str());
      break;
    case 6: std::snprintf(s, sizeof s, "%s", r.certificate.c_str()); break;
    default: s[0] = '\0';
  }
  return s;
}

Fl_Color run_history_table::cell_background(int row, int col) {
  // An unjudged run falls back to the base colours. A judged verdict cell keeps its outcome colour
  // even when its row is selected and the other cells turn yellow.
  if (col != verdict_column || row < 0 || row >= static_cast<int>(runs.size()) ||
      !runs[row].judged)
    return db_search_table::cell_background(row, col);
  return outcome_color(outcome_of(*runs[row].judged));
}
