// The history window's table: a tool's runs (those of every record that
// carried its equipment number), the latest first, one row a run. A double
// click hands the run's id to the select callback.
#pragma once

#include <vector>

#include "db_search_table.h"
#include "tool_history.h"

class run_history_table : public db_search_table {
public:
  std::vector<history_run> runs;  // the rows shown, in row order

  run_history_table(int X, int Y, int W, int H, const char* L = nullptr);

  // Lists the runs of a history (read on the window's worker).
  void show_history(std::vector<history_run> listed);
  // The run of the selected row, null when no row is selected.
  const history_run* selected_run();

  const char* row_header_text(int row) override;
  const char* col_header_text(int col) override;
  const char* cell_text(int row, int col) override;
  int record_id(int row) const override;
  // The verdict cell in the colour of the result banner.
  Fl_Color cell_background(int row, int col) override;
};
