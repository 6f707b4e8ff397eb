#include "program_log.h"

#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <memory>
#include <mutex>

#include "log_line.h"

namespace {

using program_log::level;

// Named by a test's capture, read by whichever thread traces.
std::atomic<std::FILE*> named_stream{nullptr};

enum class destination { standard_output, nowhere, file };

// Guards where the lines go and the log file, so that the threads of this
// process take turns; the file's own lock keeps other processes out.
std::mutex guard;
destination where = destination::standard_output;
// Left open at exit: a static destructor may still trace.
program_log::log_file* file = nullptr;

// The start of a line whose end a later trace of the same thread brings.
struct unfinished_line {
  std::string text;
  level grade = level::info;
  ~unfinished_line();
};
thread_local unfinished_line unfinished;

void write_as_is(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

// Every complete line of pending + text with its prefix; what follows the
// last line end stays pending. The line that finishes a pending start
// keeps that start's level.
std::string complete_lines(level grade, const std::string& text, unfinished_line& pending) {
  if (pending.text.empty()) pending.grade = grade;
  pending.text += text;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const pid_t self = getpid();  // each call: a forked child is another process
  std::string lines;
  size_t start = 0;
  for (size_t end; (end = pending.text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines += program_log::line_prefix(now, self, start == 0 ? pending.grade : grade);
    lines.append(pending.text, start, end + 1 - start);
  }
  pending.text.erase(0, start);
  if (start > 0) pending.grade = grade;
  return lines;
}

void emit(level grade, const std::string& text, unfinished_line& pending) {
  if (std::FILE* stream = named_stream.load()) {
    write_as_is(stream, text);
    return;
  }
  std::lock_guard<std::mutex> hold(guard);
  if (where == destination::file) {
    file->append(complete_lines(grade, text, pending));
    return;
  }
  // A line begun while a log file was open ends where the lines go now.
  const std::string whole = pending.text + text;
  pending.text.clear();
  if (where == destination::standard_output) write_as_is(stdout, whole);
}

unfinished_line::~unfinished_line() {
  // A thread that ends in the middle of a line still leaves that line.
  if (!text.empty()) emit(grade, "\n", *this);
}

std::string formatted(const char* format, va_list args) {
  va_list again;
  va_copy(again, args);
  char small[256];
  const int length = std::vsnprintf(small, sizeof small, format, args);
  std::string text;
  if (length >= static_cast<int>(sizeof small)) {
    text.resize(static_cast<size_t>(length));
    std::vsnprintf(text.data(), text.size() + 1, format, again);
  } else if (length > 0) {
    text.assign(small, static_cast<size_t>(length));
  }
  va_end(again);
  return text;
}

// Puts a new destination (and file, or none) in place of the old one.
void direct(destination to, std::unique_ptr<program_log::log_file> new_file) {
  program_log::log_file* old = nullptr;
  {
    std::lock_guard<std::mutex> hold(guard);
    // A line this thread began in the old file ends there.
    if (where == destination::file && !unfinished.text.empty())
      file->append(complete_lines(unfinished.grade, "\n", unfinished));
    old = file;
    file = new_file.release();
    where = to;
  }
  delete old;
}

}  // namespace

std::FILE* program_log::send_to(std::FILE* stream) { return named_stream.exchange(stream); }

void program_log::append_to(const std::string& path, const std::string& program, off_t size_limit) {
  direct(destination::file, std::make_unique<log_file>(path, program, size_limit));
}

void program_log::discard() { direct(destination::nowhere, nullptr); }

void program_log::to_standard_output() { direct(destination::standard_output, nullptr); }

void trace(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = formatted(format, args);
  va_end(args);
  emit(level::info, text, unfinished);
}

void trace_error(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = formatted(format, args);
  va_end(args);
  emit(level::error, text, unfinished);
}
