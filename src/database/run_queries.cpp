#include "run_queries.h"

#include <algorithm>
#include <climits>
#include <stdexcept>
#include <unordered_map>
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

// " WHERE column IN (...)" for `count` ids that bind_id_list binds.
std::string in_list(db_connection* db, const char* column, std::size_t count) {
  return std::string(" WHERE ") + column + " IN " + db->dialect().id_list(count);
}

void bind_id_list(db_connection* db, db_statement* st, const std::vector<int>& ids) {
  db->dialect().bind_id_list(st, ids);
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

[[noreturn]] void listing_failed(db_connection* db) { read_failed(db, "listing the runs"); }

// Operators, tools and torque testers are shared by many runs: each is
// loaded once, and a record that cannot be read gives every run that refers
// to it the same reason. Database failures are not kept: they end the listing.
template <class Record>
class record_cache {
public:
  // Records the caller has read already; they are neither read nor copied.
  void know(const std::vector<const Record*>& records) {
    known = records;
    std::sort(known.begin(), known.end(), [](const Record* a, const Record* b) { return a->id < b->id; });
  }

  // Reads the records of `table` with the given keys, many to a query; keys
  // read before are passed over.
  void preload(db_connection* db, const char* table, std::vector<int> ids) {
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    ids.erase(std::remove_if(ids.begin(), ids.end(),
                             [&](int id) { return find_known(id) || entries.count(id) != 0; }),
              ids.end());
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
    if (const Record* k = find_known(id)) return *k;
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
  std::vector<const Record*> known;  // by id: a sorted array, not a hash table a record

  const Record* find_known(int id) const {
    const auto at = std::lower_bound(known.begin(), known.end(), id, [](const Record* r, int k) { return r->id < k; });
    return at != known.end() && (*at)->id == id ? *at : nullptr;
  }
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
      if (keep) record_rows::read_item(st_.get(), 1, r, &items_);
      next();
    }
  }

  // Keeps the run's values for the next run to read into.
  void recycle_values_of(measurement& r) { items_.take_back(r); }

private:
  db_connection* db_;
  sql_statement st_;
  record_rows::item_recycler items_;
  bool has_row_ = false;
  int run_ = 0;  // the run whose values are read, for messages

  void next() {
    const int rc = st_->step();
    has_row_ = rc == db_row;
    if (rc != db_row && rc != db_done) {
      // The server reports a statement it cannot run at its first step,
      // before any run is read: no run is to blame then.
      if (run_ == 0) listing_failed(db_);
      read_failed(db_, "reading the values of run " + std::to_string(run_));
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

// A run's own row, read ahead of its records so that the records of many
// runs are loaded together. The fields are those of the run; a row that
// cannot be read keeps what was read before the refused column, as a run
// load leaves it.
struct run_row {
  long long key = 0;                  // column 0 as stored
  std::string key_problem;            // a key outside the station's range
  int id = -1;
  std::string norm, start_time, end_time, raw_data_filename;
  double temperature = 0, humidity = 0;
  record_rows::run_references refs;   // all 0 unless the row was read
  std::string unreadable;
};

// Moves a run's own fields, not its records or values, between a run and
// its row (both name them alike).
template <class From, class To>
void move_run_fields(From& from, To& to) {
  to.id = from.id;
  to.norm = std::move(from.norm);
  to.start_time = std::move(from.start_time);
  to.end_time = std::move(from.end_time);
  to.raw_data_filename = std::move(from.raw_data_filename);
  to.temperature = from.temperature;
  to.humidity = from.humidity;
}

run_row read_run_row(db_statement* st) {
  run_row row;
  row.key = st->column_int(0);
  if (st->column_type(0) == db_value::integer && (row.key < 1 || row.key > INT_MAX)) {
    row.key_problem = "cannot list the runs: " + record_rows::id_range_message("measurement row id", row.key);
    return row;
  }
  measurement m;
  try {
    row.refs = record_rows::read(st, m);
  } catch (const sql_error&) {
    throw;
  } catch (const std::exception& e) {
    row.unreadable = e.what();
  }
  move_run_fields(m, row);
  return row;
}

// The runs of a listing are read this many at a time: their records are
// loaded together, and the listing of every run stays within bounded memory.
const std::size_t runs_per_chunk = 500;

// The selected runs' rows, a chunk at a time.
class run_rows {
public:
  run_rows(db_connection* db, const run_selection& selection) : db_(db) {
    if (st_.prepare(db, runs_sql(db, selection)) != db_ok) listing_failed(db);
    bind_ids(db, st_.get(), selection);
  }

  // Reads the next chunk; false when there are no more. A statement is
  // never stepped past its end: SQLite would start it again.
  bool next_chunk(std::vector<run_row>& chunk) {
    chunk.clear();
    while (!done_ && chunk.size() < runs_per_chunk) {
      const int rc = st_->step();
      if (rc == db_row) {
        chunk.push_back(read_run_row(st_.get()));
        continue;
      }
      if (rc != db_done) listing_failed(db_);
      done_ = true;
    }
    return !chunk.empty();
  }

private:
  db_connection* db_;
  sql_statement st_;
  bool done_ = false;
};

// The run, the records it refers to and its values, in `run`, which the
// listing reuses from run to run: its texts and values then cost no
// allocation each. Records that cannot be read leave the run's records from
// there on as a new run has them, as a run load does.
class run_assembly {
public:
  run_assembly(db_connection* db, const run_selection& selection, const std::vector<const test_object*>& known_tools)
      : db_(db), values_(db, selection) {
    tool_records_.know(known_tools);
  }

  // Loads the records the chunk's runs refer to, many to a query.
  void preload(const std::vector<run_row>& chunk) {
    std::vector<int> operators, tools, testers;
    for (const run_row& row : chunk) {
      if (row.refs.test_person) operators.push_back(row.refs.test_person);
      if (row.refs.test_object) tools.push_back(row.refs.test_object);
      if (row.refs.torque_tester) testers.push_back(row.refs.torque_tester);
    }
    operators_.preload(db_, "test_person", std::move(operators));
    tool_records_.preload(db_, "test_object", std::move(tools));
    testers_.preload(db_, "torque_tester", std::move(testers));
  }

  // The run of `row`; `unreadable` is "" or why it could not be read whole.
  const measurement& assemble(run_row& row, std::string& unreadable) {
    unreadable = std::move(row.unreadable);
    move_run_fields(row, run_);
    take_records(row, unreadable);
    values_.recycle_values_of(run_);
    try {
      values_.take_values_of(static_cast<int>(row.key), run_, unreadable.empty());
    } catch (const sql_error&) {
      throw;
    } catch (const std::exception& e) {
      // A value that cannot be read: the run is never judged on the rest.
      values_.recycle_values_of(run_);
      unreadable = e.what();
      values_.take_values_of(static_cast<int>(row.key), run_, false);
    }
    return run_;
  }

private:
  db_connection* db_;
  value_cursor values_;
  record_cache<test_person> operators_;
  record_cache<test_object> tool_records_;
  record_cache<torque_tester> testers_;
  measurement run_;

  // The run's record with key `id`; the run keeps the one it holds when
  // that is the record (a record read in this listing stays as it was).
  template <class Record>
  static void take(Record& held, record_cache<Record>& cache, db_connection* db, int id) {
    if (held.id != id) held = cache.get(db, id);
  }

  void take_records(const run_row& row, std::string& unreadable) {
    int taken = 0;  // operator, tool, torque tester
    if (unreadable.empty()) {
      try {
        take(run_.tp, operators_, db_, row.refs.test_person);
        ++taken;
        take(run_.to, tool_records_, db_, row.refs.test_object);
        ++taken;
        take(run_.tt, testers_, db_, row.refs.torque_tester);
        ++taken;
      } catch (const sql_error&) {
        throw;
      } catch (const std::exception& e) {
        unreadable = e.what();
      }
    }
    if (taken < 1) run_.tp = test_person();
    if (taken < 2) run_.to = test_object();
    if (taken < 3) run_.tt = torque_tester();
  }
};

void visit_runs(db_connection* db, const run_selection& selection, const stored_run_visitor& visit,
                const std::vector<const test_object*>& known_tools = {}) {
  if (selection.kind != run_selection::all && selection.ids.empty()) return;
  run_rows runs(db, selection);
  run_assembly assembly(db, selection, known_tools);
  std::vector<run_row> chunk;
  std::string unreadable;
  while (runs.next_chunk(chunk)) {
    try {
      assembly.preload(chunk);
    } catch (const sql_error&) {
      listing_failed(db);
    }
    for (run_row& row : chunk) {
      if (!row.key_problem.empty()) throw std::runtime_error(row.key_problem);
      const measurement& run = assembly.assemble(row, unreadable);
      visit(run, unreadable);
    }
  }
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
  const std::string doing = "looking for the run of tool " + std::to_string(m.to.id) + " started " + m.start_time;
  if (st.prepare(db, sql) != db_ok) read_failed(db, doing);
  st->bind_int(1, m.to.id);
  st->bind_int(2, m.tp.id);
  st->bind_text(3, m.start_time);
  st->bind_text(4, m.end_time);
  const int rc = st->step();
  const long long id = rc == db_row ? st->column_int(0) : 0;
  // Not knowing is no "not stored": the run could be stored twice.
  if (rc != db_row && rc != db_done) read_failed(db, doing);
  return id;
}
