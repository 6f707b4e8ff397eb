/*
 * Refuses to go on when the largest key of a table leaves no int id for another row.
 */
#include "id_range.h"

#include <unistd.h>

#include <climits>
#include <ctime>
#include <stdexcept>

#include "busy_retry.h"
#include "sql_statement.h"

void require_room_for_new_id(db_connection* db, const char* table, const std::string& who) {
  // Processes on one machine that ask within the same second still get different seeds.
  busy_retry retry(static_cast<unsigned>(time(nullptr)) ^ static_cast<unsigned>(getpid()));
  sql_statement st;
  if (st.prepare(db, std::string("SELECT max(") + db->dialect().row_key() + ") FROM " + table) != db_ok)
    write_failed(db, who);
  if (retry.step(st.get()) != db_row) write_failed(db, who);
  // An empty table gives one row too, holding NULL.
  const long long largest = st->column_int(0);
  // 2147483646 passes, 2147483647 is refused.
  if (largest >= INT_MAX)
    throw std::runtime_error(who + " in " + db->name() + ": table " + table + " holds the id " + std::to_string(largest) +
                             "; a new record would get an id beyond the station's id range 1 to " +
                             std::to_string(INT_MAX));
}
