// The five tables of the station's database. A database without any table
// gets them; a database that already holds tables is only checked, never
// altered, so files made by other programs keep their own extra columns,
// keys and data.
#pragma once

#include <string>

class db_connection;

// Creates test_person, test_object, torque_tester, measurement and
// measurement_item in one transaction when the database holds no table at
// all (a new file; on PostgreSQL: none of the five in the connection's
// schema, other tables of the lab's may be there). Returns true when it created them; an existing schema
// is left as it is. Throws std::runtime_error naming the failed step, with
// nothing created.
bool create_missing_schema(db_connection* db);

// Checks that the five tables carry the columns the station reads: the
// leading columns of test_person, test_object, torque_tester and measurement
// in their fixed order (names compared without regard to case; further
// columns may follow), an INTEGER PRIMARY KEY id in each of them (on
// PostgreSQL an integer or bigint primary key), and the five named columns
// of measurement_item at any position (on PostgreSQL also its id, which
// orders values of the same second). Returns "" when
// all is well, else a description of the first problem found. Throws
// std::runtime_error when the tables cannot be read (not a database, locked).
std::string schema_problem(db_connection* db);
