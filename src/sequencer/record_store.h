// Storing tool and operator records on a given database connection, after
// the station's checks. The controller stores through these on its own
// connection; the window runs them on a worker thread with a connection of
// its own, so a database that another program holds locked does not stop it.
#pragma once

#include <string>

#include "records.h"

class db_connection;

// The refusal of the record checks for a tool about to be stored, "" when
// none: its fields, and its equipment number among the active tools but
// replaced_id (a tool that is retired in the same transaction).
std::string tool_refusal_on(db_connection* db, const test_object& candidate, int replaced_id = 0);

// Each of these checks first and throws record_refused with the refusal,
// storing nothing; the database's errors pass on.
// A new tool; its id (also set in candidate).
int store_new_tool(db_connection* db, test_object& candidate);
// An edit: old_id retired and the candidate stored, in one transaction; its id.
int store_replacing_tool(db_connection* db, int old_id, test_object& candidate);
// A new operator; its id (also set in candidate).
int store_new_operator(db_connection* db, test_person& candidate);

// Withdraws a tool: inactive and renamed "NUMBER(deleted on TIME)", the
// row kept. Returns the id of the nearest active tool, 0 when none is left.
int retire_tool(db_connection* db, int id);
