#include "output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <sys/stat.h>

#include "program_log.h"

namespace cli {
namespace {
// An ostream on C's stdout.
class stdout_buf : public std::streambuf {
protected:
  int overflow(int c) override { return c == EOF ? 0 : std::fputc(c, stdout); }
  std::streamsize xsputn(const char* s, std::streamsize n) override { return std::fwrite(s, 1, n, stdout); }
  int sync() override { return std::fflush(stdout); }
};
}  // namespace

std::ostream& out() {
  static stdout_buf buf;
  static std::ostream os(&buf);
  return os;
}

std::string standard_output_problem() {
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  if (flushed && !std::ferror(stdout)) return "";
  // An earlier failed write leaves only the error flag; its errno is gone.
  return flushed || errno == 0 ? std::string("write error") : std::string(std::strerror(errno));
}

void flush_out(const std::string& done) {
  const std::string problem = standard_output_problem();
  if (!problem.empty()) throw std::runtime_error(done + ", but writing to standard output failed: " + problem);
}

void divert_diagnostics() {
  // Left open to the end: the log may still be written while statics go away.
  struct stat st;
  if (stat("logfiles", &st) == 0 && S_ISDIR(st.st_mode))
    program_log::append_to("logfiles/wzk_cli.log", "wzk_cli");
  else
    program_log::discard();  // nothing to log into: drop the diagnostics
}

}  // namespace cli
