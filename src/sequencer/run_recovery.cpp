/*
 * Turns a run into lines of text and back. One table, built by fields_of over the members of a
 * given run, drives both directions: formatting calls each entry's getter, reading looks the name
 * up and calls its setter. Measured values stay outside the table, as repeated item lines. Reading
 * is strict: the header comes first, then each table field exactly once in whatever order, then
 * the end marker, and the first entry that breaks this throws with its line number.
 */
#include "run_recovery.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

#include "new_file.h"
#include "number_text.h"

namespace {

// The reader compares the whole first line with this text, so changing it shuts out files already
// written.
const char* const HEADER = "# wzk run recovery 1";

// std::to_chars ignores the locale, so the decimal mark is a point whatever the settings. The
// shortest form of a double fits easily into the buffer, which is why r.ec is not looked at.
std::string number(double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// Backslash, line break and tab are escaped so every value stays on its line.
std::string escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\t') out += "\\t";
    else if (c == '\r') out += "\\r";
    else out += c;
  }
  return out;
}

// Undoes escape. A backslash at the end of the text, or before a character that escape does not
// write there, makes it return false.
bool unescape(const std::string& s, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') {
      out += s[i];
      continue;
    }
    if (++i == s.size()) return false;
    switch (s[i]) {
      case '\\': out += '\\'; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      default: return false;
    }
  }
  return true;
}

// The fields of a run as name -> (write, read) pairs, so both directions
// list them once.
struct field {
  // Both callables hold a reference into the run they were made for, so a field must not outlive
  // that run.
  std::function<std::string()> get;
  std::function<bool(const std::string&)> set;
};

// Only finite numbers: a NaN would be stored as NULL and an infinity would
// be judged, and no measured or entered value can be either. A number too
// large for a double reads as an infinity and is refused with them; a
// subnormal one is a number.
bool parse_double(const std::string& s, double& v) {
  char* end = nullptr;
  const double parsed = c_strtod(s.c_str(), &end);
  // The number must use up the whole text, so "12x" is refused; v is written only on success.
  if (s.empty() || end != s.c_str() + s.size() || !std::isfinite(parsed)) return false;
  v = parsed;
  return true;
}

// The whole text must be a number that fits an int: "12" and "-12" pass, while "12a", "+12", " 12"
// and an empty text fail.
bool parse_int(const std::string& s, int& v) {
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// text, real, whole and flag each bind one member by reference: get formats the value it has at
// the time of the call, set parses into it and returns false for malformed text.
field text(std::string& f) {
  return {[&f] { return escape(f); }, [&f](const std::string& v) { return unescape(v, f); }};
}
field real(double& f) {
  return {[&f] { return number(f); }, [&f](const std::string& v) { return parse_double(v, f); }};
}
field whole(int& f) {
  return {[&f] { return std::to_string(f); }, [&f](const std::string& v) { return parse_int(v, f); }};
}
field flag(bool& f) {
  return {[&f] { return std::string(f ? "1" : "0"); },
          [&f](const std::string& v) {
            if (v != "0" && v != "1") return false;
            f = v == "1";
            return true;
          }};
}

// The next line without its line break; a last line without one counts, an
// empty rest of the file does not. False at the end of the file.
bool read_line(std::FILE* in, std::string& line) {
  line.clear();
  bool any = false;
  for (int c; (c = std::getc(in)) != EOF;) {
    any = true;
    if (c == '\n') return true;
    line += char(c);
  }
  return any;
}

// The tab-separated parts of a value; a tab at the end starts no empty part.
std::vector<std::string> split_at_tabs(const std::string& value) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // An empty value gives no parts at all. A leading tab gives an empty first part, so an item with
  // an empty time still splits into four.
  while (start < value.size()) {
    const std::size_t tab = value.find('\t', start);
    if (tab == std::string::npos) {
      parts.push_back(value.substr(start));
      break;
    }
    parts.push_back(value.substr(start, tab - start));
    start = tab + 1;
  }
  return parts;
}

// The names are the keys in the file and the reader demands every one of them, so adding, removing
// or renaming an entry changes which files can be read. The map sorts by name, which fixes the
// order of the written lines. The run's own id is not kept.
std::map<std::string, field> fields_of(measurement& m) {
  return {
      {"norm", text(m.norm)},
      {"start_time", text(m.start_time)},
      {"end_time", text(m.end_time)},
      {"raw_data_filename", text(m.raw_data_filename)},
      {"temperature", real(m.temperature)},
      {"humidity", real(m.humidity)},
      {"test_person.id", whole(m.tp.id)},
      {"test_person.name", text(m.tp.name)},
      {"test_person.supervisor", text(m.tp.supervisor)},
      {"test_person.uncertainty", real(m.tp.uncertainty)},
      {"test_object.id", whole(m.to.id)},
      {"test_object.active", flag(m.to.active)},
      {"test_object.equipment_number", text(m.to.equipment_number)},
      {"test_object.serial_number", text(m.to.serial_number)},
      {"test_object.manufacturer", text(m.to.manufacturer)},
      {"test_object.model", text(m.to.model)},
      {"test_object.DIN_type", text(m.to.DIN_type)},
      {"test_object.DIN_class", text(m.to.DIN_class)},
      {"test_object.dir_of_rotation", whole(m.to.dir_of_rotation)},
      {"test_object.lever_length", real(m.to.lever_length)},
      {"test_object.min_torque", real(m.to.min_torque)},
      {"test_object.max_torque", real(m.to.max_torque)},
      {"test_object.resolution", real(m.to.resolution)},
      {"test_object.attachments", text(m.to.attachments)},
      {"test_object.accuracy", real(m.to.accuracy)},
      {"test_object.peak_trigger2_factor", real(m.to.peak_trigger2_factor)},
      {"torque_tester.id", whole(m.tt.id)},
      {"torque_tester.serial_number", text(m.tt.serial_number)},
      {"torque_tester.manufacturer", text(m.tt.manufacturer)},
      {"torque_tester.model", text(m.tt.model)},
      {"torque_tester.next_calibration_date", text(m.tt.next_calibration_date)},
      {"torque_tester.calibration_date", text(m.tt.calibration_date)},
      {"torque_tester.calibration_number", text(m.tt.calibration_number)},
      {"torque_tester.max_torque", real(m.tt.max_torque)},
      {"torque_tester.resolution", real(m.tt.resolution)},
      {"torque_tester.uncertainty_of_measurement", real(m.tt.uncertainty_of_measurement)},
  };
}

}  // namespace

std::string recovery_number_text(double value) { return number(value); }

// "run.log" gives "run.unsaved-run"; a name without that ending just gets the suffix, and an empty
// one gives "./unsaved_run.unsaved-run" in the working directory.
std::string recovery_path_for(const std::string& raw_data_filename) {
  std::string base = raw_data_filename.empty() ? "./unsaved_run" : raw_data_filename;
  const std::string log = ".log";
  if (base.size() > log.size() && base.compare(base.size() - log.size(), log.size(), log) == 0)
    base.resize(base.size() - log.size());
  return base + ".unsaved-run";
}

std::string format_run_recovery(const measurement& m) {
  std::string out = std::string(HEADER) + "\n";
  // The field table needs mutable access; nothing is changed through it here.
  for (auto& [name, f] : fields_of(const_cast<measurement&>(m))) out += name + "=" + f.get() + "\n";
  for (const auto& item : m.measurement_items)
    out += "item=" + escape(item->ts) + "\t" + number(item->nominal_value) + "\t" + number(item->indicated_value) +
           "\t" + number(item->rise_time) + "\n";
  // Must stay last: the reader takes a file without this marker as cut off.
  out += "# end\n";
  return out;
}

std::string write_run_recovery(const measurement& m, const std::string& path) {
  // Built in full before the file is created, so a failure while formatting leaves no file.
  const std::string text = format_run_recovery(m);
  std::string created;
  const int fd = create_new_file(path, created);
  if (fd < 0) throw std::runtime_error("cannot create the recovery file " + path + ": " + std::strerror(errno));
  // A file that is not complete on disk is removed, so no empty or cut-off
  // recovery file is left behind that looks like a kept run.
  const bool written = write_fully(fd, text.data(), text.size()) && ::fsync(fd) == 0;
  // Kept before close, which may overwrite errno with a reason of its own.
  const int write_errno = errno;
  // Closed even after a failed write, to release the descriptor; an error reported only here also
  // counts as an incomplete file.
  const bool closed = ::close(fd) == 0;
  if (!written || !closed) {
    ::unlink(created.c_str());
    throw std::runtime_error("writing the recovery file " + created + " failed: " +
                             std::strerror(written ? errno : write_errno));
  }
  return created;
}

// Lines are counted from 1, so 0 cannot be mistaken for a real one.
long recovery_lines::field(const std::string& name) const {
  const auto it = of_field.find(name);
  return it == of_field.end() ? 0 : it->second;
}

void read_run_recovery(const std::string& path, measurement& m, recovery_lines* lines) {
  // The pointer closes the file also when the parser throws.
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(path.c_str(), "r"), &std::fclose);
  if (!in) throw std::runtime_error("cannot read the recovery file " + path);
  read_run_recovery(in.get(), path, m, lines);
}

// Fills m as the lines are read, so after a throw it can hold a mix of old and new values and must
// not be used. lines is assigned only on success.
void read_run_recovery(std::FILE* in, const std::string& path, measurement& m, recovery_lines* lines) {
  recovery_lines found;
  // Never returns. The checks below rely on that: the code after them uses eq, it and the parsed
  // parts without testing again.
  auto fail = [&path](long line, const std::string& why) {
    throw std::runtime_error(path + ":" + std::to_string(line) + ": " + why);
  };
  std::string line;
  long n = 0;
  if (!read_line(in, line) || line != HEADER) fail(1, "not a recovery file of the station");
  ++n;
  m.clear_measurement_items();
  auto fields = fields_of(m);
  std::map<std::string, bool> seen;
  bool complete = false;
  while (read_line(in, line)) {
    ++n;
    // Whatever follows the marker is left unread.
    if (line == "# end") {
      complete = true;
      found.of_end = n;
      break;
    }
    const auto eq = line.find('=');
    if (eq == std::string::npos) fail(n, "expected name=value");
    // Split at the first "=", so a value may contain more of them: "test_object.model=A=B" gives
    // "A=B".
    const std::string name = line.substr(0, eq), value = line.substr(eq + 1);
    if (name == "item") {
      const std::vector<std::string> parts = split_at_tabs(value);
      double nominal = 0, indicated = 0, rise = 0;
      std::string ts;
      // The count is tested first, which keeps the indexing of parts within range.
      if (parts.size() != 4 || !unescape(parts[0], ts) || !parse_double(parts[1], nominal) ||
          !parse_double(parts[2], indicated) || !parse_double(parts[3], rise))
        fail(n, "malformed measured value (expected a time and three finite numbers)");
      m.add_measurement_item(ts, nominal, indicated, rise);
      found.of_item.push_back(n);
      continue;
    }
    auto it = fields.find(name);
    if (it == fields.end()) fail(n, "unknown field '" + name + "'");
    if (!it->second.set(value)) fail(n, "malformed value of " + name);
    if (seen[name]) fail(n, "field " + name + " appears twice");
    seen[name] = true;
    found.of_field[name] = n;
  }
  // Tested before the missing fields, so that a cut file is reported as cut and not as lacking
  // some field.
  if (!complete) fail(n, "the file ends early (no end marker)");
  for (const auto& [name, f] : fields)
    if (!seen.count(name)) fail(n, "field " + name + " is missing");
  if (lines) *lines = std::move(found);
}
