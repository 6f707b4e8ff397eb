// The tool browser's table: the active tool records found by one field, or
// the tools that are due for calibration with the date they are due.
#pragma once

#include <string>
#include <vector>

#include "db_search_table.h"
#include "queries.h"
#include "records.h"
#include "tool_history.h"

class db_connection;

class test_object_table : public db_search_table {
public:
  std::vector<test_object> vto;  // the rows shown, in row order
  // The due list shown instead of a search (empty while a search is shown).
  std::vector<due_tool> due;

  test_object_table(int X, int Y, int W, int H, const char* L = nullptr);

  // The active tools whose field matches str ("*" and "?" are the
  // operator's wildcards), read on db (the window's worker).
  static std::vector<test_object> find(db_connection* db, test_object_search_field field, const std::string& str);
  // The active tools due within `within_days` or overdue, never calibrated
  // or last out of tolerance (as wzk_cli due orders them), read on db.
  static std::vector<due_tool> read_due(db_connection* db, int within_days);
  // Lists the tools a search found.
  void show_found(std::vector<test_object> found);
  // Lists the due tools with a column of the due date; a search afterwards
  // lists found tools again.
  void show_due(std::vector<due_tool> listed);
  bool lists_due() const { return listing_due; }

  const char* row_header_text(int row) override;
  const char* col_header_text(int col) override;
  const char* cell_text(int row, int col) override;
  int record_id(int row) const override;
  Fl_Color cell_background(int row, int col) override;

private:
  bool listing_due = false;
  void show_columns(bool due_column);
};
