// The stored runs as a whole: listing every run (or a tool's runs) with its
// records and measured values, and finding a run that is already stored.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "records.h"

class db_connection;

// Called once per stored run, in id order: the run with its operator, tool,
// torque tester and values; `unreadable` is "" or why the run's records
// could not be read, and the run then holds what was read before that, as
// measurement::load_with_id leaves it. The run is the listing's own for the
// time of the call: the next run is read into the same object.
using stored_run_visitor = std::function<void(const measurement& run, const std::string& unreadable)>;

// Visits the stored runs (only those of tool `tool` when it is > 0). The
// runs, their values and the records they refer to are read in a few
// set-based queries, each operator, tool and torque tester once. A run
// whose records cannot be read is still visited (see above); database
// failures end the listing: "cannot list the runs: <reason>" (also for a
// run id outside the station's range) or sql_error "the values of
// measurement N cannot be read: <reason>".
void for_each_stored_run(db_connection* db, int tool, const stored_run_visitor& visit);

// The same for the runs of the tool records `tools` (the records that
// carried one equipment number); none when the list is empty.
void for_each_stored_run_of_tools(db_connection* db, const std::vector<int>& tools, const stored_run_visitor& visit);

// The same for the runs with the given ids (each id once), in id order
// within each batch of a few thousand; ids of no run are passed over.
// `known_tools` are tool records the caller read in the same transaction;
// runs that refer to them take them from there instead of reading them again.
void for_each_stored_run_with_ids(db_connection* db, const std::vector<int>& runs, const stored_run_visitor& visit,
                                  const std::vector<const test_object*>& known_tools = {});

// The id of a stored run of the same tool and operator with the same start
// and end, or 0. Throws database_failure (sql_statement.h) when the database fails.
long long find_stored_run(db_connection* db, const measurement& m);
