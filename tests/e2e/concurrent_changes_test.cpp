// Several stations change the same records at the same moment: wzk_cli
// processes started together, and connections of their own in threads, on a
// real SQLite file and on the test's PostgreSQL server. Every change is one
// decision on the rows as they are then, so a number stays unique, a tool is
// retired once, a retired tool is never edited back, and a recovery file is
// stored once, however the processes meet.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "busy_retry.h"
#include "lab_on_setting.h"
#include "database_file.h"
#include "record_check.h"
#include "record_store.h"
#include "records.h"
#include "run_recovery.h"

namespace {

// How often each race is run: enough that the interleavings that broke the
// old checks (two of ten trials, four of thirty) show up.
constexpr int trials = 10;

class concurrent_changes : public lab_on_setting {
protected:
  void SetUp() override {
    lab_on_setting::SetUp();
    ASSERT_EQ(wzk_cli("add-operator --db '" + setting + "' --name 'Erika Mustermann' --supervisor Max "
                      "--uncertainty 0.002").status,
              0);
  }

  std::string add_tool_arguments(const std::string& equipment, const std::string& serial) {
    return "add-tool --db '" + setting + "' --type IIA --direction cw --min 10 --max 50 --resolution 0.1 --equipment " +
           equipment + " --serial " + serial + " --manufacturer Demo --model X";
  }

  // Runs each command line at once in its own process; their exit statuses.
  std::vector<int> at_once(const std::vector<std::string>& command_lines) {
    std::string script;
    for (std::size_t i = 0; i < command_lines.size(); ++i)
      script += "('" + cli + "' " + command_lines[i] + " > out" + std::to_string(i) + ".txt 2> err" +
                std::to_string(i) + ".txt; echo $? > status" + std::to_string(i) + ".txt) & ";
    EXPECT_EQ(sh(script + "wait").status, 0);
    std::vector<int> statuses;
    for (std::size_t i = 0; i < command_lines.size(); ++i)
      statuses.push_back(std::stoi(read(dir + "/status" + std::to_string(i) + ".txt")));
    return statuses;
  }

  std::string errors_of(std::size_t processes) {
    std::string all;
    for (std::size_t i = 0; i < processes; ++i) all += read(dir + "/err" + std::to_string(i) + ".txt");
    return all;
  }

  long long count(const std::string& query) {
    station_database db(open_station_database_read_only(setting));
    std::unique_ptr<db_statement> st = db->prepare(query);
    EXPECT_TRUE(st) << query << ": " << db->error_message();
    if (!st || st->step() != db_row) return -1;
    return st->column_int(0);
  }

  std::string text(const std::string& query) {
    station_database db(open_station_database_read_only(setting));
    std::unique_ptr<db_statement> st = db->prepare(query);
    if (!st || st->step() != db_row) return "(no row)";
    return st->column_text(0);
  }

};

int successes(const std::vector<int>& statuses) {
  int n = 0;
  for (int s : statuses) n += s == 0;
  return n;
}

TEST_P(concurrent_changes, six_processes_adding_one_equipment_number_store_it_once) {
  for (int trial = 0; trial < trials; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    const std::string number = "SAME-" + std::to_string(trial);
    std::vector<std::string> lines;
    for (int p = 0; p < 6; ++p) lines.push_back(add_tool_arguments(number, "S" + std::to_string(p)));
    const std::vector<int> statuses = at_once(lines);
    EXPECT_EQ(successes(statuses), 1) << errors_of(lines.size());
    EXPECT_EQ(count("SELECT count(*) FROM test_object WHERE active = 1 AND equipment_number = '" + number + "'"), 1);
    for (std::size_t p = 0; p < statuses.size(); ++p)
      if (statuses[p] != 0) {
        EXPECT_NE(read(dir + "/err" + std::to_string(p) + ".txt").find("Die Prüfmittelnummer muss eindeutig sein."),
                  std::string::npos)
            << read(dir + "/err" + std::to_string(p) + ".txt");
      }
  }
  EXPECT_EQ(count("SELECT count(*) FROM test_object"), trials);
}

TEST_P(concurrent_changes, five_processes_retiring_one_tool_retire_it_once) {
  for (int trial = 0; trial < trials; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    const std::string number = "RET-" + std::to_string(trial);
    ASSERT_EQ(wzk_cli(add_tool_arguments(number, "S")).status, 0);
    const std::string id = std::to_string(count("SELECT max(id) FROM test_object"));
    const std::vector<int> statuses = at_once(std::vector<std::string>(5, "retire-tool --db '" + setting + "' " + id));
    EXPECT_EQ(successes(statuses), 1) << errors_of(5);
    for (std::size_t p = 0; p < statuses.size(); ++p)
      if (statuses[p] != 0) {
        EXPECT_NE(read(dir + "/err" + std::to_string(p) + ".txt").find("tool " + id + " is already retired"),
                  std::string::npos);
      }
    // Inactive, and one note: "RET-n(deleted on YYYY-MM-DD HH:MM:SS)".
    EXPECT_EQ(count("SELECT active FROM test_object WHERE id = " + id), 0);
    const std::string stored = text("SELECT equipment_number FROM test_object WHERE id = " + id);
    EXPECT_EQ(stored.size(), number.size() + 32) << stored;
    EXPECT_EQ(stored.rfind(number + "(deleted on ", 0), 0u) << stored;
  }
}

// The window's "editieren" and "löschen" of one tool at two stations: each
// thread has its own connection, as each station has.
TEST_P(concurrent_changes, an_edit_and_a_retirement_of_one_tool_at_once_decide_once) {
  set_busy_retry_delay_scale(1.0);
  for (int trial = 0; trial < trials; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    const std::string number = "EDIT-" + std::to_string(trial);
    ASSERT_EQ(wzk_cli(add_tool_arguments(number, "SER-" + std::to_string(trial))).status, 0);
    const int id = static_cast<int>(count("SELECT max(id) FROM test_object"));
    std::atomic<int> ready{0};
    std::string edit_error, retire_error;
    bool edit_refused = false, retire_refused = false;
    const auto start_together = [&] {
      ++ready;
      while (ready < 2) std::this_thread::yield();
    };
    std::thread editing([&] {
      station_database db(open_station_database(setting));
      test_object edited;
      edited.load_with_id(db.get(), id);
      edited.model = "Y";
      start_together();
      try {
        store_replacing_tool(db.get(), id, edited);
      } catch (const record_changed_elsewhere&) {
        edit_refused = true;
      } catch (const std::exception& e) {
        edit_error = e.what();
      }
    });
    std::thread retiring([&] {
      station_database db(open_station_database(setting));
      start_together();
      try {
        retire_tool(db.get(), id);
      } catch (const record_changed_elsewhere&) {
        retire_refused = true;
      } catch (const std::exception& e) {
        retire_error = e.what();
      }
    });
    editing.join();
    retiring.join();
    EXPECT_EQ(edit_error, "");
    EXPECT_EQ(retire_error, "");
    // One of the two decided first; the other found the tool retired.
    EXPECT_NE(edit_refused, retire_refused);
    EXPECT_EQ(count("SELECT count(*) FROM test_object WHERE equipment_number LIKE '" + number +
                    "(deleted on %' AND active = 0 AND id = " + std::to_string(id)),
              1);
    EXPECT_EQ(text("SELECT equipment_number FROM test_object WHERE id = " + std::to_string(id)).size(),
              number.size() + 32);
    EXPECT_EQ(count("SELECT count(*) FROM test_object WHERE active = 1 AND equipment_number = '" + number + "'"),
              edit_refused ? 0 : 1);
  }
}

// Window A still shows a tool that window B has edited meanwhile: A's edit
// and A's "löschen" are refused with the cause, and nothing changes.
TEST_P(concurrent_changes, a_stale_edit_or_retirement_is_refused_with_its_cause) {
  ASSERT_EQ(wzk_cli(add_tool_arguments("PM-0103", "SER-1")).status, 0);
  station_database a(open_station_database(setting));
  station_database b(open_station_database(setting));
  test_object shown_in_a, shown_in_b;
  shown_in_a.load_with_id(a.get(), 1);
  shown_in_b.load_with_id(b.get(), 1);
  shown_in_b.model = "from B";
  ASSERT_EQ(store_replacing_tool(b.get(), 1, shown_in_b), 2);

  shown_in_a.model = "from A";
  for (const std::string& number : {std::string("PM-0103"), std::string("PM-0104")}) {
    shown_in_a.equipment_number = number;
    try {
      store_replacing_tool(a.get(), 1, shown_in_a);
      ADD_FAILURE() << "a stale edit was stored under " << number;
    } catch (const record_changed_elsewhere& e) {
      EXPECT_STREQ(e.what(), "Das Werkzeug wurde inzwischen an anderer Stelle geändert oder gelöscht; bitte neu wählen");
    }
  }
  EXPECT_THROW(retire_tool(a.get(), 1), record_changed_elsewhere);
  EXPECT_EQ(count("SELECT count(*) FROM test_object"), 2);
  EXPECT_EQ(count("SELECT count(*) FROM test_object WHERE active = 1 AND serial_number = 'SER-1'"), 1);
  EXPECT_EQ(text("SELECT model FROM test_object WHERE active = 1"), "from B");
  EXPECT_EQ(text("SELECT equipment_number FROM test_object WHERE id = 1").size(), std::string("PM-0103").size() + 32);
}

// A run whose save failed, kept in its recovery file, imported by five
// processes at once (an operator who pressed twice, a script beside him).
TEST_P(concurrent_changes, five_imports_of_one_recovery_file_at_once_store_one_run) {
  ASSERT_EQ(wzk_cli(add_tool_arguments("PM-1", "S-1")).status, 0);
  measurement run;
  calibrate_first_run(3, run);
  const std::string kept = write_run_recovery(run, dir + "/run.unsaved-run");

  for (int trial = 0; trial < trials; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    {
      station_database db(open_station_database(setting));
      ASSERT_TRUE(db->exec("DELETE FROM measurement_item")) << db->error_message();
      ASSERT_TRUE(db->exec("DELETE FROM measurement")) << db->error_message();
    }
    const std::vector<int> statuses =
        at_once(std::vector<std::string>(5, "import-recovery --db '" + setting + "' '" + kept + "'"));
    EXPECT_EQ(successes(statuses), 1) << errors_of(5);
    EXPECT_EQ(count("SELECT count(*) FROM measurement"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM measurement_item"), static_cast<long long>(run.measurement_items.size()));
    for (std::size_t p = 0; p < statuses.size(); ++p)
      if (statuses[p] != 0) {
        EXPECT_NE(read(dir + "/err" + std::to_string(p) + ".txt").find("is already stored as run"), std::string::npos)
            << read(dir + "/err" + std::to_string(p) + ".txt");
      }
  }
}

INSTANTIATE_TEST_SUITE_P(backends, concurrent_changes, ::testing::Values(db_backend::sqlite, db_backend::postgresql),
                         backend_name);

}  // namespace
