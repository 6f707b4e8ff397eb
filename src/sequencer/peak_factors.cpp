/*
 * Turns a pair of peak factors into one text line and finds that line again in the head of a raw
 * torque log. Writer and reader share the same prefix constant, so the two forms stay in step. The
 * reader scans line by line, hands the first match to the parser, and lets the parser's exceptions
 * through once the buffer and the file are released.
 */
#include "peak_factors.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "number_text.h"

namespace {

const char line_prefix[] = "# peak factors:";

std::string shortest(double value) {
  char buf[64];
  const auto result = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, result.ptr);
}

// Reads "WORD NUMBER" at p (blanks before each); advances p past it.
bool read_named_number(const char*& p, const char* word, double& value) {
  p += std::strspn(p, " \t");
  const std::size_t n = std::strlen(word);
  // The blank required after the word rejects a longer one: "started 0.6" does not pass as
  // "start".
  if (std::strncmp(p, word, n) != 0 || (p[n] != ' ' && p[n] != '\t')) return false;
  p += n;
  p += std::strspn(p, " \t");
  char* end = nullptr;
  value = c_strtod(p, &end);
  if (end == p) return false;
  p = end;
  return true;
}

peak_factors parse_line(const char* text, const std::string& where) {
  // sizeof counts the terminating NUL, hence the - 1 to land just behind the colon.
  const char* p = text + sizeof line_prefix - 1;
  peak_factors f;
  const bool read = read_named_number(p, "start", f.start) && read_named_number(p, "stop", f.stop);
  // getline keeps the line break, so "\n" or "\r\n" may follow the second number; other text, as
  // in "stop 0.1 x", makes the line unreadable.
  const bool rest_blank = read && p[std::strspn(p, " \t\r\n")] == '\0';
  if (!read || !rest_blank)
    throw std::runtime_error(where + ": the peak factors line cannot be read; it must read \"" +
                             std::string(line_prefix) + " start F stop F\"");
  if (!is_peak_factor(f.start))
    throw std::runtime_error(where + ": the start peak factor " + number_text(f.start) + " lies outside (0, 1]");
  if (!is_peak_factor(f.stop))
    throw std::runtime_error(where + ": the stop peak factor " + number_text(f.stop) + " lies outside (0, 1]");
  return f;
}

}  // namespace

bool is_peak_factor(double factor) { return factor > 0 && factor <= 1; }

std::string peak_factors_line(const peak_factors& f) {
  return std::string(line_prefix) + " start " + shortest(f.start) + " stop " + shortest(f.stop) + "\n";
}

std::optional<peak_factors> logged_peak_factors(const std::string& log_path) {
  std::FILE* in = std::fopen(log_path.c_str(), "r");
  if (!in) throw std::runtime_error("cannot read the raw torque log " + log_path + ": " + std::strerror(errno));
  std::optional<peak_factors> found;
  char* line = nullptr;
  std::size_t capacity = 0;
  int number = 0;
  try {
    while (getline(&line, &capacity, in) >= 0) {
      ++number;
      const char* first = line + std::strspn(line, " \t\r");
      if (*first == '\0' || *first == '\n') continue;
      if (*first != '#') break;  // the first sample ends the head
      if (std::strncmp(first, line_prefix, sizeof line_prefix - 1) != 0) continue;
      found = parse_line(first, log_path + ":" + std::to_string(number));
      // The first matching line decides; a later one is never looked at.
      break;
    }
  } catch (...) {
    std::free(line);
    std::fclose(in);
    throw;
  }
  // getline allocates and grows this one buffer across calls, so it is freed once, after the loop.
  std::free(line);
  std::fclose(in);
  return found;
}
