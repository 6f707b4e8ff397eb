// The operator search window's table: operator records found by name.
#pragma once

#include <string>
#include <vector>

#include "db_search_table.h"
#include "queries.h"
#include "records.h"

class db_connection;

class test_person_table : public db_search_table {
public:
  std::vector<test_person> vtp;  // the rows shown, in row order

  test_person_table(int X, int Y, int W, int H, const char* L = nullptr);

  // The operators whose field matches str ("*" and "?" are the operator's
  // wildcards), read on db (the window's worker).
  static std::vector<test_person> find(db_connection* db, test_person_search_field field, const std::string& str);
  void show_found(std::vector<test_person> found);

  const char* row_header_text(int row) override;
  const char* col_header_text(int col) override;
  const char* cell_text(int row, int col) override;
  int record_id(int row) const override;
};
