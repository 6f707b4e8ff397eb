#include "program_log.h"

#include <atomic>
#include <cstdarg>

namespace {
// Written by the front end, read by whichever thread traces.
std::atomic<std::FILE*> log_file{nullptr};
}  // namespace

std::FILE* program_log::send_to(std::FILE* file) { return log_file.exchange(file); }

void trace(const char* format, ...) {
  std::FILE* out = log_file.load();
  if (!out) out = stdout;
  va_list args;
  va_start(args, format);
  std::vfprintf(out, format, args);
  va_end(args);
  std::fflush(out);
}
