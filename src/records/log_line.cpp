/*
 * Builds the text that precedes a log line from a time, a process id and a level.
 */
#include "log_line.h"

#include <cstdio>

namespace program_log {

const char* level_name(level grade) { return grade == level::error ? "ERROR" : "INFO"; }

std::string line_prefix(const timespec& when, pid_t process, level grade) {
  std::tm local{};
  localtime_r(&when.tv_sec, &local);
  char date[32], zone[8];
  if (std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &local) == 0) date[0] = '\0';
  if (std::strftime(zone, sizeof zone, "%z", &local) == 0) zone[0] = '\0';
  char prefix[96];
  // Nanoseconds are cut, not rounded, to milliseconds and padded to three digits: 5999999 becomes
  // "005".
  std::snprintf(prefix, sizeof prefix, "%s.%03ld %s %ld %s ", date, static_cast<long>(when.tv_nsec / 1000000), zone,
                static_cast<long>(process), level_name(grade));
  return prefix;
}

}  // namespace program_log
