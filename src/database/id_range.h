// The records keep their keys in int ids, so the station's id range is 1 to
// INT_MAX. SQLite gives a new row the largest key plus one; a table whose
// largest key is INT_MAX has no room left for the station.
#pragma once

#include <string>

#include "db_connection.h"

// Throws std::runtime_error "<who>: table <table> holds the id N; a new
// record would get an id beyond the station's id range 1 to 2147483647"
// when a new row of table would not fit. Waits for a database that another
// program holds for a moment (busy_retry); other database errors throw
// "<who> sqlite3_prepare_v2 failed: <cause>" or "<who> sqlite3_step failed:
// <cause>" after writing the SQL error line.
void require_room_for_new_id(db_connection* db, const char* table, const std::string& who);
