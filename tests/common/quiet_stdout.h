// Silences the program log (the diagnostic lines that records, tables and
// the controller write) and standard output while it lives.
#pragma once

#include <cstdio>
#include <iostream>
#include <sstream>

#include "program_log.h"

namespace test_support {

class quiet_stdout {
public:
  quiet_stdout() : null_(std::fopen("/dev/null", "w")), old_log_(program_log::send_to(null_)),
                   old_(std::cout.rdbuf(sink_.rdbuf())) {}
  ~quiet_stdout() {
    std::cout.rdbuf(old_);
    program_log::send_to(old_log_);
    if (null_) std::fclose(null_);
  }
  quiet_stdout(const quiet_stdout&) = delete;
  quiet_stdout& operator=(const quiet_stdout&) = delete;

private:
  std::FILE* null_;
  std::FILE* old_log_;
  std::ostringstream sink_;
  std::streambuf* old_;
};

}  // namespace test_support
