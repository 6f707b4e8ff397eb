// The file's own line numbers behind the ones libconfuse reports. The
// parser of libconfuse 3.3 counts the line of a "#" or "//" comment three
// times and the last line of a "/* */" comment twice, so below a comment
// its messages, and the line its callbacks see, name a line further down
// than the one meant. The text is scanned as the parser's lexer scans it to
// undo that; how much the parser in use runs ahead is measured once on two
// small texts, so a parser that counts right is taken as it is.
#pragma once

#include <string>
#include <vector>

class confuse_line_map {
public:
  // The map for text as the parser in use counts its lines.
  explicit confuse_line_map(const std::string& text);
  // The map for a parser that runs ahead by the given lines at each
  // one-line and each block comment.
  confuse_line_map(const std::string& text, int one_line_comment_extra, int block_comment_extra);

  // The line of the text that the parser calls parser_line; a line number
  // past the text's end is given back as it is.
  int file_line(int parser_line) const;

private:
  std::vector<int> file_line_of_;  // by the parser's line number
};
