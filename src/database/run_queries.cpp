#include "run_queries.h"

#include <algorithm>
#include <climits>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "record_rows.h"
#include "sql_error.h"
#include "sql_statement.h"

namespace {

// Which runs a listing visits: every run, those of some tool records, or
// some runs by id.
struct run_selection {
  enum { all, of_tools, by_id } kind = all;
  std::vector<int> ids;  // the tool records or runs, bound in order
};

// " WHERE column IN (...)" for `count` ids that bind_id_list binds. SQLite
// takes them as one JSON array: preparing a statement with thousands of
// parameters costs more than running it. PostgreSQL takes one parameter an
// id (unnumbered: SQLite would look numbered ones up one by one).
std::string in_list(db_connection* db, const char* column, std::size_t count) {
  std::string sql = std::string(" WHERE ") + column + " IN (";
  if (db->backend() == db_backend::sqlite) return sql + "SELECT value FROM json_each(?))";
  for (std::size_t i = 0; i < count; ++i) sql += i ? ", ?" : "?";
  return sql + ")";
}

void bind_id_list(db_connection* db, db_statement* st, const std::vector<int>& ids) {
  if (db->backend() == db_backend::sqlite) {
    std::string array = "[";
    for (std::size_t i = 0; i < ids.size(); ++i) (array += i ? "," : "") += std::to_string(ids[i]);
    st->bind_text(1, array + "]");
    return;
  }
  for (std::size_t i = 0; i < ids.size(); ++i) st->bind_int(static_cast<int>(i + 1), ids[i]);
}

std::string runs_where(db_connection* db, const run_selection& s) {
  return s.kind == run_selection::of_tools ? in_list(db, "test_object_id", s.ids.size())
         : s.kind == run_selection::by_id  ? in_list(db, "id", s.ids.size())
                                           : "";
}

// Hands the ids on in parts of at most 5000: a statement takes a limited
// number of bound values.
template <class Visit>
void for_each_part(const std::vector<int>& ids, const Visit& visit) {
  const std::size_t per_statement = 5000;
  for (std::size_t at = 0; at < ids.size(); at += per_statement)
    visit(std::vector<int>(ids.begin() + static_cast<long>(at),
                           ids.begin() + static_cast<long>(std::min(ids.size(), at + per_statement))));
}

// The runs selected and their values, grouped by run and in each run in the
// order a run load reads them (ts, then row id).
std::string runs_sql(db_connection* db, const run_selection& s) {
  return "SELECT * FROM measurement" + runs_where(db, s) + " ORDER BY id";
}
std::string values_sql(db_connection* db, const run_selection& s) {
  const std::string where =
      s.kind == run_selection::of_tools
          ? " WHERE measurement IN (SELECT id FROM measurement" + in_list(db, "test_object_id", s.ids.size()) + ")"
      : s.kind == run_selection::by_id ? in_list(db, "measurement", s.ids.size())
                                       : "";
  return "SELECT measurement, ts, nominal_value, indicated_value, rise_time FROM measurement_item" + where +
         " ORDER BY measurement, ts, " + row_order_key(db);
}

void bind_ids(db_connection* db, db_statement* st, const run_selection& s) {
  if (s.kind != run_selection::all) bind_id_list(db, st, s.ids);
}

[[noreturn]] void listing_failed(db_connection* db) {
  throw std::runtime_error(std::string("cannot list the runs: ") + db->error_message());
}

// The records the selected runs refer to, each once, read in one pass over
// the runs so that their records can be loaded many to a query. Only keys a
// record can have are taken; a run with any other reference is refused when
// it is read, as before.
struct run_references_in_use {
  std::vector<int> operators, tools, testers;
};

run_references_in_use references_of(db_connection* db, const run_selection& selection) {
  sql_statement st;
  if (st.prepare(db, ("SELECT test_person_id, test_object_id, torque_tester_id FROM measurement" +
                      runs_where(db, selection))) != db_ok)
    listing_failed(db);
  bind_ids(db, st.get(), selection);
  std::unordered_set<int> seen[3];
  run_references_in_use refs;
  std::vector<int>* lists[3] = {&refs.operators, &refs.tools, &refs.testers};
  int rc;
  while ((rc = st->step()) == db_row)
    for (int column = 0; column < 3; ++column) {
      if (st->column_type(column) != db_value::integer) continue;
      const long long id = st->column_int(column);
      if (id >= 1 && id <= INT_MAX && seen[column].insert(static_cast<int>(id)).second)
        lists[column]->push_back(static_cast<int>(id));
    }
  if (rc != db_done) listing_failed(db);
  return refs;
}

// Operators, tools and torque testers are shared by many runs: each is
// loaded once, and a record that cannot be read gives every run that refers
// to it the same reason. Database failures are not kept: they end the listing.
template <class Record>
class record_cache {
public:
  // Records the caller has read already; they are neither read nor copied.
  void know(const std::vector<const Record*>& records) {
    for (const Record* r : records) known.emplace(r->id, r);
  }

  // Reads the records of `table` with the given keys, many to a query.
  void preload(db_connection* db, const char* table, std::vector<int> ids) {
    ids.erase(std::remove_if(ids.begin(), ids.end(), [&](int id) { return known.count(id) != 0; }), ids.end());
    for_each_part(ids, [&](const std::vector<int>& part) {
      const std::string sql = std::string("SELECT * FROM ") + table + in_list(db, row_order_key(db), part.size());
      const auto bind = [&](db_statement* st) { bind_id_list(db, st, part); };
      for (loaded_record<Record>& r :
           record_rows::read_records_bound<Record>(db, sql, bind, std::string(table) + " records", part.size())) {
        entry e{std::move(r.record), std::move(r.unreadable)};
        entries.emplace(e.record.id, std::move(e));
      }
    });
  }

  const Record& get(db_connection* db, int id) {
    const auto k = known.find(id);
    if (k != known.end()) return *k->second;
    auto it = entries.find(id);
    if (it == entries.end()) {
      entry e;
      try {
        e.record.load_with_id(db, id);
      } catch (const sql_error&) {
        throw;
      } catch (const std::exception& error) {
        e.unreadable = error.what();
      }
      it = entries.emplace(id, std::move(e)).first;
    }
    if (!it->second.unreadable.empty()) throw std::runtime_error(it->second.unreadable);
    return it->second.record;
  }

private:
  struct entry {
    Record record;
    std::string unreadable;
  };
  std::unordered_map<int, entry> entries;
  std::unordered_map<int, const Record*> known;
};

// Walks the values query alongside the runs: both are in run id order, so
// each run's values are the rows at the cursor whose key is its id.
class value_cursor {
public:
  value_cursor(db_connection* db, const run_selection& selection) : db_(db) {
    if (st_.prepare(db, values_sql(db, selection)) != db_ok) listing_failed(db);
    bind_ids(db, st_.get(), selection);
    next();
  }

  // Passes the values of runs before `id` (or of no run) and reads those of
  // run `id` into r; with `keep` false they are passed as well.
  void take_values_of(int id, measurement& r, bool keep) {
    while (has_row_ && position(id) < 0) next();
    while (has_row_ && position(id) == 0) {
      if (keep) record_rows::read_item(st_.get(), 1, r);
      next();
    }
  }

private:
  db_connection* db_;
  sql_statement st_;
  bool has_row_ = false;
  int run_ = 0;  // the run whose values are read, for messages

  void next() {
    const int rc = st_->step();
    has_row_ = rc == db_row;
    if (rc != db_row && rc != db_done) {
      report_sql_error("SQL error from sqlite3_step:", rc, db_);
      throw sql_error("the values of measurement " + std::to_string(run_) +
                      " cannot be read: " + db_->error_message());
    }
  }

  // Where the current value's run key stands against run `id`: before it
  // (-1; NULL keys come first), its own (0), or after it (1; texts and
  // blobs sort after every number and belong to no run).
  int position(int id) {
    run_ = id;
    db_statement* row = st_.get();
    switch (row->column_type(0)) {
      case db_value::null: return -1;
      case db_value::integer: {
        const long long key = row->column_int(0);
        return key < id ? -1 : key == id ? 0 : 1;
      }
      case db_value::real: {
        const double key = row->column_double(0);
        return key < id ? -1 : key == id ? 0 : 1;
      }
      default: return 1;
    }
  }
};

}  // namespace

namespace {

void visit_runs(db_connection* db, const run_selection& selection, const stored_run_visitor& visit,
                const std::vector<const test_object*>& known_tools = {}) {
  if (selection.kind != run_selection::all && selection.ids.empty()) return;
  sql_statement runs;
  if (runs.prepare(db, runs_sql(db, selection)) != db_ok) listing_failed(db);
  bind_ids(db, runs.get(), selection);
  value_cursor values(db, selection);
  record_cache<test_person> operators;
  record_cache<test_object> tool_records;
  record_cache<torque_tester> testers;
  tool_records.know(known_tools);
  try {
    const run_references_in_use refs = references_of(db, selection);
    operators.preload(db, "test_person", refs.operators);
    tool_records.preload(db, "test_object", refs.tools);
    testers.preload(db, "torque_tester", refs.testers);
  } catch (const sql_error&) {
    listing_failed(db);  // the preload reads the runs too: a damaged run table shows here first
  }
  int rc;
  while ((rc = runs->step()) == db_row) {
    const long long key = runs->column_int(0);
    if (runs->column_type(0) == db_value::integer && (key < 1 || key > INT_MAX))
      throw std::runtime_error("cannot list the runs: " + record_rows::id_range_message("measurement row id", key));
    measurement run;
    std::string unreadable;
    try {
      const record_rows::run_references refs = record_rows::read(runs.get(), run);
      run.tp = operators.get(db, refs.test_person);
      run.to = tool_records.get(db, refs.test_object);
      run.tt = testers.get(db, refs.torque_tester);
    } catch (const sql_error&) {
      throw;
    } catch (const std::exception& e) {
      unreadable = e.what();
    }
    try {
      values.take_values_of(static_cast<int>(key), run, unreadable.empty());
    } catch (const sql_error&) {
      throw;
    } catch (const std::exception& e) {
      // A value that cannot be read: the run is never judged on the rest.
      run.clear_measurement_items();
      unreadable = e.what();
      values.take_values_of(static_cast<int>(key), run, false);
    }
    visit(run, unreadable);
  }
  if (rc != db_done) listing_failed(db);
}

}  // namespace

void for_each_stored_run(db_connection* db, int tool, const stored_run_visitor& visit) {
  if (tool > 0)
    visit_runs(db, {run_selection::of_tools, {tool}}, visit);
  else
    visit_runs(db, {}, visit);
}

void for_each_stored_run_of_tools(db_connection* db, const std::vector<int>& tools, const stored_run_visitor& visit) {
  visit_runs(db, {run_selection::of_tools, tools}, visit);
}

void for_each_stored_run_with_ids(db_connection* db, const std::vector<int>& runs, const stored_run_visitor& visit,
                                  const std::vector<const test_object*>& known_tools) {
  for_each_part(runs, [&](const std::vector<int>& part) {
    visit_runs(db, {run_selection::by_id, part}, visit, known_tools);
  });
}

long long find_stored_run(db_connection* db, const measurement& m) {
  sql_statement st;
  const char* sql =
      "SELECT id FROM measurement WHERE test_object_id = ?1 AND test_person_id = ?2 AND start_time = ?3 AND "
      "end_time = ?4";
  if (st.prepare(db, sql) != db_ok)
    throw std::runtime_error(std::string("cannot look for the run: ") + db->error_message());
  st->bind_int(1, m.to.id);
  st->bind_int(2, m.tp.id);
  st->bind_text(3, m.start_time);
  st->bind_text(4, m.end_time);
  const int rc = st->step();
  const long long id = rc == db_row ? st->column_int(0) : 0;
  // Not knowing is no "not stored": the run could be stored twice.
  if (rc != db_row && rc != db_done)
    throw std::runtime_error(std::string("cannot look for the run: ") + db->error_message());
  return id;
}
