// The program log: the trace lines the station's parts write while they
// work. A front end sends them to a log file (the window to
// logfiles/wzk_gui.log, the command line to logfiles/wzk_cli.log), where
// each line gets its time, process id and level in front (log_line.h) and
// the file is appended to and kept to a size (log_file.h). Without a log
// file they go to standard output as they are. Plain stdio, so that a
// program that only logs pays nothing for iostreams and their locales.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>

#include "log_file.h"

namespace program_log {

// From now on the lines go, as they are written, to this stream (a test's
// capture) instead of where append_to, discard or to_standard_output sent
// them; nullptr ends that. Returns the stream named until now (nullptr for
// none). The caller keeps the stream open while it is named and closes it.
std::FILE* send_to(std::FILE* stream);

// From now on the lines go to the log file at path (see log_file.h); a
// file that cannot be written is told once on standard error as
// "<program>: ...", and the program goes on.
void append_to(const std::string& path, const std::string& program,
               off_t size_limit = log_file::default_size_limit);
// From now on the lines are dropped (a station without its log folder).
void discard();
// From now on the lines go to standard output as they are (the start).
void to_standard_output();

}  // namespace program_log

// Writes printf-formatted text to the program log at once, so that the log
// is complete up to the moment a program stops. In a log file every line
// is one INFO line; text without a line end waits for the rest of its line
// (each thread's own), a text of several lines makes several lines.
void trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same for a failure the program reports: ERROR lines.
void trace_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
