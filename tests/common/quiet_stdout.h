// Silences the diagnostic lines that records, tables and the controller
// write to standard output while it lives.
#pragma once

#include <iostream>
#include <sstream>

namespace test_support {

class quiet_stdout {
public:
  quiet_stdout() : old_(std::cout.rdbuf(sink_.rdbuf())) {}
  ~quiet_stdout() { std::cout.rdbuf(old_); }
  quiet_stdout(const quiet_stdout&) = delete;
  quiet_stdout& operator=(const quiet_stdout&) = delete;

private:
  std::ostringstream sink_;
  std::streambuf* old_;
};

}  // namespace test_support
