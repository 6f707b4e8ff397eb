// The tool search window's table: active tool records found by one field.
#pragma once

#include <string>
#include <vector>

#include "db_search_table.h"
#include "queries.h"
#include "records.h"

class test_object_table : public db_search_table {
public:
  std::vector<test_object> vto;  // the rows shown, in row order

  test_object_table(int X, int Y, int W, int H, const char* L = nullptr);

  // Lists the active tools whose field matches str ("*" and "?" are the
  // operator's wildcards).
  void search(test_object_search_field field, const std::string& str);
  void search_equipment_nr(const std::string& s) { search(EQUIPMENTNR, s); }
  void search_serial(const std::string& s) { search(SERIAL, s); }
  void search_manufacturer(const std::string& s) { search(MANUFACTURER, s); }
  void search_model(const std::string& s) { search(MODEL, s); }

  const char* row_header_text(int row) override;
  const char* col_header_text(int col) override;
  const char* cell_text(int row, int col) override;
  int record_id(int row) const override;
};
