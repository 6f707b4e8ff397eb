// The queries behind the list of tools due for calibration: the active
// tools, their ISO 6789 runs newest first, and the torque tester the station
// works with. A database failure throws sql_error naming what was read.
#pragma once

#include <string>
#include <utility>
#include <vector>

class db_connection;

// Ids of the active (not retired) tools, ascending.
std::vector<int> active_test_object_ids(db_connection* db);

// A tool record's id and its stored equipment number.
using numbered_record = std::pair<int, std::string>;

// Every tool record, active or retired, with its stored equipment number (a
// retired one with its retirement note), by id.
std::vector<numbered_record> tool_record_numbers(db_connection* db);

// The tool records whose stored number begins with `prefix`, by id: the
// candidates for the records of one equipment number.
std::vector<numbered_record> tool_record_numbers_starting_with(db_connection* db, const std::string& prefix);

// A run of one of the two ISO 6789 procedures and the tool record it refers to.
struct ISO6789_run_ref {
  int run_id = 0;
  int tool_record_id = 0;
};

// Every ISO 6789 run, the latest first (by end time, then by id), in one
// pass over the runs.
std::vector<ISO6789_run_ref> ISO6789_runs_newest_first(db_connection* db);

// The torque tester record of the latest run, or when no run is stored the
// latest torque tester record; 0 when there is none.
int torque_tester_id_in_use(db_connection* db);
