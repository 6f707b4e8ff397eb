// Fuzz target: a station database file as the station reads an existing
// one: opened (its tables checked), then every operator, tool, torque
// tester and run read back record by record, the way the window loads a
// record, the listings list them and a certificate reads its run. A file
// the station cannot use must be refused by an exception.
#include <cstdint>
#include <exception>
#include <set>
#include <string>
#include <vector>

#include "database_file.h"
#include "due_queries.h"
#include "queries.h"
#include "records.h"
#include "run_queries.h"
#include "scratch_dir.h"

namespace {

// Runs one reader; a refusal ends only that reader.
template <class Reader>
void refused_or_read(Reader read) {
  try {
    read();
  } catch (const std::exception&) {
  }
}

template <class Record>
void load_each(db_connection* db, const std::set<int>& ids) {
  for (int id : ids)
    refused_or_read([&] {
      Record r;
      r.load_with_id(db, id);
      record_text(r);
    });
}

void read_every_record(db_connection* db) {
  std::set<int> persons, tools, testers, runs;
  refused_or_read([&] {
    for (const numbered_record& t : tool_record_numbers(db)) tools.insert(t.id);
  });
  refused_or_read([&] {
    for (const auto field : {NAME, SUPERVISOR}) {
      std::vector<test_person> found;
      search_test_persons(db, field, subst_wildcards("*"), found);
      for (const test_person& p : found) persons.insert(p.id);
    }
  });
  refused_or_read([&] {
    std::vector<test_object> found;
    search_test_objects(db, SERIAL, subst_wildcards("*"), found);
    for (const test_object& t : found) tools.insert(t.id);
  });
  refused_or_read([&] {
    std::vector<torque_tester> found;
    list_torque_testers(db, found);
    for (const torque_tester& t : found) testers.insert(t.id);
  });
  refused_or_read([&] {
    for_each_stored_run(db, 0, [&](const measurement& run, const std::string&) {
      runs.insert(run.id);
      persons.insert(run.tp.id);
      tools.insert(run.to.id);
      testers.insert(run.tt.id);
      record_text(run);
    });
  });
  refused_or_read([&] { active_test_objects(db); });
  refused_or_read([&] { scan_runs_for_due_list(db); });
  load_each<test_person>(db, persons);
  load_each<test_object>(db, tools);
  load_each<torque_tester>(db, testers);
  load_each<measurement>(db, runs);
  refused_or_read([&] {
    for_each_stored_run_of_tools(db, std::vector<int>(tools.begin(), tools.end()),
                                 [](const measurement& run, const std::string&) { record_text(run); });
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::scratch_dir& dir = fuzz::scratch_dir::get();
  const std::string file = dir.write("kalvimo.db", data, size);
  refused_or_read([&] {
    const station_database db(open_existing_station_database(file, 0));
    read_every_record(db.get());
  });
  dir.empty();
  return 0;
}
