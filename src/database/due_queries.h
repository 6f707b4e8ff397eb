// The queries behind the list of tools due for calibration: the active
// tools, their ISO 6789 runs newest first, and the torque tester the station
// works with. An SQLite failure throws sql_error naming what was read.
#pragma once

#include <vector>

struct sqlite3;

// Ids of the active (not retired) tools, ascending.
std::vector<int> active_test_object_ids(sqlite3* db);

// Ids of the tool's runs of the two ISO 6789 procedures, the latest first
// (by end time, then by id).
std::vector<int> ISO6789_run_ids_newest_first(sqlite3* db, int test_object_id);

// The torque tester record of the latest run, or when no run is stored the
// latest torque tester record; 0 when there is none.
int torque_tester_id_in_use(sqlite3* db);
