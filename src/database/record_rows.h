// Reading the records from "SELECT *" rows by column position; shared by the
// loads by key and the searches.
#pragma once

#include <sqlite3.h>

#include "records.h"

namespace record_rows {

void read(sqlite3_stmt* row, test_person& r);
void read(sqlite3_stmt* row, test_object& r);
void read(sqlite3_stmt* row, torque_tester& r);

}  // namespace record_rows
