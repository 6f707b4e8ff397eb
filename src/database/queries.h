// Searches over tools and operators and the two maintenance updates of a
// tool row. Patterns are SQLite LIKE patterns with a backslash as escape character;
// subst_wildcards turns the operator's "*" and "?" into "%" and "_" and
// escapes everything else that LIKE would read as a wildcard. A search that
// meets an SQLite error throws it (after its line on standard error).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "records.h"

enum test_object_search_field { SERIAL = 0, EQUIPMENTNR = 1, MANUFACTURER = 2, MODEL = 3 };
enum test_person_search_field { NAME = 0, SUPERVISOR = 1 };

std::string subst_wildcards(std::string in);
void search_test_objects(sqlite3* db, test_object_search_field field, std::string search_str,
                         std::vector<test_object>& vto);
void search_test_persons(sqlite3* db, test_person_search_field field, std::string s,
                         std::vector<test_person>& vtp);
void set_test_object_active(sqlite3* db, int id, bool active);
void set_test_object_equipment_number(sqlite3* db, int id, std::string equipment_number);
bool get_test_object_active(sqlite3* db, int id);
int search_active_adjacent_test_object(sqlite3* db, int id);
bool test_object_has_measurement(sqlite3* db, int id);
// The id of an active tool with exactly this equipment number other than
// except_id, or 0 when there is none. Equipment numbers of active tools are
// kept unique by the station, not by a constraint of the table, so that
// databases written by other programs stay usable.
int active_test_object_with_equipment_number(sqlite3* db, const std::string& number, int except_id);

// Every torque tester row in key order (the listing of wzk_cli torque-testers).
void list_torque_testers(sqlite3* db, std::vector<torque_tester>& vtt);

// Runs work as one transaction on db: committed when work returns, rolled
// back when it throws (the error passes on), so either every change of work
// is stored or none. who names the operation in the error of BEGIN/COMMIT.
// A transaction already open on db is not joined: that is an error.
void in_one_transaction(sqlite3* db, const std::function<void()>& work, const std::string& who);
