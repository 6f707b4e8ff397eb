#include "program_log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "log_capture.h"

namespace {

std::string read_all(std::FILE* f) {
  std::rewind(f);
  std::string text;
  for (int c; (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
  return text;
}

}  // namespace

TEST(program_log, lines_go_to_the_file_a_front_end_names_and_back_to_the_previous_one) {
  std::FILE* first = std::tmpfile();
  std::FILE* second = std::tmpfile();
  ASSERT_TRUE(first && second);
  std::FILE* before = program_log::send_to(first);
  trace("id=%d nominal=%g %s\n", 7, 12.5, "Nm");
  EXPECT_EQ(program_log::send_to(second), first);
  trace("second\n");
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
  EXPECT_EQ(seen, "[Database is busy, wait for 12 ms...]");
  trace("and whole\n");
  EXPECT_EQ(seen, "[Database is busy, wait for 12 ms...][half and whole]");
  EXPECT_EQ(capture.count_lines_starting("Database is busy"), 1);
}
