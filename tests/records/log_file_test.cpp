// The program log file as several processes write it at once: forked
// writers go through the program log exactly as the window and the command
// line do, on real files, and the files are read back line by line.
#include "log_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "log_lines.h"
#include "program_log.h"
#include "scratch_dir.h"

namespace {

using test_support::file_lines;
using test_support::parse_log_line;

// Pads each line to about 120 bytes with its prefix, so that some thousand
// lines fill the 1 MiB limit.
const std::string padding(60, 'x');

// What writer w writes as its line i.
std::string line_text(int writer, int i) {
  return "writer " + std::to_string(writer) + " line " + std::to_string(i) + " " + padding;
}

// A forked process that opens the program log at path, says it is ready,
// waits for the start and writes its lines, then ends.
struct writer_process {
  pid_t pid = -1;
  int number = 0;
};

class writers : public ::testing::Test {
protected:
  test_support::scratch_dir scratch{"wzk_log_file"};
  const std::string path = scratch.file("wzk_test.log");
  int ready[2] = {-1, -1};  // each writer writes one byte when it has its file open
  int go[2] = {-1, -1};     // closed by the test: every writer starts at once

  void SetUp() override {
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
  }
  void TearDown() override {
    for (int fd : {ready[0], ready[1], go[0], go[1]})
      if (fd >= 0) close(fd);
  }
  // A new start signal for the next writers.
  void new_start() {
    close(go[0]);
    ASSERT_EQ(pipe(go), 0);
  }

  writer_process start_writer(int number, int lines, off_t size_limit = program_log::log_file::default_size_limit) {
    const pid_t pid = fork();
    if (pid == 0) {
      program_log::append_to(path, "writer", size_limit);
      char byte = 'r';
      if (write(ready[1], &byte, 1) != 1) _exit(3);
      close(go[1]);
      if (read(go[0], &byte, 1) != 0) _exit(4);  // the end of the pipe is the start
      for (int i = 0; i < lines; ++i) trace("%s\n", line_text(number, i).c_str());
      _exit(0);
    }
    EXPECT_GT(pid, 0) << std::strerror(errno);
    return {pid, number};
  }

  // Waits until every writer has its file open, then lets them all go and
  // waits for them to end.
  void run(const std::vector<writer_process>& started) {
    for (size_t i = 0; i < started.size(); ++i) {
      char byte;
      ASSERT_EQ(read(ready[0], &byte, 1), 1) << "a writer did not get ready";
    }
    close(go[1]);
    go[1] = -1;
    for (const writer_process& w : started) {
      int status = 0;
      ASSERT_EQ(waitpid(w.pid, &status, 0), w.pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer " << w.number << " status " << status;
    }
  }

  // Checks that the files (oldest first) hold every line of every writer
  // exactly once, whole, with its prefix and its writer's process id, each
  // writer's in the order written. Returns how often the writer changes
  // from one line to the next (0: the writers never overlapped).
  int expect_every_line(const std::vector<std::string>& files, const std::vector<writer_process>& started,
                        int lines_each) {
    std::vector<int> next(started.size(), 0);
    int changes = 0, last_writer = -1, bad = 0;
    for (const std::string& file : files) {
      for (const std::string& line : file_lines(file)) {
        const auto entry = parse_log_line(line);
        int writer = -1, i = -1;
        const bool parsed = entry && entry->level == "INFO" &&
                            std::sscanf(entry->text.c_str(), "writer %d line %d", &writer, &i) == 2 &&
                            writer >= 0 && writer < static_cast<int>(started.size()) &&
                            entry->text == line_text(writer, i) && entry->process == started[writer].pid;
        if (!parsed || i != next[writer]) {
          if (++bad <= 5) ADD_FAILURE() << "in " << file << ": " << line << " (expected line " << next[writer] << ")";
          continue;
        }
        ++next[writer];
        changes += last_writer != -1 && writer != last_writer;
        last_writer = writer;
      }
    }
    for (size_t w = 0; w < started.size(); ++w) EXPECT_EQ(next[w], lines_each) << "lines of writer " << w;
    EXPECT_EQ(bad, 0);
    return changes;
  }

  off_t size_of(const std::string& file) {
    struct stat st;
    return stat(file.c_str(), &st) == 0 ? st.st_size : -1;
  }
};

TEST_F(writers, TwoProcessesWritingAtOnceLoseAndTearNoLine) {
  // Large enough a limit that nothing is renamed: only the writing counts.
  const off_t no_rotation = off_t{64} << 20;
  const int lines_each = 20000;
  const std::vector<writer_process> started = {start_writer(0, lines_each, no_rotation),
                                               start_writer(1, lines_each, no_rotation)};
  run(started);
  const int changes = expect_every_line({path}, started, lines_each);
  EXPECT_GT(changes, 0) << "the two writers did not write at the same time";
  RecordProperty("writer_changes", changes);
  EXPECT_FALSE(test_support::file_exists(path + ".1"));
}

TEST_F(writers, AStartAppendsToWhatEarlierProcessesWrote) {
  const std::vector<writer_process> first = {start_writer(0, 3)};
  run(first);
  const std::string earlier = test_support::read_file(path);
  ASSERT_EQ(file_lines(path).size(), 3u);
  new_start();
  const std::vector<writer_process> second = {start_writer(1, 4)};
  run(second);
  const std::string now = test_support::read_file(path);
  EXPECT_EQ(now.substr(0, earlier.size()), earlier) << "the earlier lines are kept as they were";
  const std::vector<std::string> lines = file_lines(path);
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(parse_log_line(lines[2])->process, first[0].pid);
  EXPECT_EQ(parse_log_line(lines[3])->process, second[0].pid);
  EXPECT_EQ(parse_log_line(lines[6])->text, line_text(1, 3));
}

// Each repetition starts two writers that together write about 1.4 MiB at
// the 1 MiB limit: one of them renames the file while both are writing.
TEST_F(writers, RotationWhileTwoProcessesWriteKeepsOneOlderFileAndEveryLine) {
  const int repetitions = 20;
  const int lines_each = 6000;
  const off_t limit = program_log::log_file::default_size_limit;
  for (int r = 0; r < repetitions; ++r) {
    SCOPED_TRACE("repetition " + std::to_string(r));
    std::remove(path.c_str());
    std::remove((path + ".1").c_str());
    if (r > 0) new_start();
    const std::vector<writer_process> started = {start_writer(0, lines_each), start_writer(1, lines_each)};
    run(started);
    expect_every_line({path + ".1", path}, started, lines_each);
    // Renamed only when full: the older file is short of the limit by less
    // than a line, and neither is over it.
    const off_t longest_line = static_cast<off_t>(60 + line_text(1, lines_each).size() + 1);
    EXPECT_LE(size_of(path + ".1"), limit);
    EXPECT_GT(size_of(path + ".1"), limit - longest_line);
    EXPECT_LE(size_of(path), limit);
    EXPECT_FALSE(test_support::file_exists(path + ".2"));
    if (HasFailure()) break;
  }
}

// The sharpest moment: the file lacks a few bytes of the limit when both
// writers start, so both find it full with their first line. It must be
// renamed once: a second renaming would put the new file, with a line or
// two, over the older lines in .1.
TEST_F(writers, TwoProcessesFindingTheFileFullAtOnceRenameItOnce) {
  const int repetitions = 300;
  const int lines_each = 20;
  const off_t limit = program_log::log_file::default_size_limit;
  std::string older;
  for (int i = 0; older.size() < static_cast<size_t>(limit) - 10; ++i)
    older += "2026-12-18 06:01:02.345 +0100 1 INFO older line " + std::to_string(i) + "\n";
  older.resize(static_cast<size_t>(limit) - 10);
  older.back() = '\n';
  for (int r = 0; r < repetitions; ++r) {
    SCOPED_TRACE("repetition " + std::to_string(r));
    std::remove((path + ".1").c_str());
    test_support::write_file(path, older);
    if (r > 0) new_start();
    const std::vector<writer_process> started = {start_writer(0, lines_each), start_writer(1, lines_each)};
    run(started);
    EXPECT_TRUE(test_support::read_file(path + ".1") == older) << "the older lines were lost from .1";
    expect_every_line({path}, started, lines_each);
    if (HasFailure()) break;
  }
  RecordProperty("repetitions", repetitions);
}

// In this process: the limit is small, so single lines fill it.
class one_writer : public ::testing::Test {
protected:
  test_support::scratch_dir scratch{"wzk_log_file"};
  const std::string path = scratch.file("wzk_test.log");
  void TearDown() override { program_log::to_standard_output(); }
  std::vector<std::string> texts(const std::string& file) {
    std::vector<std::string> all;
    for (const std::string& line : file_lines(file)) {
      const auto entry = parse_log_line(line);
      all.push_back(entry ? entry->text : "unparsed: " + line);
    }
    return all;
  }
};

TEST_F(one_writer, EachRenamingReplacesTheOlderFile) {
  // Each line is 78 to 84 bytes with its prefix: two fit into 200, three do not.
  const std::vector<std::string> lines = {"first line .............................", "second line ............................",
                                          "third line .............................", "fourth line ............................",
                                          "fifth line ............................."};
  program_log::append_to(path, "one_writer", 200);
  for (const std::string& text : lines) trace("%s\n", text.c_str());
  EXPECT_EQ(texts(path + ".1"), (std::vector<std::string>{lines[2], lines[3]}));
  EXPECT_EQ(texts(path), std::vector<std::string>{lines[4]});
  EXPECT_FALSE(test_support::file_exists(path + ".2"));
}

TEST_F(one_writer, ALineLongerThanTheLimitGoesIntoAFileOfItsOwn) {
  program_log::append_to(path, "one_writer", 100);
  const std::string long_text(500, 'L');
  trace("short\n");
  trace("%s\n", long_text.c_str());
  EXPECT_EQ(texts(path + ".1"), std::vector<std::string>{"short"});
  EXPECT_EQ(texts(path), std::vector<std::string>{long_text});
  trace("after\n");
  EXPECT_EQ(texts(path + ".1"), std::vector<std::string>{long_text});
  EXPECT_EQ(texts(path), std::vector<std::string>{"after"});
}

TEST_F(one_writer, AFileRemovedUnderTheWriterIsStartedAgain) {
  program_log::append_to(path, "one_writer");
  trace("before\n");
  ASSERT_EQ(std::remove(path.c_str()), 0);  // as a tidying person or a foreign rotation does
  trace("after\n");
  EXPECT_EQ(texts(path), std::vector<std::string>{"after"});
}

// A log that cannot be written: the writer goes on, tells it once on
// standard error, and its other lines are dropped.
struct unwritable_case {
  const char* name;
  const char* reason;
  // Makes the log at path unwritable; false where the machine does not allow it.
  bool (*prepare)(const std::string& dir, const std::string& path);
  void (*undo)(const std::string& dir);
};

bool sh_ok(const std::string& command) { return std::system(command.c_str()) == 0; }

const unwritable_case unwritable[] = {
    {"its_name_taken_by_a_folder", "Is a directory",
     [](const std::string&, const std::string& path) { return mkdir(path.c_str(), 0755) == 0; },
     [](const std::string&) {}},
    {"a_full_disk", "No space left on device",
     [](const std::string&, const std::string& path) { return symlink("/dev/full", path.c_str()) == 0; },
     [](const std::string&) {}},
    {"a_read_only_filesystem", "Read-only file system",
     [](const std::string& dir, const std::string&) {
       return sh_ok("mount -t tmpfs -o ro,size=64k tmpfs '" + dir + "' 2>/dev/null");
     },
     [](const std::string& dir) { sh_ok("umount '" + dir + "'"); }},
    {"a_folder_without_write_permission", "Permission denied",
     [](const std::string& dir, const std::string&) { return geteuid() != 0 && chmod(dir.c_str(), 0555) == 0; },
     [](const std::string& dir) { chmod(dir.c_str(), 0755); }},
};

class unwritable_log : public ::testing::TestWithParam<unwritable_case> {};

TEST_P(unwritable_log, TheProgramGoesOnAndSaysSoOnce) {
  const unwritable_case& c = GetParam();
  test_support::scratch_dir scratch{"wzk_log_file"};
  const std::string dir = scratch.file("logfiles");
  const std::string path = dir + "/wzk_test.log";
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  if (!c.prepare(dir, path)) GTEST_SKIP() << "this machine does not allow " << c.name;
  const std::string err = scratch.file("stderr");
  const pid_t pid = fork();
  if (pid == 0) {
    if (!freopen(err.c_str(), "w", stderr)) _exit(3);
    program_log::append_to(path, "writer");
    for (int i = 0; i < 100; ++i) trace("line %d\n", i);
    trace_error("ERROR: something failed\n");
    std::fflush(stderr);
    _exit(42);  // reached: the lines did not stop the program
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  c.undo(dir);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 42) << status;
  EXPECT_EQ(test_support::read_file(err), "writer: the program log " + path + " cannot be written: " + c.reason +
                                              "; the program goes on without it\n");
}

INSTANTIATE_TEST_SUITE_P(program_log, unwritable_log, ::testing::ValuesIn(unwritable),
                         [](const ::testing::TestParamInfo<unwritable_case>& info) { return info.param.name; });

TEST_F(one_writer, ALogThatCanBeWrittenAgainTakesTheLinesFromThen) {
  ASSERT_EQ(mkdir(path.c_str(), 0755), 0);  // the name taken by a folder
  testing::internal::CaptureStderr();
  program_log::append_to(path, "one_writer");
  trace("lost\n");
  ASSERT_EQ(rmdir(path.c_str()), 0);
  trace("kept\n");
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(said, "one_writer: the program log " + path + " cannot be written: Is a directory; the program goes on "
                  "without it\n");
  EXPECT_EQ(texts(path), std::vector<std::string>{"kept"});
}

}  // namespace
