// Starting a program as a separate process (no shell) and collecting its
// exit status and what it wrote to standard output and standard error.
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace test_support {

struct program_result {
  int status = -1;  // the exit status; -1 when it could not start or did not exit
  std::string out;
  std::string err;
};

struct program_options {
  std::string dir;               // working directory; empty: the test's own
  std::vector<std::string> env;  // NAME=value entries that replace or add to the test's environment
  std::string input = "/dev/null";  // file on standard input
};

namespace detail {
inline std::string read_all(FILE* f) {
  std::string text;
  std::rewind(f);
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  return text;
}
}  // namespace detail

// A started program; finish() waits for it. Its output goes to anonymous
// temporary files, so it never blocks on a full pipe.
class started_program {
public:
  started_program(const std::vector<std::string>& argv, const program_options& options = {})
      : out_(std::tmpfile()), err_(std::tmpfile()) {
    if (!out_ || !err_ || argv.empty()) {
      ADD_FAILURE() << "cannot start a program: no temporary file or no argument";
      return;
    }
    std::vector<std::string> env_text = options.env;
    for (char** e = environ; *e; ++e) {
      const char* eq = std::strchr(*e, '=');
      const std::size_t name_length = eq ? static_cast<std::size_t>(eq - *e) + 1 : std::strlen(*e);
      bool replaced = false;
      for (const auto& v : options.env) replaced |= v.compare(0, name_length, *e, name_length) == 0;
      if (!replaced) env_text.push_back(*e);
    }
    std::vector<char*> envp, args;
    for (auto& v : env_text) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_text = argv;
    for (auto& a : argv_text) args.push_back(a.data());
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, options.input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fileno(out_), 1);
    posix_spawn_file_actions_adddup2(&actions, fileno(err_), 2);
    if (!options.dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.dir.c_str());
    if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) {
      ADD_FAILURE() << "cannot start " << argv[0];
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
  }
  ~started_program() {
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
    if (out_) std::fclose(out_);
    if (err_) std::fclose(err_);
  }
  started_program(const started_program&) = delete;
  started_program& operator=(const started_program&) = delete;

  program_result finish() {
    program_result r;
    if (pid_ <= 0) return r;
    int status = 0;
    if (waitpid(pid_, &status, 0) == pid_ && WIFEXITED(status)) r.status = WEXITSTATUS(status);
    pid_ = -1;
    r.out = detail::read_all(out_);
    r.err = detail::read_all(err_);
    return r;
  }

private:
  FILE* out_;
  FILE* err_;
  pid_t pid_ = -1;
};

// Runs a program to its end.
inline program_result run_program(const std::vector<std::string>& argv, const program_options& options = {}) {
  return started_program(argv, options).finish();
}

// The standard output of a tool the test relies on (pdftotext, sqlite3, ...);
// fails the test when the tool does not end with status 0.
inline std::string output_of(const std::vector<std::string>& argv, const program_options& options = {}) {
  const program_result r = run_program(argv, options);
  EXPECT_EQ(r.status, 0) << argv[0] << " failed: " << r.err;
  return r.out;
}

}  // namespace test_support
