#include "simulation_input.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "number_text.h"

namespace {

// Records per second of the clock, as the torque tester streams them.
const double records_per_second = 900;
// Longest simulation record read; a longer line is malformed, so a file
// without line breaks never fills the memory.
const std::size_t max_record_length = 1024;
// Characters of a malformed record shown in its message.
const std::size_t echoed_record_length = 80;

// The start of a malformed record for a message: at most 80 characters,
// control and non-ASCII bytes escaped so nothing reaches a terminal raw.
std::string echo_record(const std::string& line, bool cut) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  const std::size_t n = std::min(line.size(), echoed_record_length);
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    if (c == '\\') out += "\\\\";
    else if (c == '\t') out += "\\t";
    else if (c == '\r') out += "\\r";
    else if (c >= 0x20 && c < 0x7f) out += char(c);
    else out += std::string("\\x") + hex[c >> 4] + hex[c & 15];
  }
  if (cut || line.size() > n) out += "...";
  return out;
}

}  // namespace

simulation_input::simulation_input(const wzk_clock& clock_, const torque_tester& tt_) : clock(clock_), tt(tt_) {}

simulation_input::~simulation_input() { close(); }

void simulation_input::open(const std::string& fn) {
  struct stat st;
  if (::stat(fn.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    throw std::runtime_error("the simulation input " + fn + " is not a regular file");
  close();
  file = std::fopen(fn.c_str(), "r");
  name = fn;
  line_number = 0;
  input_error.clear();
}

void simulation_input::close() {
  if (file) std::fclose(file);
  file = nullptr;
  chunk.clear();
  chunk_pos = 0;
}

void simulation_input::rewind() {
  if (!file) return;
  std::rewind(file);  // clears the end-of-file and error marks as well
  chunk.clear();
  chunk_pos = 0;
  line_number = 0;
  input_error.clear();
  first_call = true;
  records_owed = 0;
}

bool simulation_input::take_samples(std::vector<torque_sample>& samples) {
  if (first_call) {
    first_call = false;
    last_call = clock.now();
    return true;
  }
  const timeval now = clock.now();
  const double elapsed = seconds_between(last_call, now);
  last_call = now;
  const double due_exactly = records_owed + (elapsed > 0 ? elapsed * records_per_second : 0);
  const long due = long(due_exactly);
  records_owed = due_exactly - double(due);
  for (long i = 0; i < due; ++i) {
    torque_sample sample;
    bool flag = false;
    if (!read_record(sample.torque, flag)) return false;
    sample.confirmation = flag;
    samples.push_back(sample);
  }
  return true;
}

namespace {

// Past the blanks (and with `with_cr` carriage returns) at p; a loop of
// its own, as strspn's set takes longer to look up than a record to read.
const char* skip_blanks(const char* p, bool with_cr) {
  while (*p == ' ' || *p == '\t' || (with_cr && *p == '\r')) ++p;
  return p;
}

}  // namespace

// Reads one line of at most max_record_length characters. Returns 1 for a
// line, 0 at the end of the input (a last line without its line break does
// not count), -1 for a longer line, of which line holds the start.
int simulation_input::read_line(std::string& line) {
  line.clear();
  while (true) {
    if (chunk_pos == chunk.size()) {
      chunk.resize(chunk_capacity);
      chunk.resize(std::fread(chunk.data(), 1, chunk_capacity, file));
      chunk_pos = 0;
      if (chunk.empty()) return 0;
    }
    const char* start = chunk.data() + chunk_pos;
    const std::size_t available = chunk.size() - chunk_pos;
    const char* line_break = static_cast<const char*>(std::memchr(start, '\n', available));
    const std::size_t length = line_break ? std::size_t(line_break - start) : available;
    if (line.size() + length > max_record_length) {
      const std::size_t kept = max_record_length - line.size();
      line.append(start, kept);
      chunk_pos += kept;
      return -1;
    }
    line.append(start, length);
    chunk_pos += length;
    if (line_break) {
      ++chunk_pos;
      return 1;
    }
  }
}

// Reads the next "torque flag" record. Returns false at the end of the input
// and on a malformed record, which is kept in input_error with file and line.
bool simulation_input::read_record(double& torque, bool& flag) {
  std::string& line = record;  // its buffer serves every record
  int got;
  bool holds_nul = false;
  while (true) {
    got = read_line(line);
    if (got == 0) {
      std::fprintf(stderr, "ERROR: EOF measurement_input\n");
      return false;
    }
    ++line_number;
    if (got < 0) break;
    // A NUL byte makes a line no record and no comment either: the C string
    // functions would stop at it and take its start alone, and where it
    // stands in place of a line break, drop the next record unseen.
    holds_nul = std::memchr(line.data(), '\0', line.size()) != nullptr;
    if (holds_nul) break;
    const char* first = skip_blanks(line.c_str(), true);
    if (first == line.c_str() + line.size() || *first == '#') continue;  // blank, or a raw log's header
    break;
  }
  // Why a record is malformed is put into words only for one that is.
  std::string why;
  bool ok = got > 0;
  if (!ok) why = "longer than " + std::to_string(max_record_length) + " characters";
  if (ok && holds_nul) {
    ok = false;
    why = "a NUL byte in the line";
  }
  const char* p = line.c_str();
  char* end = nullptr;
  if (ok) {
    // Out of range means overflow (not finite) or underflow; a subnormal
    // torque such as 1e-320 is still a number.
    torque = c_strtod(p, &end);
    ok = end != p && std::isfinite(torque);
  }
  if (ok) {
    p = skip_blanks(end, false);
    ok = end != p && (*p == '0' || *p == '1');
    if (ok) {
      flag = *p == '1';
      ++p;
      ok = skip_blanks(p, true) == line.c_str() + line.size();  // nothing after the flag
    }
  }
  const double limit = 10 * tt.max_torque;
  if (ok && limit > 0 && std::fabs(torque) > limit) {
    ok = false;
    char text[128];
    std::snprintf(text, sizeof text, "the torque lies beyond ten times the torque tester's maximum of %s Nm",
                  number_text(tt.max_torque).c_str());
    why = text;
  }
  if (!ok) {
    if (why.empty()) why = "expected a torque in Nm, white space and a flag 0 or 1";
    input_error = name + ":" + std::to_string(line_number) + ": malformed record '" + echo_record(line, got < 0) +
                  "' (" + why + ")";
    return false;
  }
  return true;
}
