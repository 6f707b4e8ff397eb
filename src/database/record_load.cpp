// Loading an operator, a tool or a torque tester by its key, and many of
// them by one query.
#include <climits>
#include <stdexcept>
#include <string>
#include <vector>

#include "record_rows.h"
#include "sql_error.h"
#include "sql_statement.h"
#include "tables.h"

// The key is the single parameter ?1, and its column name comes from the dialect, so the same text
// serves whichever backend db is. The "*" leaves the column order to the table, which must be the
// order the reads of record_rows go by.
std::string load_by_key_sql(db_connection* db, const table_description& table) {
  return std::string("SELECT * FROM ") + table.name + " WHERE " + db->dialect().row_key() + " = ?1";
}

// row_exists in queries.cpp builds its condition on this name too, so an existence check and a
// load agree on which column is the key.
const char* row_order_key(db_connection* db) { return db->dialect().row_key(); }

namespace {

// Any database error fails the load: a record that could not be read must
// not pass for the one asked for. No row with the key throws
// "<missing> <id>"; the record is then left as it was.
template <class Record>
void load_record(db_connection* db, const table_description& table, int search_id, const char* missing, Record& r) {
  const std::string loading = std::string("loading ") + table.noun + " " + std::to_string(search_id);
  sql_statement st;
  if (st.prepare(db, load_by_key_sql(db, table)) != db_ok) read_failed(db, loading);
  st->bind_int(1, search_id);
  const int rc = st->step();
  // db_done has to be tested before the general error check, or a missing record would be reported
  // as a failed read.
  if (rc == db_done) throw std::runtime_error(std::string(missing) + " " + std::to_string(search_id));
  if (rc != db_row) read_failed(db, loading);
  // The read builds a copy and assigns it last, so a row refused for a bad column leaves r
  // untouched as well.
  record_rows::read(st.get(), r);
}

}  // namespace

// For an absent operator 7 this throws "No test_person with given id 7".
void test_person::load_with_id(db_connection* db, int search_id) {
  load_record(db, station_table::test_person, search_id, "No test_person with given id", *this);
}

void test_object::load_with_id(db_connection* db, int search_id) {
  load_record(db, station_table::test_object, search_id, "No test_object with given id", *this);
}

void torque_tester::load_with_id(db_connection* db, int search_id) {
  load_record(db, station_table::torque_tester, search_id, "No torque_tester with given id", *this);
}

namespace record_rows {

// Streams the rows of sql to take, one record at a time. Column 0 must be the key and the others
// must follow in the table's described order. A row with a bad column still reaches take, marked
// unreadable; a key out of range or a database error ends the whole reading with an exception,
// after the earlier rows have been delivered.
template <class Record>
void for_each_record(db_connection* db, const std::string& sql, const std::function<void(db_statement*)>& bind,
                     const std::string& what, const std::function<void(loaded_record<Record>&)>& take) {
  sql_statement st;
  if (st.prepare(db, sql) != db_ok) read_failed(db, "reading " + what);
  bind(st.get());
  loaded_record<Record> loaded;
  int rc;
  while ((rc = st->step()) == db_row) {
    // A row without a key is no record, such as the empty side of an outer join, and is passed
    // over.
    if (st->column_type(0) == db_value::null) continue;
    const long long key = st->column_int(0);
    // Checked before the cast below, which would otherwise narrow a key like 2147483648 to a wrong
    // id. It stands outside the try, so it is not recorded as one unreadable row.
    if (key < 1 || key > INT_MAX) throw sql_error("cannot read " + what + ": " + id_range_message("id", key));
    // Starts afresh for each row: take may have moved the last record out, and an old unreadable
    // text would otherwise stick to the next row.
    loaded = loaded_record<Record>();
    // Set ahead of the read, which leaves the record alone when it throws, so take can still tell
    // which record was unreadable.
    loaded.record.id = static_cast<int>(key);
    try {
      read(st.get(), loaded.record);
    } catch (const std::exception& e) {
      loaded.unreadable = e.what();
    }
    // Called outside the try, so an exception from take ends the loop and passes to the caller.
    take(loaded);
  }
  if (rc != db_done) read_failed(db, "reading " + what);
}

template <class Record>
std::vector<loaded_record<Record>> read_records_bound(db_connection* db, const std::string& sql,
                                                      const std::function<void(db_statement*)>& bind,
                                                      const std::string& what, std::size_t expected_rows) {
  // The list is local, so an error part way discards it and the caller never gets a shortened one.
  // expected_rows only reserves room; more rows than that still fit.
  std::vector<loaded_record<Record>> records;
  records.reserve(expected_rows);
  for_each_record<Record>(db, sql, bind, what,
                          [&](loaded_record<Record>& loaded) { records.push_back(std::move(loaded)); });
  return records;
}

// sql needs one parameter per id: with ids {5, 9}, ?1 is 5 and ?2 is 9. The result follows the
// rows of sql, not the order of ids, and an id without a row has no entry.
template <class Record>
std::vector<loaded_record<Record>> read_records(db_connection* db, const std::string& sql, const std::vector<int>& ids,
                                                const std::string& what, std::size_t expected_rows) {
  const auto bind_ids = [&](db_statement* st) {
    for (std::size_t i = 0; i < ids.size(); ++i) st->bind_int(static_cast<int>(i + 1), ids[i]);
  };
  // An expected_rows of 0 means no estimate: with three ids, room for three records is reserved.
  return read_records_bound<Record>(db, sql, bind_ids, what, expected_rows ? expected_rows : ids.size());
}

// The templates are defined in this file, so a use elsewhere links only for the record types
// instantiated here; a new type needs its own line.
template void for_each_record(db_connection*, const std::string&, const std::function<void(db_statement*)>&,
                              const std::string&, const std::function<void(loaded_record<test_object>&)>&);
template std::vector<loaded_record<test_person>> read_records_bound(db_connection*, const std::string&,
                                                                    const std::function<void(db_statement*)>&,
                                                                    const std::string&, std::size_t);
template std::vector<loaded_record<test_person>> read_records(db_connection*, const std::string&, const std::vector<int>&,
                                                              const std::string&, std::size_t);
template std::vector<loaded_record<test_object>> read_records_bound(db_connection*, const std::string&,
                                                                    const std::function<void(db_statement*)>&,
                                                                    const std::string&, std::size_t);
template std::vector<loaded_record<test_object>> read_records(db_connection*, const std::string&, const std::vector<int>&,
                                                              const std::string&, std::size_t);
template std::vector<loaded_record<torque_tester>> read_records_bound(db_connection*, const std::string&,
                                                                    const std::function<void(db_statement*)>&,
                                                                    const std::string&, std::size_t);
template std::vector<loaded_record<torque_tester>> read_records(db_connection*, const std::string&, const std::vector<int>&,
                                                                const std::string&, std::size_t);

}  // namespace record_rows
