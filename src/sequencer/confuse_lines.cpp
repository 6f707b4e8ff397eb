#include "confuse_lines.h"

#include <confuse.h>

#include <cstdarg>
#include <cstring>

namespace {

// The characters that end an unquoted word in libconfuse's lexer.
bool ends_word(char c) { return std::strchr(" #\"'\t\n\r={}()+,*", c) != nullptr || c == '\0'; }

// Walks the text as the lexer does, keeping both counts.
class scanner {
public:
  scanner(const std::string& text, int one_line_extra, int block_extra, std::vector<int>& map)
      : text_(text), one_line_extra_(one_line_extra), block_extra_(block_extra), map_(map) {}

  void run() {
    note();
    while (i_ < text_.size()) token();
  }

private:
  const std::string& text_;
  const int one_line_extra_, block_extra_;
  std::vector<int>& map_;
  std::size_t i_ = 0;
  int file_line_ = 1;
  int parser_line_ = 1;

  char at(std::size_t k) const { return k < text_.size() ? text_[k] : '\0'; }

  // Every parser line up to the current one stands for the current file line
  // unless an earlier one already does.
  void note() {
    while (static_cast<int>(map_.size()) <= parser_line_) map_.push_back(file_line_);
    map_[parser_line_] = file_line_;
  }
  void counted_newline() {
    ++file_line_;
    ++parser_line_;
    note();
  }
  // A line break the lexer takes without counting it.
  void uncounted_newline() {
    ++file_line_;
    note();
  }
  void parser_runs_ahead(int lines) {
    parser_line_ += lines;
    note();
  }

  void token() {
    const char c = text_[i_];
    if (c == '\n') {
      ++i_;
      counted_newline();
    } else if (c == '#' || (c == '/' && at(i_ + 1) == '/')) {
      while (i_ < text_.size() && text_[i_] != '\n') ++i_;  // the line break is a token of its own
      parser_runs_ahead(one_line_extra_);
    } else if (c == '/' && at(i_ + 1) == '*') {
      block_comment();
    } else if (c == '"') {
      quoted('"');
    } else if (c == '\'') {
      quoted('\'');
    } else if (c == '$' && at(i_ + 1) == '{' && text_.find('}', i_) != std::string::npos) {
      environment_variable();
    } else if (!ends_word(c)) {
      while (i_ < text_.size() && !ends_word(text_[i_])) ++i_;
    } else {
      ++i_;  // blanks, the signs, and what the lexer drops
    }
  }

  void block_comment() {
    i_ += 2;
    while (i_ < text_.size() && !(text_[i_] == '*' && at(i_ + 1) == '/')) {
      if (text_[i_++] == '\n') counted_newline();
    }
    if (i_ < text_.size()) {
      i_ += 2;
      parser_runs_ahead(block_extra_);
    }
  }

  // "${NAME}" up to the first "}", whose line breaks the lexer does not count.
  void environment_variable() {
    const std::size_t end = text_.find('}', i_);
    for (; i_ <= end; ++i_)
      if (text_[i_] == '\n') uncounted_newline();
  }

  // A quoted string: a backslash takes the next character with it (a line
  // break so taken is counted); "${NAME}" in double quotes as above.
  void quoted(char quote) {
    ++i_;
    while (i_ < text_.size() && text_[i_] != quote) {
      const char c = text_[i_];
      if (c == '\\' && i_ + 1 < text_.size()) {
        if (text_[i_ + 1] == '\n') counted_newline();
        i_ += 2;
      } else if (quote == '"' && c == '$' && at(i_ + 1) == '{' && text_.find('}', i_) != std::string::npos) {
        environment_variable();
      } else {
        ++i_;
        if (c == '\n') counted_newline();
      }
    }
    ++i_;  // the closing quote
  }
};

// The line libconfuse reports for the option on the second line of text.
int reported_line_of_second_line(const char* text) {
  static int reported;
  reported = 0;
  cfg_opt_t opts[] = {CFG_INT(const_cast<char*>("a"), 0, CFGF_NONE), CFG_END()};
  cfg_t* c = cfg_init(opts, CFGF_NONE);
  if (!c) return 2;
  cfg_set_error_function(c, [](cfg_t*, const char*, va_list) {});
  cfg_set_validate_func(c, "a", [](cfg_t* cfg, cfg_opt_t*) {
    reported = cfg->line;
    return 0;
  });
  cfg_parse_buf(c, text);
  cfg_free(c);
  return reported > 0 ? reported : 2;
}

struct parser_counts {
  int one_line_extra, block_extra;
};

const parser_counts& parser_in_use() {
  static const parser_counts counts{reported_line_of_second_line("#\na = 1\n") - 2,
                                    reported_line_of_second_line("/**/\na = 1\n") - 2};
  return counts;
}

}  // namespace

confuse_line_map::confuse_line_map(const std::string& text)
    : confuse_line_map(text, parser_in_use().one_line_extra, parser_in_use().block_extra) {}

confuse_line_map::confuse_line_map(const std::string& text, int one_line_comment_extra, int block_comment_extra) {
  scanner(text, one_line_comment_extra, block_comment_extra, file_line_of_).run();
}

int confuse_line_map::file_line(int parser_line) const {
  if (parser_line < 1 || parser_line >= static_cast<int>(file_line_of_.size())) return parser_line;
  return file_line_of_[parser_line];
}
