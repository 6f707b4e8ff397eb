// Reading the records from "SELECT *" rows by column position, and the key
// lookup that the loads and the searches share.
#pragma once

#include <sqlite3.h>

#include "records.h"

namespace record_rows {

extern const char* const load_test_person_sql;
extern const char* const load_test_object_sql;
extern const char* const load_torque_tester_sql;
extern const char* const load_measurement_sql;

void read(sqlite3_stmt* row, test_person& r);
void read(sqlite3_stmt* row, test_object& r);
void read(sqlite3_stmt* row, torque_tester& r);

enum class lookup { found, missing, failed };

// Binds id to ?1 of a prepared key load and steps once; the statement is
// reset afterwards so it can serve the next key. A bind failure is written
// to standard error; a step error is passed over (both report failed).
// On found, the row has been copied into r.
template <class Record>
lookup load_by_key(sqlite3* db, sqlite3_stmt* stmt, int id, Record& r);

// The error a load by key throws when no row has the key.
const char* missing_message(const test_person&);
const char* missing_message(const test_object&);
const char* missing_message(const torque_tester&);

}  // namespace record_rows
