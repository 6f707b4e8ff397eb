// What only a database server does: refused logins, a server that is not
// there, a connection that is cut, transactions the server refuses for a
// moment, and stations saving at the same time. Passwords never show.
// These cases stay on the test's PostgreSQL server: an SQLite file has no
// login, connection or server process (its own faults, a damaged, locked
// or read-only file, are in the other programs here).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>

#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "busy_retry.h"
#include "database_file.h"
#include "db_test_support.h"
#include "pg_test_server.h"
#include "records.h"
#include "sample_runs.h"
#include "silent_proxy.h"

namespace {

using test_support::log_capture;
using test_support::pg_test_database;

TEST(database_setting, names_a_server_and_hides_its_password) {
  struct setting_case {
    const char* setting;
    bool server;
    const char* shown;
  };
  const setting_case cases[] = {
      {"kalvimo.db", false, "kalvimo.db"},
      {"/srv/postgresql://x.db", false, "/srv/postgresql://x.db"},
      {"postgresql://station1:geheim@db.lab/kalvimo", true, "postgresql://station1:****@db.lab/kalvimo"},
      {"postgres://station1@db.lab:5433/kalvimo", true, "postgres://station1@db.lab:5433/kalvimo"},
      {"postgresql://u:p%40ss@h/d?sslmode=require&password=zwei", true,
       "postgresql://u:****@h/d?sslmode=require&password=****"},
      {"postgresql:///kalvimo?host=/run/pg&password=x", true, "postgresql:///kalvimo?host=/run/pg&password=****"},
      {"service=lab", true, "service=lab"},
      {"service=lab password=geheim sslmode=require", true, "service=lab password=**** sslmode=require"},
      {"service=lab password='ge heim'", true, "service=lab password=****"},
      {"service=lab password = geheim sslmode=require", true, "service=lab password = **** sslmode=require"},
      {"service=lab  password  =  'it\\'s'", true, "service=lab  password  =  ****"},
      {"postgresql://station:Top50%Secret@db.lab/kalvimo", true, "postgresql://station:****@db.lab/kalvimo"},
      {"postgresql://station:pa@ss@db.lab/kalvimo", true, "postgresql://station:****@db.lab/kalvimo"},
  };
  for (const setting_case& c : cases) {
    EXPECT_EQ(is_postgresql_setting(c.setting), c.server) << c.setting;
    EXPECT_EQ(masked_database_setting(c.setting), c.shown) << c.setting;
  }
}

// Settings that libpq refuses quote parts of themselves in its message:
// percent-encodings it cannot read, a malformed URI whole, a keyword it
// cannot parse. No spelling of the password gets through, neither in the
// message nor on standard error, nor when the command line warns of it.
TEST(database_setting, no_message_about_a_setting_holds_its_password) {
  const struct {
    const char* setting;
    const char* password;
  } cases[] = {
      {"postgresql://station:Top50%Secret@/kalvimo?host=/nowhere", "Top50%Secret"},
      {"postgresql://station:Top%2550Secret@/kalvimo?host=/nowhere", "Top%50Secret"},
      {"postgresql://station:Geheim-91@[::1/kalvimo", "Geheim-91"},
      {"postgresql://station@/kalvimo?host=/nowhere&password=Qu%zzery-7", "Qu%zzery-7"},
      {"postgresql://station@/kalvimo?password=Plain-77&nonsense=1", "Plain-77"},
      {"service=nosuchservice-wzk password = Spaced-42", "Spaced-42"},
      {"service=nosuchservice-wzk password='Quoted 5'", "Quoted 5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    EXPECT_EQ(masked_database_setting(c.setting).find(c.password), std::string::npos)
        << masked_database_setting(c.setting);
    testing::internal::CaptureStderr();
    std::string message;
    try {
      delete open_station_database(c.setting);
      ADD_FAILURE() << "opened";
    } catch (const std::runtime_error& e) {
      message = e.what();
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(message.empty());
    EXPECT_EQ(message.find(c.password), std::string::npos) << message;
    EXPECT_EQ(err.find(c.password), std::string::npos) << err;
    const test_support::program_result cli =
        test_support::run_program({WZK_CLI, "retire-tool", "--db", c.setting, "1"}, {"/tmp", {}});
    EXPECT_EQ(cli.status, 2);
    EXPECT_NE(cli.err.find("warning: the password in "), std::string::npos) << cli.err;
    EXPECT_NE(cli.err.find("~/.pgpass"), std::string::npos) << cli.err;
    EXPECT_EQ(cli.err.find(c.password), std::string::npos) << cli.err;
    EXPECT_EQ(cli.out.find(c.password), std::string::npos) << cli.out;
  }
}

// Opening fails with the database named (password masked) and the cause.
void expect_open_refused(const std::string& setting, const std::string& cause, const std::string& password) {
  testing::internal::CaptureStderr();
  try {
    delete open_station_database(setting);
    ADD_FAILURE() << "opened";
  } catch (const std::runtime_error& e) {
    const std::string message = e.what();
    EXPECT_EQ(message.rfind("Can't open PostgreSQL database " + masked_database_setting(setting) + ": ", 0), 0u)
        << message;
    EXPECT_NE(message.find(cause), std::string::npos) << message;
    EXPECT_EQ(message.find(password), std::string::npos) << message;
  }
  // Said once, by whoever catches it.
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.find(cause), std::string::npos) << err;
  EXPECT_EQ(err.find(password), std::string::npos) << err;
}

TEST(server_faults, logins_and_databases_that_do_not_work_are_named) {
  pg_test_database server_db;
  const std::string good = server_db.setting();
  std::string wrong = good;
  wrong.replace(wrong.find(server_db.password()), server_db.password().size(), "falsch-9x7");
  expect_open_refused(wrong, "password authentication failed", "falsch-9x7");

  test_support::scratch_dir nowhere{"wzk_no_server"};
  expect_open_refused("postgresql://wzk_test:geheim-17@/x?host=" + nowhere.path().string(), "No such file or directory",
                      "geheim-17");

  ASSERT_TRUE(server_db.admin("CREATE TABLE test_person (id INTEGER PRIMARY KEY, name TEXT)"));
  expect_open_refused(good, "table test_person lacks column supervisor (column 2)", server_db.password());
  ASSERT_TRUE(server_db.admin("ALTER TABLE test_person ADD supervisor TEXT, ADD uncertainty FLOAT8"));
  expect_open_refused(good, "table test_object is missing", server_db.password());
}

// libpq's own means work unchanged: a service file entry with the password
// in a password file, neither of them in the setting.
TEST(server_setting, a_service_entry_and_a_password_file_reach_the_database) {
  pg_test_database server_db;
  test_support::scratch_dir files{"wzk_pg_service"};
  const std::string socket = test_support::pg_test_server_dir() + "/socket";
  const std::string services =
      files.write("services.conf", "[lab]\nhost=" + socket + "\ndbname=" + server_db.name() + "\nuser=wzk_test\n");
  const std::string passwords = files.write("pgpass", socket + ":5432:*:wzk_test:" + server_db.password() + "\n");
  chmod(passwords.c_str(), 0600);
  setenv("PGSERVICEFILE", services.c_str(), 1);
  setenv("PGPASSFILE", passwords.c_str(), 1);
  try {
    station_database db(open_station_database("service=lab"));
    EXPECT_EQ(db->dialect().backend(), db_backend::postgresql);
    test_person p = test_support::operator_record();
    p.save(db.get());
    EXPECT_GT(p.id, 0);
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what();
  }
  unsetenv("PGSERVICEFILE");
  unsetenv("PGPASSFILE");
}

class server_db_test : public ::testing::Test {
protected:
  void SetUp() override {
    set_busy_retry_delay_scale(0.001);
    db.reset(open_station_database(server_db.setting()));
    tp.save(db.get());
    to.save(db.get());
    tt.save(db.get());
  }
  void TearDown() override { set_busy_retry_delay_scale(1.0); }

  void fill(measurement& m, int values) {
    m.tp = tp;
    m.to = to;
    m.tt = tt;
    m.norm = "ISO6789";
    m.start_time = "2024-05-02 10:00:00";
    m.end_time = "2024-05-02 10:10:00";
    for (int i = 0; i < values; ++i) m.add_measurement_item("2024-05-02 10:00:01", 10 + i, 10 + i * 1.001, -1);
  }
  long long count(const std::string& table) { return dbtest::query_int(db.get(), "SELECT count(*) FROM " + table); }

  log_capture log;
  pg_test_database server_db;
  station_database db;
  test_person tp = test_support::operator_record();
  test_object to = test_support::tool("I", "A", 1, 10, 50);
  torque_tester tt = test_support::device_record();
};

// Where the server refuses a run's transaction: at one of its inserts, or
// only at its COMMIT, after every statement went through.
struct refusal_case {
  const char* name;
  const char* trigger;
  const char* error;  // in the error or its line on standard error
};
const refusal_case refusal_cases[] = {
    {"at_an_insert",
     "CREATE TRIGGER refuse AFTER INSERT ON measurement_item FOR EACH ROW EXECUTE FUNCTION refuse();",
     "could not serialize access (SQLSTATE 40001)"},
    {"at_the_commit",
     "CREATE CONSTRAINT TRIGGER refuse AFTER INSERT ON measurement DEFERRABLE INITIALLY DEFERRED "
     "FOR EACH ROW EXECUTE FUNCTION refuse();",
     "saving the run in postgresql://wzk_test:****@/"},
};

// The server refuses the run's transaction `failures` times (as it does when
// stations' serialisable transactions meet); a sequence counts the refusals,
// as it is not rolled back with them.
void refuse_runs(pg_test_database& server_db, const refusal_case& where, int failures) {
  std::string error;
  ASSERT_TRUE(server_db.admin(
      "CREATE SEQUENCE refusals; "
      "CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
      "IF nextval('refusals') <= " + std::to_string(failures) +
          " THEN RAISE EXCEPTION 'could not serialize access' USING ERRCODE = 'serialization_failure'; END IF; "
          "RETURN NEW; END $$; " + where.trigger,
      &error))
      << error;
}

class refused_transaction_test : public server_db_test, public testing::WithParamInterface<refusal_case> {};

TEST_P(refused_transaction_test, a_refused_transaction_is_run_again_whole) {
  refuse_runs(server_db, GetParam(), 2);
  measurement m;
  fill(m, 5);
  testing::internal::CaptureStderr();
  m.save(db.get());
  testing::internal::GetCapturedStderr();
  EXPECT_GT(m.id, 0);
  EXPECT_EQ(log.count_lines_starting("Database is busy, wait for "), 2);
  EXPECT_EQ(count("measurement"), 1);
  EXPECT_EQ(dbtest::query_int(db.get(), "SELECT count(*) FROM measurement_item WHERE measurement = " +
                                             std::to_string(m.id)),
            5);
}

// A refusal is never taken for success: the run is not reported stored
// (it goes to its recovery file) and nothing of it is in the database.
TEST_P(refused_transaction_test, a_transaction_refused_every_time_stores_nothing) {
  refuse_runs(server_db, GetParam(), 100);
  measurement m;
  fill(m, 5);
  testing::internal::CaptureStderr();
  std::string error;
  try {
    m.save(db.get());
    ADD_FAILURE() << "stored as run " << m.id;
  } catch (const std::runtime_error& e) {
    error = e.what();
  }
  error += "\n" + testing::internal::GetCapturedStderr();
  EXPECT_NE(error.find(GetParam().error), std::string::npos) << error;
  EXPECT_EQ(m.id, -1);
  EXPECT_EQ(log.count_lines_starting("Database is busy, wait for "), busy_retry::max_steps - 1);
  EXPECT_FALSE(db->in_transaction());
  EXPECT_EQ(count("measurement"), 0);
  EXPECT_EQ(count("measurement_item"), 0);
}

INSTANTIATE_TEST_SUITE_P(places, refused_transaction_test, testing::ValuesIn(refusal_cases),
                         [](const testing::TestParamInfo<refusal_case>& info) { return std::string(info.param.name); });

// An administrator ends the station's session, or the server restarts,
// while the connection stands idle: the next save opens a new connection
// and is stored once, without a word to the operator.
TEST_F(server_db_test, a_connection_cut_while_idle_is_made_again_for_the_next_save) {
  for (int cut = 1; cut <= 2; ++cut) {
    SCOPED_TRACE(cut);
    ASSERT_TRUE(server_db.admin("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = "
                                "current_database() AND pid <> pg_backend_pid()"));
    measurement m;
    fill(m, 3);
    m.save(db.get());
    EXPECT_GT(m.id, 0);
    EXPECT_EQ(count("measurement"), cut);
    EXPECT_EQ(count("measurement_item"), 3 * cut);
  }
  // A statement outside a transaction is made again the same way.
  ASSERT_TRUE(server_db.admin("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = "
                              "current_database() AND pid <> pg_backend_pid()"));
  EXPECT_EQ(count("measurement"), 2);
}

// A connection cut in the middle of a transaction is not made again behind
// the transaction's back: the transaction fails naming the database,
// nothing of it is stored, and the next one works on a new connection.
TEST_F(server_db_test, a_connection_cut_in_a_transaction_fails_it_and_is_made_again_after) {
  ASSERT_TRUE(db->begin()) << db->error_message();
  ASSERT_TRUE(db->exec("INSERT INTO test_person (name, supervisor, uncertainty) VALUES ('Cut', 'M', 0.01)"));
  ASSERT_TRUE(server_db.admin("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = "
                              "current_database() AND pid <> pg_backend_pid()"));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(db->exec("COMMIT;"));
  const std::string message = db->error_message();
  testing::internal::GetCapturedStderr();
  EXPECT_NE(message.find("the connection to PostgreSQL database " + masked_database_setting(server_db.setting()) +
                         " was lost"),
            std::string::npos)
      << message;
  EXPECT_EQ(message.find(server_db.password()), std::string::npos);
  db->roll_back_if_open();
  EXPECT_FALSE(db->in_transaction());
  EXPECT_EQ(dbtest::query_int(db.get(), "SELECT count(*) FROM test_person WHERE name = 'Cut'"), 0);
  measurement m;
  fill(m, 2);
  m.save(db.get());
  EXPECT_GT(m.id, 0);
}

// A server that is reachable but does not answer (its process stopped, as
// on a stalled machine) is given up on after the limit, with a message that
// says so; once it answers again, the next statement gets a new connection.
TEST_F(server_db_test, a_silent_server_is_given_up_on_within_the_limit) {
  const long long backend = dbtest::query_int(db.get(), "SELECT pg_backend_pid()");
  ASSERT_GT(backend, 0);
  set_server_answer_limit(1.5);
  if (kill(static_cast<pid_t>(backend), SIGSTOP) != 0) {
    set_server_answer_limit(10);
    GTEST_SKIP() << "no permission to stop the server's process";
  }
  const auto asked = std::chrono::steady_clock::now();
  measurement m;
  fill(m, 2);
  std::string message;
  testing::internal::CaptureStderr();
  try {
    m.save(db.get());
  } catch (const std::runtime_error& e) {
    message = e.what();
  }
  testing::internal::GetCapturedStderr();
  const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
  kill(static_cast<pid_t>(backend), SIGCONT);
  set_server_answer_limit(10);
  EXPECT_NE(message.find("did not answer within 1.5 s"), std::string::npos) << message;
  EXPECT_EQ(message.find(server_db.password()), std::string::npos);
  EXPECT_EQ(m.id, -1);
  // Given up after the limit, not before and not much later; a lone wait,
  // never one a retry.
  EXPECT_GE(waited, 1.4);
  EXPECT_LT(waited, 6.0);
  EXPECT_EQ(count("measurement"), 0);
  m.save(db.get());
  EXPECT_GT(m.id, 0);
  EXPECT_EQ(count("measurement"), 1);
}

// The way to the server stalls (a proxy that forwards nothing any more)
// while a connection is being made: the attempt is given up after the
// answer limit, or after the setting's own connect_timeout, and the message
// says the server did not answer in that time.
TEST(server_silence, a_connection_being_made_is_given_up_after_the_limit) {
  pg_test_database server_db;
  { station_database tables(open_station_database(server_db.setting())); }
  test_support::silent_proxy proxy(test_support::pg_test_server_dir() + "/socket/.s.PGSQL.5432");
  const std::string via_proxy =
      "postgresql://wzk_test:" + server_db.password() + "@/" + server_db.name() + "?host=" + proxy.directory();
  { station_database reached(open_station_database(via_proxy)); }
  proxy.fall_silent();
  const struct {
    const char* name;
    std::string setting;
    double waits;  // seconds
    const char* said;
  } cases[] = {
      {"the answer limit", via_proxy, 1.5, "did not answer within 1.5 s while the connection was being made"},
      {"the setting's own connect_timeout", via_proxy + "&connect_timeout=3", 3,
       "did not answer within 3 s while the connection was being made"},
  };
  set_server_answer_limit(1.5);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int connections_before = proxy.connections();
    const auto asked = std::chrono::steady_clock::now();
    std::string message;
    try {
      station_database db(open_station_database(c.setting));
      ADD_FAILURE() << "opened";
    } catch (const std::runtime_error& e) {
      message = e.what();
    }
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
    EXPECT_EQ(proxy.connections(), connections_before + 1) << "the attempt reached the silent proxy";
    EXPECT_EQ(message.rfind("Can't open PostgreSQL database " + masked_database_setting(c.setting) + ": ", 0), 0u)
        << message;
    EXPECT_NE(message.find(c.said), std::string::npos) << message;
    EXPECT_EQ(message.find(server_db.password()), std::string::npos) << message;
    EXPECT_GE(waited, c.waits - 0.05);
    EXPECT_LT(waited, c.waits + 1.5);
  }
  set_server_answer_limit(10);
}

// A connection whose server fell silent is given up; while the server stays
// silent, making it again is given up after the limit as well, and once
// the server answers again the next statement gets a new connection.
TEST(server_silence, a_connection_is_made_again_once_the_server_answers) {
  log_capture log;
  pg_test_database server_db;
  test_support::silent_proxy proxy(test_support::pg_test_server_dir() + "/socket/.s.PGSQL.5432");
  station_database db(open_station_database("postgresql://wzk_test:" + server_db.password() + "@/" +
                                            server_db.name() + "?host=" + proxy.directory()));
  test_person tp = test_support::operator_record();
  tp.save(db.get());
  set_server_answer_limit(1.5);
  proxy.fall_silent();
  const struct {
    const char* attempt;
    const char* said;
  } attempts[] = {
      {"the statement on the connection that stands", "did not answer within 1.5 s; the connection was given up"},
      {"the statement after it, on a new connection", "did not answer within 1.5 s while the connection was being made"},
  };
  for (const auto& a : attempts) {
    SCOPED_TRACE(a.attempt);
    const auto asked = std::chrono::steady_clock::now();
    testing::internal::CaptureStderr();
    std::unique_ptr<db_statement> st = db->prepare("SELECT count(*) FROM test_person");
    const int rc = st ? st->step() : db->error_code();
    testing::internal::GetCapturedStderr();
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
    EXPECT_EQ(rc, db_error);
    EXPECT_NE(db->error_message().find(a.said), std::string::npos) << db->error_message();
    EXPECT_EQ(db->error_message().find(server_db.password()), std::string::npos);
    EXPECT_GE(waited, 1.45);
    EXPECT_LT(waited, 3.0);
  }
  set_server_answer_limit(10);
  proxy.speak_again();
  EXPECT_EQ(dbtest::query_int(db.get(), "SELECT count(*) FROM test_person"), 1);
}

// The connection is cut, or the server falls silent, while a statement is
// part way through its rows: once the rows it holds are stepped through,
// the statement reports that, never an end of the rows; the next
// statement gets a new connection.
TEST_F(server_db_test, a_connection_lost_in_the_middle_of_the_rows_is_reported_by_step) {
  const struct {
    const char* name;
    bool silent;
    const char* error;
  } cases[] = {
      {"cut", false, " was lost"},
      {"silent", true, "did not answer within 1.5 s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const long long backend = dbtest::query_int(db.get(), "SELECT pg_backend_pid()");
    std::unique_ptr<db_statement> st = db->prepare("SELECT x FROM generate_series(1, 5000) x");
    ASSERT_TRUE(st);
    ASSERT_EQ(st->step(), db_row) << db->error_message();
    if (c.silent) {
      set_server_answer_limit(1.5);
      if (kill(static_cast<pid_t>(backend), SIGSTOP) != 0) {
        set_server_answer_limit(10);
        continue;  // no permission to stop the server's process
      }
    } else {
      ASSERT_TRUE(server_db.admin("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = "
                                  "current_database() AND pid <> pg_backend_pid()"));
    }
    long long rows = 1;
    int rc;
    testing::internal::CaptureStderr();
    while ((rc = st->step()) == db_row) ++rows;
    const std::string message = db->error_message();
    testing::internal::GetCapturedStderr();
    if (c.silent) {
      kill(static_cast<pid_t>(backend), SIGCONT);
      set_server_answer_limit(10);
    }
    EXPECT_EQ(rc, db_error);
    EXPECT_LT(rows, 5000);
    EXPECT_NE(message.find(c.error), std::string::npos) << message;
    EXPECT_EQ(message.find(server_db.password()), std::string::npos);
    st.reset();
    EXPECT_FALSE(db->in_transaction());
    EXPECT_EQ(count("measurement"), 0);
    measurement m;
    fill(m, 2);
    m.save(db.get());
    EXPECT_GT(m.id, 0);
    ASSERT_TRUE(db->exec("DELETE FROM measurement_item; DELETE FROM measurement")) << db->error_message();
  }
}

// Stations saving at the same moment each get their own run ids.
TEST_F(server_db_test, stations_saving_at_once_get_distinct_run_ids) {
  const int stations = 4, runs_each = 10;
  std::vector<std::vector<int>> ids(stations);
  std::vector<std::string> errors(stations);
  std::vector<std::thread> threads;
  for (int s = 0; s < stations; ++s)
    threads.emplace_back([&, s] {
      try {
        station_database own(open_station_database(server_db.setting()));
        for (int r = 0; r < runs_each; ++r) {
          measurement m;
          fill(m, 15);
          m.save(own.get());
          ids[s].push_back(m.id);
        }
      } catch (const std::exception& e) {
        errors[s] = e.what();
      }
    });
  for (auto& t : threads) t.join();
  std::set<int> all;
  for (int s = 0; s < stations; ++s) {
    EXPECT_EQ(errors[s], "");
    all.insert(ids[s].begin(), ids[s].end());
  }
  EXPECT_EQ(all.size(), static_cast<std::size_t>(stations * runs_each));
  EXPECT_EQ(count("measurement"), stations * runs_each);
  for (int id : all)
    EXPECT_EQ(dbtest::query_int(db.get(), "SELECT count(*) FROM measurement_item WHERE measurement = " +
                                              std::to_string(id)),
              15)
        << "run " << id;
}

}  // namespace
