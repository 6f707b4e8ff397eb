#include "id_range.h"

#include <unistd.h>

#include <climits>
#include <ctime>
#include <stdexcept>

#include "busy_retry.h"
#include "sql_statement.h"

void require_room_for_new_id(db_connection* db, const char* table, const std::string& who) {
  busy_retry retry(static_cast<unsigned>(time(nullptr)) ^ static_cast<unsigned>(getpid()));
  sql_statement st;
  const std::string key = db->backend() == db_backend::sqlite ? "rowid" : "id";
  int rc = st.prepare(db, "SELECT max(" + key + ") FROM " + table);
  if (rc != db_ok) {
    const std::string what = who + " sqlite3_prepare_v2 failed";
    report_sql_error(what.c_str(), rc, db);
    throw std::runtime_error(what + ": " + db->error_message());
  }
  rc = retry.step(st.get());
  if (rc != db_row) {
    const std::string what = who + " sqlite3_step failed";
    report_sql_error(what.c_str(), rc, db);
    throw std::runtime_error(what + ": " + db->error_message());
  }
  const long long largest = st->column_int(0);
  if (largest >= INT_MAX)
    throw std::runtime_error(who + ": table " + table + " holds the id " + std::to_string(largest) +
                             "; a new record would get an id beyond the station's id range 1 to " +
                             std::to_string(INT_MAX));
}
