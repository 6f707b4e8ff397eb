// The queries behind the list of tools due for calibration: the active
// tools, their ISO 6789 runs newest first, and the torque tester the station
// works with. A database failure throws sql_error naming what was read.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "loaded_record.h"
#include "records.h"

class db_connection;

// The active (not retired) tool records, ascending by id, in one query; a
// row that cannot be read comes back with the reason load_with_id gives.
// `expected` only sizes the result ahead (see read_records).
std::vector<loaded_record<test_object>> active_test_objects(db_connection* db, std::size_t expected = 0);

// The same, each record handed to `take` as it is read.
void for_each_active_test_object(db_connection* db, const std::function<void(loaded_record<test_object>&)>& take);

// A tool record's id, its stored equipment number and whether it is active.
struct numbered_record {
  int id;
  std::string number;
  bool active;
};

// Every tool record, active or retired, with its stored equipment number (a
// retired one with its retirement note), by id.
std::vector<numbered_record> tool_record_numbers(db_connection* db);

// The tool records whose stored number begins with `prefix`, by id: the
// candidates for the records of one equipment number.
std::vector<numbered_record> tool_record_numbers_starting_with(db_connection* db, const std::string& prefix);

// A run's place in "ORDER BY end_time DESC, id DESC" as the database orders
// the end time. SQLite: NULL before numbers (by value; integers beyond 2^53
// as doubles), numbers before texts, texts before blobs (both by their
// bytes). PostgreSQL holds only texts there, ordered by their bytes (the
// column's collation is "C"), and puts NULL after every text, so a run
// without an end time comes first in a descending order.
struct run_order_key {
  enum kind_of_end { null_end, number_end, text_end, blob_end } kind = null_end;
  double number = 0;
  std::string bytes;
  long long run_id = 0;
  bool null_is_latest = false;  // PostgreSQL's order
};

// Whether run a comes before run b, the latest first.
bool later(const run_order_key& a, const run_order_key& b);

// A tool record and its latest ISO 6789 run.
struct latest_run {
  int tool_record_id = 0;
  run_order_key key;
};

// What one pass over the stored runs gives the due list, without sorting
// them (SQLite's sorter would take several times as long as the pass): the
// latest run of one of the two ISO 6789 procedures of each tool record that
// has one, and the torque tester record of the latest run of any procedure
// (0 when there is no run or it names none).
struct due_run_scan {
  std::vector<latest_run> latest_ISO6789_run_of_record;
  int torque_tester_of_latest_run = 0;
};
due_run_scan scan_runs_for_due_list(db_connection* db);

// The ISO 6789 runs of the given tool records together, the latest first.
std::vector<int> ISO6789_runs_of_records_newest_first(db_connection* db, const std::vector<int>& records);

// The latest torque tester record; 0 when there is none.
int latest_torque_tester_id(db_connection* db);
