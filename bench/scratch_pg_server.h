// A PostgreSQL server of a benchmark's own in a scratch directory, started
// and stopped with the tests' script (tests/common/pg_test_server.sh).
// Programs run with an argument vector, never through a shell.
#pragma once

#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace bench {

// Runs a program (looked up in PATH) and waits for it; throws unless it succeeds.
inline void run_program(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
    throw std::runtime_error("cannot start " + args[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(args[0] + " " + args[1] + " failed");
}

inline std::string file_text(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class scratch_pg_server {
public:
  explicit scratch_pg_server(std::string dir) : dir_(std::move(dir)) {
    run_program({"sh", script, "start", dir_});
    password_ = file_text(dir_ + "/password");
    while (!password_.empty() && password_.back() == '\n') password_.pop_back();
  }
  ~scratch_pg_server() {
    try {
      run_program({"sh", script, "stop", dir_});
    } catch (const std::exception&) {
      // The directory stays; nothing else depends on it.
    }
  }
  scratch_pg_server(const scratch_pg_server&) = delete;
  scratch_pg_server& operator=(const scratch_pg_server&) = delete;

  // The setting of database `name` on this server.
  std::string setting(const std::string& name) const {
    return "postgresql://wzk_test:" + password_ + "@/" + name + "?host=" + dir_ + "/socket";
  }
  void create_database(const std::string& name) const { psql("postgres", "CREATE DATABASE " + name); }
  // Gathers the planner's statistics after a bulk load.
  void analyze(const std::string& name) const { psql(name, "ANALYZE"); }
  void psql(const std::string& database, const std::string& sql) const {
    run_program({"psql", "-X", "-q", setting(database), "-c", sql});
  }

private:
  static constexpr const char* script = WZK_SOURCE_DIR "/tests/common/pg_test_server.sh";
  std::string dir_;
  std::string password_;
};

}  // namespace bench
