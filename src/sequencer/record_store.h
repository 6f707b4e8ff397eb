// The station's changes to records and runs: every one is a command that
// decides on the rows as they are now and writes, in one transaction (see
// write_transaction.h). The window and wzk_cli both change records only
// through these, on a connection of their own, so the two front ends follow
// the same rules and refuse in the same words.
#pragma once

#include <string>

#include "records.h"
#include "run_recovery.h"

class db_connection;

// The refusal of a change to a tool record that is no longer the active
// record the operator chose: edited or retired elsewhere meanwhile.
std::string changed_elsewhere_refusal();

// The refusal of the record checks for a tool about to be stored, "" when
// none: its fields, and its equipment number among the active tools but
// replaced_id (a tool that is retired in the same transaction).
std::string tool_refusal_on(db_connection* db, const test_object& candidate, int replaced_id = 0);

// Each of these checks first and throws record_refused with the refusal,
// storing nothing; the database's errors pass on.
// A new tool; its id (also set in candidate).
int store_new_tool(db_connection* db, test_object& candidate);
// An edit: old_id retired and the candidate stored, in one transaction; its
// id. Refused when old_id is no longer an active tool.
int store_replacing_tool(db_connection* db, int old_id, test_object& candidate);
// A new operator; its id (also set in candidate).
int store_new_operator(db_connection* db, test_person& candidate);
// A new torque tester record, typed in rather than read from a connected
// instrument (a station that calibrates on simulation inputs needs one);
// checked as an instrument's calibration data are. Its id (also set in
// candidate).
int store_new_torque_tester(db_connection* db, torque_tester& candidate);

// Withdraws a tool: inactive and renamed "NUMBER(deleted on TIME)", the row
// kept, in one statement. Refused (record_refused) when the tool is retired
// already. Returns the id of the nearest active tool, 0 when none is left.
int retire_tool(db_connection* db, int id);

// Stores a run read from the recovery file `source`, at most once: refused
// when the database holds the run already (naming its id) or when
// recovered_run_refusal refuses it with the records the database holds
// under its ids (lines: where the file's entries stand, for the refusal).
// Returns its id.
int store_recovered_run(db_connection* db, measurement& run, const std::string& source,
                        const recovery_lines& lines = {});
