// Reading a program log file line by line and taking each line apart into
// its prefix (time, process id, level) and text; a line that does not have
// the exact prefix form does not parse.
#pragma once

#include <cctype>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "scratch_dir.h"

namespace test_support {

struct log_entry {
  std::string time;  // "2026-12-18 06:01:02.345 +0100"
  long process = 0;
  std::string level;
  std::string text;
};

// "YYYY-MM-DD HH:MM:SS.mmm +hhmm PID LEVEL text", text possibly empty.
inline std::optional<log_entry> parse_log_line(const std::string& line) {
  const std::string form = "dddd-dd-dd dd:dd:dd.ddd sdddd ";
  if (line.size() < form.size()) return std::nullopt;
  for (size_t i = 0; i < form.size(); ++i) {
    const char c = line[i];
    const bool fits = form[i] == 'd' ? std::isdigit(static_cast<unsigned char>(c)) != 0
                      : form[i] == 's' ? c == '+' || c == '-'
                                       : c == form[i];
    if (!fits) return std::nullopt;
  }
  log_entry entry;
  entry.time = line.substr(0, form.size() - 1);
  size_t at = form.size();
  const size_t pid_end = line.find(' ', at);
  if (pid_end == std::string::npos || pid_end == at) return std::nullopt;
  for (size_t i = at; i < pid_end; ++i)
    if (!std::isdigit(static_cast<unsigned char>(line[i]))) return std::nullopt;
  entry.process = std::atol(line.substr(at, pid_end - at).c_str());
  at = pid_end + 1;
  const size_t level_end = line.find(' ', at);
  if (level_end == std::string::npos) return std::nullopt;
  entry.level = line.substr(at, level_end - at);
  if (entry.level != "INFO" && entry.level != "ERROR") return std::nullopt;
  entry.text = line.substr(level_end + 1);
  return entry;
}

// The lines of a file without their line ends; a last line without one
// (a torn write) comes back with "<no line end>" after it, so that it
// shows and parses as nothing.
inline std::vector<std::string> file_lines(const std::string& path) {
  const std::string text = read_file(path);
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  if (start < text.size()) lines.push_back(text.substr(start) + "<no line end>");
  return lines;
}

}  // namespace test_support
