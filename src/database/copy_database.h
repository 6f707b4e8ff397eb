// Moving a station's history from one database to another (an SQLite file
// to a PostgreSQL server, or back): every row of the five tables with its id.
#pragma once

#include <string>
#include <vector>

#include "db_connection.h"

struct copied_table {
  std::string table;
  long long rows = 0;
};

// Copies test_person, test_object, torque_tester, measurement (with their
// ids) and measurement_item (in the source's insertion order, so values of
// the same second keep their order) from `from` to `to`, in one
// transaction on the target. The target must hold no row in any of the
// five tables: otherwise nothing is copied and std::runtime_error names
// the first such table. The source is only read. Afterwards the target's
// new ids continue after the copied ones. Any failure rolls the target
// back and throws, naming the table and the source row.
std::vector<copied_table> copy_database(db_connection* from, db_connection* to);
