// The file's lines behind the ones libconfuse reports: the text is scanned
// as its lexer scans it, so comments in strings and words do not count as
// comments, and the lines the parser runs ahead at a comment are taken off.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "confuse_lines.h"

namespace {

// A parser that runs ahead 2 lines at a one-line and 1 at a block comment,
// as libconfuse 3.3 does; pairs of (parser's line, file's line).
TEST(confuse_line_map, CommentsOutsideStringsAndWordsAreTakenOff) {
  const struct {
    std::string text;
    std::vector<std::pair<int, int>> lines;
  } cases[] = {
      {"a = 1\nb = 2\n", {{1, 1}, {2, 2}, {3, 3}}},
      {"# x\na = 1\n", {{4, 2}}},
      {"// x\n\na = 1 # y\nb = 2\n", {{5, 3}, {8, 4}}},
      {"/* one\ntwo */ a = 1\nb = 2\n", {{3, 2}, {4, 3}}},
      // No comment: a "#" in quotes, "//" inside a word, "/*" after a word.
      {"a = \"x # y\"\nb = 'p // q'\nc = http://host\nd = e/*f\ng = 1\n", {{5, 5}}},
      // A line break in a string, escaped or not, is counted as the file's.
      {"a = \"one\ntwo\\\nthree\"\n# x\nb = 1\n", {{7, 5}}},
      // The line breaks of ${NAME} are not counted by the parser.
      {"a = ${X\nY}\nb = 1\n", {{2, 3}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const confuse_line_map map(c.text, 2, 1);
    for (const auto& [parser, file] : c.lines) EXPECT_EQ(map.file_line(parser), file) << parser;
  }
}

TEST(confuse_line_map, AParserThatCountsRightIsTakenAsItIs) {
  const confuse_line_map map("# x\n/* y\n */\na = 1\n", 0, 0);
  for (int line = 1; line <= 6; ++line) EXPECT_EQ(map.file_line(line), line);
}

}  // namespace
