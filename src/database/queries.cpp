// Searches over tools and operators, the maintenance updates of a tool row
// and the yes/no queries about tools.
#include "queries.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <stdexcept>

#include "busy_retry.h"
#include "program_log.h"
#include "record_rows.h"
#include "sql_error.h"
#include "sql_statement.h"
#include "tables.h"

namespace {

// The searches select whole rows with the conditions of the id queries
// ("SELECT ID FROM test_object WHERE serial_number LIKE ?1 AND active == 1"
// and so on): one scan instead of a key load per found row, in key order.
// A backslash in the pattern takes the next character literally, so a "%"
// or "_" the operator typed is no wildcard. SQLite's LIKE folds the case of
// ASCII letters only; PostgreSQL's lower() does the same under the "C"
// collation, whatever the database's own.
std::string like_condition(db_connection* db, const char* column) { return db->dialect().like_pattern(column); }

const char* tool_search_column(test_object_search_field field) {
  switch (field) {
    case SERIAL: return "serial_number";
    case EQUIPMENTNR: return "equipment_number";
    case MANUFACTURER: return "manufacturer";
    case MODEL: return "MODEL";
  }
  return nullptr;
}

const char* person_search_column(test_person_search_field field) {
  switch (field) {
    case NAME: return "name";
    case SUPERVISOR: return "supervisor";
  }
  return nullptr;
}

std::string tool_search_sql(db_connection* db, test_object_search_field field) {
  const char* column = tool_search_column(field);
  if (!column) return "";
  return "SELECT * FROM test_object WHERE " + like_condition(db, column) + " AND active = 1 ORDER BY id";
}

std::string person_search_sql(db_connection* db, test_person_search_field field) {
  const char* column = person_search_column(field);
  if (!column) return "";
  return "SELECT * FROM test_person WHERE " + like_condition(db, column) + " ORDER BY id";
}

// A search that stopped part way must not pass for a shorter list.
[[noreturn]] void search_failed(db_connection* db, const table_description& table) {
  read_failed(db, std::string("searching the ") + table.noun + "s");
}

// Runs the search `sql` with the pattern (if the statement takes one) and
// appends every found record in the order the database returns them. A
// field outside the enumeration (no statement) is reported and finds
// nothing. A database failure is thrown; the records found before it stay
// appended.
template <class Record>
void search_records(db_connection* db, const table_description& table, const std::string& sql, const std::string& pattern,
                    std::vector<Record>& found) {
  if (sql.empty()) {
    fprintf(stderr, "searching the %ss: there is no such search field\n", table.noun);
    return;
  }
  sql_statement st;
  int rc = st.prepare(db, sql);
  if (rc != db_ok) search_failed(db, table);
  if (st->parameter_count()) st->bind_text(1, pattern);
  while ((rc = st->step()) == db_row) {
    Record r;
    record_rows::read(st.get(), r);  // a row that cannot be read throws and is not appended
    found.push_back(std::move(r));
  }
  if (rc != db_done) search_failed(db, table);
}

// Prepares sql or throws what the station was doing with the cause.
void prepare_or_throw(sql_statement& st, db_connection* db, const char* sql, const std::string& doing) {
  if (st.prepare(db, sql) != db_ok) write_failed(db, doing);
}

// A database that another program holds for a moment is waited for as the
// saves wait.
busy_retry make_retry() { return busy_retry(static_cast<unsigned>(time(nullptr)) ^ static_cast<unsigned>(getpid())); }

// Steps an update or throws what the station was doing with the cause.
void step_update_or_throw(sql_statement& st, db_connection* db, const std::string& doing) {
  busy_retry retry = make_retry();
  if (retry.step(st.get()) != db_done) write_failed(db, doing);
}

}  // namespace

std::string subst_wildcards(std::string in) {
  std::string pattern;
  pattern.reserve(in.size());
  for (char c : in) {
    if (c == '*') pattern += '%';
    else if (c == '?') pattern += '_';
    else if (c == '%' || c == '_' || c == '\\') pattern += {'\\', c};  // taken literally
    else pattern += c;
  }
  return pattern;
}

void search_test_objects(db_connection* db, test_object_search_field field, std::string search_str,
                         std::vector<test_object>& vto) {
  search_records(db, station_table::test_object, tool_search_sql(db, field), search_str, vto);
}

void search_test_persons(db_connection* db, test_person_search_field field, std::string s,
                         std::vector<test_person>& vtp) {
  trace("search_test_persons field=%d search_string=%s\n", static_cast<int>(field), s.c_str());
  struct report_size {
    std::vector<test_person>& v;
    ~report_size() { trace("search_test_persons returns %zu records\n", v.size()); }
  } on_every_path{vtp};
  search_records(db, station_table::test_person, person_search_sql(db, field), s, vtp);
}

void set_test_object_active(db_connection* db, int id, bool active) {
  const std::string who = std::string(active ? "reactivating" : "deactivating") + " tool " + std::to_string(id);
  trace("set_test_object_active id=%d active=%d\n", id, active ? 1 : 0);
  sql_statement st;
  prepare_or_throw(st, db, "UPDATE test_object SET active = ?1 WHERE ID=?2;", who);
  st->bind_int(1, active ? 1 : 0);
  st->bind_int(2, id);
  step_update_or_throw(st, db, who);
}

void set_test_object_equipment_number(db_connection* db, int id, std::string equipment_number) {
  const std::string who = "changing the equipment number of tool " + std::to_string(id);
  trace("set_test_object_equipment_number id=%d equipment_number=%s\n", id, equipment_number.c_str());
  sql_statement st;
  prepare_or_throw(st, db, "UPDATE test_object SET equipment_number = ?1 WHERE ID=?2;", who);
  st->bind_text(1, equipment_number);
  st->bind_int(2, id);
  step_update_or_throw(st, db, who);
}

void mark_tool_retired(db_connection* db, int id, const std::string& retired_number) {
  const std::string who = "retiring tool " + std::to_string(id);
  trace("mark_tool_retired id=%d equipment_number=%s\n", id, retired_number.c_str());
  sql_statement st;
  prepare_or_throw(st, db, "UPDATE test_object SET active = 0, equipment_number = ?1 WHERE id = ?2 AND active = 1;",
                   who);
  st->bind_text(1, retired_number);
  st->bind_int(2, id);
  step_update_or_throw(st, db, who);
}

namespace {

bool row_exists(db_connection* db, const table_description& table, int id) {
  const std::string reading = std::string("looking for ") + table.noun + " " + std::to_string(id);
  sql_statement st;
  const std::string sql = std::string("SELECT 1 FROM ") + table.name + " WHERE " + row_order_key(db) + " = ?1";
  prepare_or_throw(st, db, sql.c_str(), reading);
  st->bind_int(1, id);
  busy_retry retry = make_retry();
  const int rc = retry.step(st.get());
  if (rc != db_row && rc != db_done) read_failed(db, reading);
  return rc == db_row;
}

}  // namespace

bool test_person_exists(db_connection* db, int id) { return row_exists(db, station_table::test_person, id); }
bool torque_tester_exists(db_connection* db, int id) { return row_exists(db, station_table::torque_tester, id); }

bool get_test_object_active(db_connection* db, int id) {
  trace("get_test_object_active id=%d\n", id);
  sql_statement st;
  prepare_or_throw(st, db, "SELECT active from test_object WHERE ID=?1;",
                   "reading whether tool " + std::to_string(id) + " is active");
  st->bind_int(1, id);
  busy_retry retry = make_retry();
  int rc = retry.step(st.get());
  if (rc == db_done) throw std::runtime_error("No test_object with given id " + std::to_string(id));
  if (rc != db_row) {
    // Without the row the flag is unknown; guessing either way could hide a
    // retired tool or a usable one.
    write_failed(db, "reading whether tool " + std::to_string(id) + " is active");
  }
  bool active = st->column_int(0) != 0;
  trace("get_test_object_active returns %d\n", active ? 1 : 0);
  return active;
}

int search_active_adjacent_test_object(db_connection* db, int id) {
  std::vector<test_object> vto;
  search_test_objects(db, SERIAL, "%", vto);
  trace("search_active_adjacent_test_object vto.size()=%zu\n", vto.size());
  long long best_distance = 2147483647;
  int result = 0;
  for (const test_object& to : vto) {
    long long distance = std::llabs(static_cast<long long>(id) - to.id);  // no overflow at the int limits
    trace("id=%d active=%d dist=%lld\n", to.id, to.active ? 1 : 0, distance);
    if (distance < best_distance) {
      best_distance = distance;
      result = to.id;
    }
  }
  trace("search_active_adjacent_test_object returns %d\n", result);
  return result;
}

bool test_object_has_measurement(db_connection* db, int id) {
  trace("test_object_has_measurement id=%d\n", id);
  sql_statement st;
  prepare_or_throw(st, db, "SELECT id from measurement where test_object_id = ?1;",
                   "looking for runs of tool " + std::to_string(id));
  st->bind_int(1, id);
  // A step error reads as no run.
  bool has = st->step() == db_row;
  trace("test_object_has_measurement returns %d\n", has ? 1 : 0);
  return has;
}

int active_test_object_with_equipment_number(db_connection* db, const std::string& number, int except_id) {
  const std::string who = "looking for an active tool with the equipment number " + number;
  sql_statement st;
  prepare_or_throw(st, db,
                   "SELECT id FROM test_object WHERE equipment_number = ?1 AND active = 1 AND id != ?2 "
                   "ORDER BY id LIMIT 1;",
                   who);
  st->bind_text(1, number);
  st->bind_int(2, except_id);
  busy_retry retry = make_retry();
  const int rc = retry.step(st.get());
  if (rc == db_done) return 0;
  if (rc != db_row) {
    // Without an answer a duplicate could slip through: the save is refused.
    write_failed(db, who);
  }
  return static_cast<int>(st->column_int(0));
}

void list_torque_testers(db_connection* db, std::vector<torque_tester>& vtt) {
  search_records(db, station_table::torque_tester, "SELECT * FROM torque_tester ORDER BY id", "", vtt);
}

void in_one_transaction(db_connection* db, const std::function<void()>& work, const std::string& who) {
  if (!db->begin()) write_failed(db, who);
  try {
    work();
  } catch (...) {
    db->roll_back_if_open();
    throw;
  }
  if (!db->exec("COMMIT;")) {
    const std::string message = database_failure(db, who);
    db->roll_back_if_open();
    throw std::runtime_error(message);
  }
}
