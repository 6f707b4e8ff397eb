// Searches over tools and operators and the two maintenance updates of a
// tool row. Patterns are SQLite LIKE patterns (ASCII letters match either
// case, on PostgreSQL too) with a backslash as escape character;
// subst_wildcards turns the operator's "*" and "?" into "%" and "_" and
// escapes everything else that LIKE would read as a wildcard. A search that
// meets a database error throws it (after its line on standard error).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "db_connection.h"
#include "records.h"

enum test_object_search_field { SERIAL = 0, EQUIPMENTNR = 1, MANUFACTURER = 2, MODEL = 3 };
enum test_person_search_field { NAME = 0, SUPERVISOR = 1 };

std::string subst_wildcards(std::string in);
void search_test_objects(db_connection* db, test_object_search_field field, std::string search_str,
                         std::vector<test_object>& vto);
void search_test_persons(db_connection* db, test_person_search_field field, std::string s,
                         std::vector<test_person>& vtp);
void set_test_object_active(db_connection* db, int id, bool active);
void set_test_object_equipment_number(db_connection* db, int id, std::string equipment_number);
bool get_test_object_active(db_connection* db, int id);
// Retires an active tool in one statement: inactive, under retired_number
// (a row that is not active is left as it is). The caller has read the row
// as active in the same write transaction.
void mark_tool_retired(db_connection* db, int id, const std::string& retired_number);
int search_active_adjacent_test_object(db_connection* db, int id);
bool test_object_has_measurement(db_connection* db, int id);
// The id of an active tool with exactly this equipment number other than
// except_id, or 0 when there is none. Equipment numbers of active tools are
// kept unique by the station, not by a constraint of the table, so that
// databases written by other programs stay usable.
int active_test_object_with_equipment_number(db_connection* db, const std::string& number, int except_id);

// Whether the table holds the record with this key; a database failure
// throws (never taken for a missing record).
bool test_person_exists(db_connection* db, int id);
bool torque_tester_exists(db_connection* db, int id);

// Every torque tester row in key order (the listing of wzk_cli torque-testers).
void list_torque_testers(db_connection* db, std::vector<torque_tester>& vtt);

// Runs work as one transaction on db: committed when work returns, rolled
// back when it throws (the error passes on), so either every change of work
// is stored or none. who says what the station is doing ("reading the due
// list") in the message of a failed BEGIN or COMMIT.
// A transaction already open on db is not joined: that is an error.
void in_one_transaction(db_connection* db, const std::function<void()>& work, const std::string& who);
