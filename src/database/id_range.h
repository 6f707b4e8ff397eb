// The records keep their keys in int ids, so the station's id range is 1 to
// INT_MAX. SQLite gives a new row the largest key plus one; a table whose
// largest key is INT_MAX has no room left for the station.
#pragma once

#include <string>

#include "db_connection.h"

// Throws std::runtime_error "<who> in <database>: table <table> holds the id N; a new
// record would get an id beyond the station's id range 1 to 2147483647"
// when a new row of table would not fit. Waits for a database that another
// program holds for a moment (busy_retry); another database failure throws
// database_failure(db, who) (sql_statement.h).
void require_room_for_new_id(db_connection* db, const char* table, const std::string& who);
