// Collects the program log while it lives, and calls on_line for every
// complete line, so a test can react to a line as it is written (for
// example release a lock when a save reports a busy wait).
#pragma once

#include <cstdio>
#include <functional>
#include <sstream>
#include <string>

#include "program_log.h"

namespace test_support {

class log_capture {
public:
  log_capture() {
    cookie_io_functions_t io{};
    io.write = &log_capture::write;
    file_ = fopencookie(this, "w", io);
    setvbuf(file_, nullptr, _IONBF, 0);
    old_ = program_log::send_to(file_);
  }
  ~log_capture() {
    program_log::send_to(old_);
    std::fclose(file_);
  }
  log_capture(const log_capture&) = delete;
  log_capture& operator=(const log_capture&) = delete;

  std::function<void(const std::string&)> on_line;

  std::string text() const { return all_; }

  int count_lines_starting(const std::string& prefix) const {
    std::istringstream in(all_);
    int n = 0;
    for (std::string l; std::getline(in, l);) n += l.rfind(prefix, 0) == 0;
    return n;
  }

private:
  static ssize_t write(void* cookie, const char* data, size_t size) {
    auto* self = static_cast<log_capture*>(cookie);
    for (size_t i = 0; i < size; ++i) self->put(data[i]);
    return static_cast<ssize_t>(size);
  }

  void put(char c) {
    all_ += c;
    if (c != '\n') {
      line_ += c;
      return;
    }
    const std::string line = line_;
    line_.clear();
    if (on_line) on_line(line);
  }

  std::FILE* file_ = nullptr;
  std::FILE* old_ = nullptr;
  std::string all_;
  std::string line_;
};

}  // namespace test_support
