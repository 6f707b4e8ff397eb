// The prefix of a line in a program log file: when it was written (local
// time with milliseconds and the offset from UTC), by which process, and
// how grave it is. Someone reading a log that several windows and command
// lines wrote at once can tell whose line is whose and in which order.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <string>

namespace program_log {

enum class level { info, error };

// "INFO" or "ERROR".
const char* level_name(level grade);

// "2026-12-18 06:01:02.345 +0100 4711 INFO " for that moment, process and
// level; the line's text follows it.
std::string line_prefix(const timespec& when, pid_t process, level grade);

}  // namespace program_log
