// The program log: the trace lines the station's parts write while they
// work. They go to standard output unless a front end sends them elsewhere
// (the window writes them to logfiles/wzk_gui.log). Plain stdio, so that a
// program that only logs pays nothing for iostreams and their locales.
#pragma once

#include <cstdio>

namespace program_log {

// From now on the lines go to this file; nullptr means standard output.
// Returns the file used until now (nullptr for standard output). The
// caller keeps the file open while it is in use and closes it itself.
std::FILE* send_to(std::FILE* file);

}  // namespace program_log

// Writes printf-formatted text to the program log and flushes it, so that
// the log is complete up to the moment a program stops.
void trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
