/*
 * Checks where trace text goes and in what form: to a stream the caller hands over, to standard
 * output, to a capture for as long as it lives, or to a named file where each line gets its time,
 * process and level in front. The destination is shared by the whole program, so the tests put it
 * back when they are done. Those of the named file do so through a fixture, which also reads the
 * file and takes the prefixes off again. A line without its end is held back per thread, which the
 * tests with threads rely on.
 */
#include "program_log.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "log_capture.h"
#include "log_lines.h"
#include "scratch_dir.h"

namespace {

std::string read_all(std::FILE* f) {
  // The stream stands at the end of what was written, and C asks for a repositioning between
  // writing and reading the same stream.
  std::rewind(f);
  std::string text;
  // An int, so that EOF stays distinct from every byte value.
  for (int c; (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
  return text;
}

// A log file in a scratch folder for one test; the lines go back to
// standard output when it ends.
class log_file_in_scratch : public ::testing::Test {
protected:
  test_support::scratch_dir scratch{"wzk_program_log"};
  // Must stay below scratch, since members are initialised in the order of their declaration and
  // this one asks scratch for the name.
  const std::string path = scratch.file("wzk_test.log");
  void SetUp() override { program_log::append_to(path, "program_log_test"); }
  // Runs before the members are destroyed, so the log has left the file by the time the scratch
  // folder's object goes.
  void TearDown() override { program_log::to_standard_output(); }

  // The file's lines taken apart; a line without the prefix fails the test.
  std::vector<test_support::log_entry> entries() {
    std::vector<test_support::log_entry> all;
    for (const std::string& line : test_support::file_lines(path)) {
      const auto entry = test_support::parse_log_line(line);
      // EXPECT, because ASSERT cannot be used in a function that returns a value; the test below
      // it keeps an unparsed line from being dereferenced.
      EXPECT_TRUE(entry) << "no prefix: " << line;
      if (entry) all.push_back(*entry);
    }
    return all;
  }
  std::vector<std::string> texts() {
    std::vector<std::string> all;
    for (const auto& e : entries()) all.push_back(e.text);
    return all;
  }
};

}  // namespace

TEST(program_log, lines_go_to_the_file_a_front_end_names_and_back_to_the_previous_one) {
  std::FILE* first = std::tmpfile();
  std::FILE* second = std::tmpfile();
  ASSERT_TRUE(first && second);
  // send_to returns the stream used until now, null for standard output, and that value is what
  // puts things back later.
  std::FILE* before = program_log::send_to(first);
  trace("id=%d nominal=%g %s\n", 7, 12.5, "Nm");
  EXPECT_EQ(program_log::send_to(second), first);
  trace("second\n");
  // Comes before the fclose calls, so the log never points to a closed stream.
  EXPECT_EQ(program_log::send_to(before), second);
  // Flushed at once: the files hold the text before they are closed.
  EXPECT_EQ(read_all(first), "id=7 nominal=12.5 Nm\n");
  EXPECT_EQ(read_all(second), "second\n");
  std::fclose(first);
  std::fclose(second);
}

TEST(program_log, without_a_file_the_lines_go_to_standard_output) {
  std::FILE* before = program_log::send_to(nullptr);
  testing::internal::CaptureStdout();
  trace("to standard output %.3f\n", 1.0 / 3);
  const std::string out = testing::internal::GetCapturedStdout();
  program_log::send_to(before);
  EXPECT_EQ(out, "to standard output 0.333\n");
}

TEST(program_log, a_capture_sees_each_line_as_it_is_written) {
  test_support::log_capture capture;
  std::string seen;
  capture.on_line = [&](const std::string& line) { seen += "[" + line + "]"; };
  trace("Database is busy, wait for %g ms...\n", 12.0);
  trace("half ");
  // "half " is not reported yet: on_line gets whole lines, without their line end.
  EXPECT_EQ(seen, "[Database is busy, wait for 12 ms...]");
  trace("and whole\n");
  EXPECT_EQ(seen, "[Database is busy, wait for 12 ms...][half and whole]");
  EXPECT_EQ(capture.count_lines_starting("Database is busy"), 1);
}

TEST_F(log_file_in_scratch, each_line_is_written_at_once_with_its_time_process_and_level) {
  trace("id=%d nominal=%g %s\n", 7, 12.5, "Nm");
  // Written before anything ends: a program that is killed leaves its lines.
  ASSERT_EQ(test_support::file_lines(path).size(), 1u);
  trace_error("ERROR: the record was not stored: %s\n", "disk full");
  const auto all = entries();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].text, "id=7 nominal=12.5 Nm");
  EXPECT_EQ(all[0].level, "INFO");
  EXPECT_EQ(all[0].process, static_cast<long>(getpid()));
  EXPECT_EQ(all[1].text, "ERROR: the record was not stored: disk full");
  EXPECT_EQ(all[1].level, "ERROR");
  EXPECT_EQ(all[1].process, static_cast<long>(getpid()));
}

struct lines_case {
  const char* name;
  std::vector<const char*> traced;  // the texts of successive trace calls
  std::vector<std::string> lines;   // the texts of the lines in the file
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second testing::Test
// beside that of the fixture.
class log_file_lines : public log_file_in_scratch, public ::testing::WithParamInterface<lines_case> {};

TEST_P(log_file_lines, EveryLineOfATextGetsItsPrefixAndAStartedLineWaitsForItsEnd) {
  // Passed as an argument, so a percent sign in a case would not be read as a format.
  for (const char* text : GetParam().traced) trace("%s", text);
  EXPECT_EQ(texts(), GetParam().lines);
}

const lines_case line_cases[] = {
    {"one_line", {"wzk::clear_steps\n"}, {"wzk::clear_steps"}},
    {"a_record_of_several_lines", {"test_person::save\ntest_person:\n  id          = -1\n"},
     {"test_person::save", "test_person:", "  id          = -1"}},
    {"a_line_in_pieces", {"step 1/3 peak", " nominal=30 peak=29.5", " rise_time=0.7", "\n"},
     {"step 1/3 peak nominal=30 peak=29.5 rise_time=0.7"}},
    {"an_empty_line_between", {"ALERT: what happened\n\nthe detail\n"}, {"ALERT: what happened", "", "the detail"}},
    {"a_piece_that_ends_one_line_and_starts_the_next", {"first\nhalf ", "and whole\n"}, {"first", "half and whole"}},
    {"a_started_line_is_not_written_yet", {"done\n", "no end yet"}, {"done"}},
};

INSTANTIATE_TEST_SUITE_P(program_log, log_file_lines, ::testing::ValuesIn(line_cases),
                         [](const ::testing::TestParamInfo<lines_case>& info) { return info.param.name; });

TEST_F(log_file_in_scratch, each_thread_finishes_its_own_line) {
  // The worker starts its line between the start and the end of the main
  // thread's line, and ends it after.
  std::mutex m;
  // The threads take turns by step: at 1 the worker has started its line and the main thread ends
  // its own, at 2 the worker ends. That fixes the order of the lines in the file.
  std::condition_variable turn;
  int step = 0;
  auto wait_for = [&](int s) {
    std::unique_lock<std::mutex> hold(m);
    // The predicate also covers a step that was reached before the wait began, whose notification
    // would otherwise be missed.
    turn.wait(hold, [&] { return step == s; });
  };
  auto next = [&] {
    std::lock_guard<std::mutex> hold(m);
    ++step;
    turn.notify_all();
  };
  trace("main starts ");
  std::thread worker([&] {
    trace("worker starts ");
    next();  // 1
    wait_for(2);
    trace("worker ends\n");
  });
  wait_for(1);
  trace("main ends\n");
  next();  // 2
  worker.join();
  EXPECT_EQ(texts(), (std::vector<std::string>{"main starts main ends", "worker starts worker ends"}));
}

TEST_F(log_file_in_scratch, a_line_left_unfinished_is_written_when_its_thread_ends) {
  // join returns only after the thread has ended, so the leftover text is in the file before it is
  // read.
  std::thread([] { trace("Database is busy, wait for %d ms...", 12); }).join();
  EXPECT_EQ(texts(), std::vector<std::string>{"Database is busy, wait for 12 ms..."});
}

TEST_F(log_file_in_scratch, a_capture_takes_the_text_as_it_is_while_it_lives) {
  {
    // The capture gets both levels without a prefix. The block ends it before the next trace,
    // which then reaches the file again.
    test_support::log_capture capture;
    trace("to the capture\n");
    trace_error("ERROR: also\n");
    EXPECT_EQ(capture.text(), "to the capture\nERROR: also\n");
  }
  trace("to the file\n");
  EXPECT_EQ(texts(), std::vector<std::string>{"to the file"});
}

TEST_F(log_file_in_scratch, the_file_keeps_what_was_there_and_standard_output_comes_back) {
  trace("first\n");
  // Opens the same path a second time; "first" must survive that.
  program_log::append_to(path, "program_log_test");  // as a second start does
  trace("second\n");
  // From here "dropped" may show up neither in the captured output nor in the file, which both
  // checks at the end confirm.
  program_log::discard();
  testing::internal::CaptureStdout();
  trace("dropped\n");
  program_log::to_standard_output();
  trace("on standard output\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "on standard output\n");
  EXPECT_EQ(texts(), (std::vector<std::string>{"first", "second"}));
}
