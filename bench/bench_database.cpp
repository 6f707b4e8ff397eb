// Saving a run and searching tools through the record layer, each beside the
// same work done directly with SQLite, to show what the layer costs.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <vector>

#include "database_file.h"
#include "queries.h"
#include "records.h"
#include "sqlite_connection.h"

namespace fs = std::filesystem;

namespace {

// The record layer writes its trace to std::cout (the program log); the
// benchmark keeps it out of the figures' output.
struct null_buffer : std::streambuf {
  // Returning the character reports success, so std::cout stays in a good state while the text is
  // dropped.
  int overflow(int c) override { return c; }
};

struct quiet_cout {
  null_buffer sink;
  // Must stay declared after sink: members are initialised in order, and the buffer has to exist
  // before std::cout points to it. The destructor body puts the old buffer back before sink is
  // destroyed.
  std::streambuf* old = std::cout.rdbuf(&sink);
  ~quiet_cout() { std::cout.rdbuf(old); }
};

// A station database in its own temporary directory.
struct bench_db {
  explicit bench_db(bool synchronous) {
    std::string templ = (fs::temp_directory_path() / "wzk_bench_XXXXXX").string();
    if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    dir = templ;
    db = open_station_database((dir / "kalvimo.db").string());
    if (!synchronous) sqlite3_exec(static_cast<sqlite_connection*>(db)->handle(), "PRAGMA synchronous = OFF;", nullptr, nullptr, nullptr);
  }
  ~bench_db() {
    // The connection is closed before its directory is deleted, so SQLite no longer holds the
    // files open.
    close_station_database(db);
    fs::remove_all(dir);
  }
  fs::path dir;
  db_connection* db;
};

// Saves the operator, tool and tester but not the run itself, so both save benchmarks start with
// the referenced records stored and time just the run and its items.
void fill_run(measurement& run, db_connection* db) {
  run.tp.name = "Erika Mustermann";
  run.tp.supervisor = "Hans Meier";
  run.tp.uncertainty = 0.01;
  run.tp.save(db);
  run.to.active = true;
  run.to.serial_number = "SN-1";
  run.to.DIN_type = "II";
  run.to.DIN_class = "A";
  run.to.max_torque = 100;
  run.to.save(db);
  run.tt.serial_number = "WZK-1";
  run.tt.save(db);
  run.norm = "ISO6789";
  run.start_time = "2021-03-04 10:00:00";
  run.end_time = "2021-03-04 10:20:30";
  run.raw_data_filename = "./logfiles/2021_03_04_10_00_00_raw.txt";
  run.temperature = 21.5;
  run.humidity = 45;
  // The 42 here is repeated in the SetItemsProcessed calls of both save benchmarks; change them
  // together or the items per second will be wrong.
  for (int i = 0; i < 42; ++i) {
    char ts[32];
    snprintf(ts, sizeof ts, "2021-03-04 10:%02d:%02d", 1 + i / 60, i % 60);
    // Nominal values cycle through 20, 40 and 60 with indicated values 1 % higher, for example 40
    // and 40.4 at i = 1. Odd items get a rise time of 1.2, even ones -1.
    run.add_measurement_item(ts, 20.0 * (1 + i % 3), 20.2 * (1 + i % 3), i % 2 ? 1.2 : -1);
  }
}

void save_run_with_record_layer(benchmark::State& state) {
  quiet_cout quiet;
  bench_db b(state.range(0) != 0);
  measurement run;
  fill_run(run, b.db);
  for (auto _ : state) run.save(b.db);
  state.SetItemsProcessed(state.iterations() * 42);
}

// The same statements and bindings, in one transaction, without the layer.
void save_run_directly(benchmark::State& state) {
  quiet_cout quiet;
  bench_db b(state.range(0) != 0);
  measurement run;
  fill_run(run, b.db);
  for (auto _ : state) {
    // One transaction spans the run and its 42 items. Without it each of the 43 inserts would
    // commit on its own, and with syncing on that would dominate the time.
    if (sqlite3_exec(static_cast<sqlite_connection*>(b.db)->handle(), "BEGIN;", nullptr, nullptr, nullptr) != SQLITE_OK) state.SkipWithError("begin failed");
    sqlite3_stmt* st;
    sqlite3_prepare_v2(static_cast<sqlite_connection*>(b.db)->handle(),
                       "INSERT INTO measurement(norm, test_person_id, test_object_id, torque_tester_id, "
                       "start_time,end_time, raw_data_filename, temperature, humidity)VALUES (?1, ?2, ?3, ?4, ?5, "
                       "?6, ?7, ?8, ?9);",
                       -1, &st, nullptr);
    // SQLITE_STATIC makes SQLite use the string in place without copying it, so run must stay
    // unchanged until the statement has been stepped.
    sqlite3_bind_text(st, 1, run.norm.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_int(st, 2, run.tp.id);
    sqlite3_bind_int(st, 3, run.to.id);
    sqlite3_bind_int(st, 4, run.tt.id);
    sqlite3_bind_text(st, 5, run.start_time.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 6, run.end_time.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 7, run.raw_data_filename.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_double(st, 8, run.temperature);
    sqlite3_bind_double(st, 9, run.humidity);
    if (sqlite3_step(st) != SQLITE_DONE) state.SkipWithError("run insert failed");
    sqlite3_finalize(st);
    // Read before the items are inserted, since every item insert replaces the connection's last
    // row id.
    int run_id = static_cast<int>(sqlite3_last_insert_rowid(static_cast<sqlite_connection*>(b.db)->handle()));
    sqlite3_prepare_v2(static_cast<sqlite_connection*>(b.db)->handle(),
                       "INSERT INTO measurement_item(ts, measurement, nominal_value, indicated_value, "
                       "rise_time)VALUES (?1, ?2, ?3, ?4, ?5);",
                       -1, &st, nullptr);
    // The item statement is prepared once and reused. A reset keeps old bindings, but all five
    // parameters are bound again for each item.
    for (const auto& mi : run.measurement_items) {
      sqlite3_bind_text(st, 1, mi->ts.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_int(st, 2, run_id);
      sqlite3_bind_double(st, 3, mi->nominal_value);
      sqlite3_bind_double(st, 4, mi->indicated_value);
      sqlite3_bind_double(st, 5, mi->rise_time);
      if (sqlite3_step(st) != SQLITE_DONE) state.SkipWithError("item insert failed");
      // A stepped statement must be reset before new values can be bound to it; otherwise the next
      // binds fail with SQLITE_MISUSE.
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    if (sqlite3_exec(static_cast<sqlite_connection*>(b.db)->handle(), "COMMIT;", nullptr, nullptr, nullptr) != SQLITE_OK) state.SkipWithError("commit failed");
  }
  state.SetItemsProcessed(state.iterations() * 42);
}

// 10 000 active tools (and every tenth one retired, which no search lists).
struct tool_db : bench_db {
  // Syncing is off because the benchmarks on this database time reading, and the filling happens
  // before their loops.
  tool_db() : bench_db(false) {
    quiet_cout quiet;
    // A single transaction around all the inserts avoids a commit per tool, which would make the
    // setup much slower.
    sqlite3_exec(static_cast<sqlite_connection*>(db)->handle(), "BEGIN;", nullptr, nullptr, nullptr);
    for (int i = 0; i < 11000; ++i) {
      test_object t;
      // One in eleven is inactive (i = 10, 21, up to 10999), which makes 1000 of the 11000 and
      // leaves exactly the 10000 that both search benchmarks check for.
      t.active = i % 11 != 10;
      t.equipment_number = "EQ-" + std::to_string(i);
      t.serial_number = "SN-" + std::to_string(100000 + i);
      t.manufacturer = i % 2 ? "Gedore" : "Stahlwille";
      t.model = "Modell " + std::to_string(i % 37);
      t.DIN_type = "II";
      t.DIN_class = "A";
      t.dir_of_rotation = i % 3;
      t.lever_length = 0.3;
      t.min_torque = 20;
      t.max_torque = 100;
      t.resolution = 0.5;
      t.attachments = "Knarre";
      t.accuracy = 0;
      t.peak_trigger2_factor = 0.8;
      t.save(db);
    }
    sqlite3_exec(static_cast<sqlite_connection*>(db)->handle(), "COMMIT;", nullptr, nullptr, nullptr);
  }
};

void search_tools_with_record_layer(benchmark::State& state) {
  tool_db b;
  for (auto _ : state) {
    std::vector<test_object> found;
    search_test_objects(b.db, SERIAL, subst_wildcards("*"), found);
    // Guards the comparison: a search that returned fewer or more rows than the direct SELECT
    // would not be the same work.
    if (found.size() != 10000) state.SkipWithError("wrong number of tools");
    benchmark::DoNotOptimize(found.data());
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}

// A NULL column becomes an empty string, since building a std::string from a null pointer is
// undefined. The text is copied because SQLite's pointer is valid just until the next step or
// finalize.
std::string text(sqlite3_stmt* st, int col) {
  const unsigned char* t = sqlite3_column_text(st, col);
  return t ? reinterpret_cast<const char*>(t) : "";
}

// One SELECT of the same rows into the same records.
void select_tools_directly(benchmark::State& state) {
  tool_db b;
  for (auto _ : state) {
    std::vector<test_object> found;
    sqlite3_stmt* st;
    // The column numbers below follow the table's own order because of SELECT *, so a column added
    // or moved in the middle of test_object would silently shift the fields.
    sqlite3_prepare_v2(static_cast<sqlite_connection*>(b.db)->handle(), "SELECT * FROM test_object WHERE serial_number LIKE ?1 AND active == 1", -1, &st,
                       nullptr);
    // The pattern matches any serial number that is not NULL, yet SQLite still evaluates LIKE, so
    // the filter's cost stays in the figure.
    sqlite3_bind_text(st, 1, "%", -1, SQLITE_STATIC);
    while (sqlite3_step(st) == SQLITE_ROW) {
      test_object t;
      t.id = sqlite3_column_int(st, 0);
      t.active = sqlite3_column_int(st, 1) != 0;
      t.equipment_number = text(st, 2);
      t.serial_number = text(st, 3);
      t.manufacturer = text(st, 4);
      t.model = text(st, 5);
      t.DIN_type = text(st, 6);
      t.DIN_class = text(st, 7);
      t.dir_of_rotation = sqlite3_column_int(st, 8);
      t.lever_length = sqlite3_column_double(st, 9);
      t.min_torque = sqlite3_column_double(st, 10);
      t.max_torque = sqlite3_column_double(st, 11);
      t.resolution = sqlite3_column_double(st, 12);
      t.attachments = text(st, 13);
      t.accuracy = sqlite3_column_double(st, 14);
      t.peak_trigger2_factor = sqlite3_column_double(st, 15);
      // Moving hands the strings over to the vector instead of copying them; t is built afresh for
      // each row.
      found.push_back(std::move(t));
    }
    sqlite3_finalize(st);
    if (found.size() != 10000) state.SkipWithError("wrong number of tools");
    benchmark::DoNotOptimize(found.data());
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}

}  // namespace

// Argument: 1 = the file is synced at every commit (as shipped), 0 = not
// synced, which leaves the CPU cost of the two paths to compare.
BENCHMARK(save_run_with_record_layer)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(save_run_directly)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
// The search benchmarks take no argument, as tool_db fixes the sync setting itself. Its 11000
// tools are inserted again each time the library calls the function, outside the timed loop.
BENCHMARK(search_tools_with_record_layer)->Unit(benchmark::kMillisecond);
BENCHMARK(select_tools_directly)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
