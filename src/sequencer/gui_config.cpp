#include "gui_config.h"

#include <confuse.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "confuse_lines.h"
#include "database_file.h"
#include "db_connection.h"
#include "number_text.h"
#include "peak_factors.h"

namespace {

// Switches the numeric locale to "C" for its lifetime: libconfuse reads and
// prints floats through the C library, which follows LC_NUMERIC, so a German
// locale would reject "0.6" and write "0,600000".
class c_numeric_locale {
public:
  c_numeric_locale() {
    const char* current = std::setlocale(LC_NUMERIC, nullptr);
    saved_ = current ? current : "C";
    std::setlocale(LC_NUMERIC, "C");
  }
  ~c_numeric_locale() { std::setlocale(LC_NUMERIC, saved_.c_str()); }
  c_numeric_locale(const c_numeric_locale&) = delete;
  c_numeric_locale& operator=(const c_numeric_locale&) = delete;

private:
  std::string saved_;
};

// The file's own lines behind the parser's, for the text being parsed.
const confuse_line_map* parsed_lines = nullptr;
int file_line(const cfg_t* c) { return parsed_lines ? parsed_lines->file_line(c->line) : c->line; }

// Faults in the file are not reported (the defaults stay in force); the
// first one is kept for a caller that asks why the file was not read.
std::string* first_fault = nullptr;
void quiet(cfg_t* c, const char* format, va_list ap) {
  if (!first_fault || !first_fault->empty()) return;
  char text[512];
  std::vsnprintf(text, sizeof text, format, ap);
  *first_fault = (c && c->filename ? std::string(c->filename) + ":" + std::to_string(file_line(c)) + ": " : "") + text;
}

// The string options of the certificate's parties, by name.
struct party_key {
  const char* name;
  std::string dcc_contact::*field;
  bool customer;
};
const party_key party_keys[] = {
    {"laboratory_name", &dcc_contact::name, false},    {"laboratory_email", &dcc_contact::email, false},
    {"laboratory_city", &dcc_contact::city, false},    {"laboratory_country", &dcc_contact::country, false},
    {"customer_name", &dcc_contact::name, true},       {"customer_email", &dcc_contact::email, true},
    {"customer_city", &dcc_contact::city, true},       {"customer_country", &dcc_contact::country, true},
};
constexpr std::size_t party_key_count = sizeof party_keys / sizeof party_keys[0];

std::string& party_field(gui_config& cfg, const party_key& k) {
  return (k.customer ? cfg.customer : cfg.laboratory).*k.field;
}
const std::string& party_field(const gui_config& cfg, const party_key& k) {
  return (k.customer ? cfg.customer : cfg.laboratory).*k.field;
}

// The options as the parser confirms them. libconfuse stores a value before
// it has checked it, so a wrong type ("two" for an id) would leave 0 in the
// option; only values that were set without a fault are taken. The line of
// each is kept for the warnings about values outside their range.
gui_config* confirmed = nullptr;
config_key_lines* confirmed_lines = nullptr;

int confirm(cfg_t* c, cfg_opt_t* opt) {
  if (!confirmed) return 0;
  const std::string name = cfg_opt_name(opt);
  if (confirmed_lines) (*confirmed_lines)[name] = file_line(c);
  if (name == "database") {
    if (const char* db = cfg_getstr(c, "database")) confirmed->database = db;
  } else if (name == "start_peak_torque_factor") {
    confirmed->start_peak_torque_factor = cfg_getfloat(c, "start_peak_torque_factor");
  } else if (name == "stop_peak_torque_factor") {
    confirmed->stop_peak_torque_factor = cfg_getfloat(c, "stop_peak_torque_factor");
  } else if (name == "database_timeout") {
    confirmed->database_timeout = cfg_getfloat(c, "database_timeout");
  } else if (name == "selected_test_person") {
    confirmed->initial_test_person_id = cfg_getint(c, "selected_test_person");
  } else if (name == "selected_test_object") {
    confirmed->initial_test_object_id = cfg_getint(c, "selected_test_object");
  } else {
    for (const party_key& k : party_keys)
      if (name == k.name) {
        const char* value = cfg_getstr(c, k.name);
        party_field(*confirmed, k) = value ? value : "";
      }
  }
  return 0;
}

struct confuse_options {
  cfg_opt_t opts[7 + party_key_count];
  explicit confuse_options(const gui_config& d)
      : opts{CFG_STR("database", const_cast<char*>(d.database.c_str()), CFGF_NONE),
             CFG_FLOAT("start_peak_torque_factor", d.start_peak_torque_factor, CFGF_NONE),
             CFG_FLOAT("stop_peak_torque_factor", d.stop_peak_torque_factor, CFGF_NONE),
             CFG_INT("selected_test_person", d.initial_test_person_id, CFGF_NONE),
             CFG_INT("selected_test_object", d.initial_test_object_id, CFGF_NONE),
             CFG_FLOAT("database_timeout", d.database_timeout, CFGF_NONE)} {
    for (std::size_t i = 0; i < party_key_count; ++i)
      opts[6 + i] = CFG_STR(const_cast<char*>(party_keys[i].name),
                            const_cast<char*>(party_field(d, party_keys[i]).c_str()), CFGF_NONE);
    opts[6 + party_key_count] = CFG_END();
  }
};

// A party key that is not set is left out of the written file, so a station
// without a Digital Calibration Certificate keeps its five options.
int skip_unset_party_key(cfg_t* c, cfg_opt_t* opt) {
  const std::string name = cfg_opt_name(opt);
  if (name == "database_timeout") return cfg_getfloat(c, "database_timeout") == gui_config{}.database_timeout;
  for (const party_key& k : party_keys)
    if (name == k.name) {
      const char* value = cfg_getstr(c, k.name);
      return value == nullptr || *value == '\0';
    }
  return 0;
}

// A number is written as libconfuse writes it ("%f", six decimals) when
// that reads back as the same double, else as the shortest text that does:
// six decimals would bring a factor of 1e-7 back as 0, which the next start
// replaces by its default, and 0.6000002 back as 0.6.
void print_float_exactly(cfg_opt_t* opt, unsigned int index, FILE* fp) {
  const double value = cfg_opt_getnfloat(opt, index);
  char text[64];
  std::snprintf(text, sizeof text, "%f", value);  // the C numeric locale is in force while writing
  if (c_strtod(text, nullptr) != value) {
    const auto end = std::to_chars(text, text + sizeof text - 1, value).ptr;
    *end = '\0';
  }
  std::fputs(text, fp);
}

// A text is written between double quotes with '"', '\\' and '$' escaped:
// libconfuse escapes the first two only, and reads "${NAME}" in a quoted
// text as the environment variable NAME, so a "$" written bare would change
// the setting (a password holding "${x}") at the next start. A line break
// or tab is written as its escape, so every option stays on a line of its
// own and the write-back can find it there.
void print_text_exactly(cfg_opt_t* opt, unsigned int index, FILE* fp) {
  const char* text = cfg_opt_getnstr(opt, index);
  std::fputc('"', fp);
  for (const char* c = text ? text : ""; *c; ++c) {
    if (*c == '\n') {
      std::fputs("\\n", fp);
      continue;
    }
    if (*c == '\t') {
      std::fputs("\\t", fp);
      continue;
    }
    if (*c == '\r') {
      std::fputs("\\r", fp);
      continue;
    }
    if (*c == '"' || *c == '\\' || *c == '$') std::fputc('\\', fp);
    std::fputc(*c, fp);
  }
  std::fputc('"', fp);
}

// The station writes a few hundred bytes; a file many times that size is
// not its configuration.
constexpr std::size_t max_config_size = 64 * 1024;

// The file's content as the parser is to see it, or why it is not to see it.
struct config_text {
  std::string text;
  bool opened = false;  // false: the file is missing or cannot be read (errno kept in open_errno)
  int open_errno = 0;
  std::string refusal;  // "file[:line]: why", when the file is not to be parsed
};

// Why the text (the file's start, when too_large) is not to be parsed, ""
// when it may be. A NUL byte is named first: it says more of the file.
std::string refusal_of_content(const std::string& path, const std::string& text, bool too_large) {
  const std::size_t nul = text.find('\0');
  if (nul != std::string::npos) {
    const long line = 1 + static_cast<long>(std::count(text.begin(), text.begin() + long(nul), '\n'));
    return path + ":" + std::to_string(line) + ": the file holds a NUL byte";
  }
  return too_large ? path + ": the file is larger than 64 KiB" : "";
}

// Reads the file once, at most one byte past the size limit. Opened without
// blocking, so that a FIFO in its place never stops the program.
config_text read_config_text(const std::string& path) {
  config_text got;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    got.open_errno = errno;
    return got;
  }
  got.opened = true;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    got.refusal = path + ": not a regular file";
    return got;
  }
  got.text.resize(max_config_size + 1);
  std::size_t size = 0;
  while (size < got.text.size()) {
    const ssize_t n = read(fd, &got.text[size], got.text.size() - size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      got.open_errno = errno;
      got.opened = false;
      close(fd);
      return got;
    }
    if (n == 0) break;
    size += static_cast<std::size_t>(n);
  }
  close(fd);
  got.text.resize(size);
  got.refusal = refusal_of_content(path, got.text, size > max_config_size);
  return got;
}

// Parses text, read from path, into cfg as read_gui_config describes.
bool parse_config_text(const std::string& path, const std::string& text, gui_config& cfg, std::string* fault,
                       config_key_lines* lines) {
  c_numeric_locale c_locale;
  confuse_options options(cfg);
  cfg_t* c = cfg_init(options.opts, CFGF_NONE);
  if (!c) return false;
  cfg_set_error_function(c, quiet);
  for (const char* name : {"database", "start_peak_torque_factor", "stop_peak_torque_factor",
                           "selected_test_person", "selected_test_object", "database_timeout"})
    cfg_set_validate_func(c, name, confirm);
  for (const party_key& k : party_keys) cfg_set_validate_func(c, k.name, confirm);
  // The parser's messages name the file the text came from.
  c->filename = strdup(path.c_str());
  FILE* in = text.empty() ? nullptr : fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  if (!text.empty() && !in) {
    if (fault) *fault = path + ": " + std::strerror(errno);
    cfg_free(c);
    return false;
  }
  // Values confirmed before a fault are kept, like the defaults.
  gui_config read = cfg;
  const confuse_line_map line_map(text);
  parsed_lines = &line_map;
  confirmed = &read;
  confirmed_lines = lines;
  std::string why;
  first_fault = &why;
  const int result = in ? cfg_parse_fp(c, in) : CFG_SUCCESS;
  first_fault = nullptr;
  confirmed = nullptr;
  confirmed_lines = nullptr;
  parsed_lines = nullptr;
  if (in) std::fclose(in);
  if (fault) *fault = why;
  cfg_free(c);
  cfg = read;
  return result == CFG_SUCCESS;
}

// read_gui_config, telling a refused file from one the parser stopped in.
config_read read_config_file(const std::string& path, gui_config& cfg, std::string* fault, config_key_lines* lines) {
  const config_text got = read_config_text(path);
  if (!got.opened) {
    if (fault) *fault = path + ": " + std::strerror(got.open_errno);
    return config_read::partly;
  }
  if (!got.refusal.empty()) {
    if (fault) *fault = got.refusal;
    return config_read::refused;
  }
  return parse_config_text(path, got.text, cfg, fault, lines) ? config_read::whole : config_read::partly;
}

}  // namespace

bool read_gui_config(const std::string& path, gui_config& cfg, std::string* fault) {
  return read_config_file(path, cfg, fault, nullptr) == config_read::whole;
}

namespace {

// A new file `fresh` that will replace `path`, with the permissions path
// has: a user who made the file 0600 because it holds a password keeps
// that. A new station's file is made 0600 when it holds a password, else as
// the umask says. Created 0600 first, so it is never readable by others on
// the way.
FILE* open_with_mode_of(const std::string& path, const std::string& fresh, bool holds_password) {
  struct stat st;
  const bool exists = stat(path.c_str(), &st) == 0;
  unlink(fresh.c_str());  // a leftover of an interrupted write, with whatever mode it had
  const int fd = open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, exists || holds_password ? 0600 : 0666);
  if (fd < 0) return nullptr;
  if (exists && fchmod(fd, st.st_mode & 07777) != 0) {
    close(fd);
    return nullptr;
  }
  FILE* f = fdopen(fd, "w");
  if (!f) close(fd);
  return f;
}

// Where an option stands in the file, for a warning: "file:line", or the
// file alone for a value that was not read from it.
std::string option_place(const std::string& path, const config_key_lines& lines, const char* option) {
  const auto found = lines.find(option);
  return found == lines.end() ? path : path + ":" + std::to_string(found->second);
}

std::string value_text(double value) { return number_text(value); }
std::string value_text(long value) { return std::to_string(value); }

// An option with the range of values a station can work with; its value
// outside it is replaced by the default with a warning.
template <typename T>
struct option_range {
  const char* name;
  T gui_config::*field;
  bool (*holds)(T);
  const char* range_text;  // "(0, 1]", as the warning names the range
};

template <typename T, std::size_t N>
void settle_options(gui_config& cfg, const option_range<T> (&options)[N], const std::string& path,
                    const config_key_lines& lines, std::vector<std::string>& warnings) {
  const gui_config defaults;
  for (const option_range<T>& o : options) {
    if (o.holds(cfg.*o.field)) continue;
    warnings.push_back(option_place(path, lines, o.name) + ": " + o.name + " " + value_text(cfg.*o.field) +
                       " lies outside " + o.range_text + "; the default " + value_text(defaults.*o.field) +
                       " is used");
    cfg.*o.field = defaults.*o.field;
  }
}

// A limit of no time, or of hours, is no limit a station can work with.
bool is_answer_limit(double seconds) { return seconds >= 0.1 && seconds <= 3600; }
// The records' ids are ints from 1; the window keeps 0 for "none shown".
bool is_selectable_id(long id) { return id >= 0 && id <= INT_MAX; }

}  // namespace

std::vector<std::string> settle_numeric_options(gui_config& cfg, const std::string& path,
                                                const config_key_lines& lines) {
  static const option_range<double> real_options[] = {
      {"start_peak_torque_factor", &gui_config::start_peak_torque_factor, is_peak_factor, "(0, 1]"},
      {"stop_peak_torque_factor", &gui_config::stop_peak_torque_factor, is_peak_factor, "(0, 1]"},
      {"database_timeout", &gui_config::database_timeout, is_answer_limit, "0.1 to 3600 seconds"},
  };
  static const option_range<long> id_options[] = {
      {"selected_test_person", &gui_config::initial_test_person_id, is_selectable_id, "0 to 2147483647"},
      {"selected_test_object", &gui_config::initial_test_object_id, is_selectable_id, "0 to 2147483647"},
  };
  std::vector<std::string> warnings;
  settle_options(cfg, real_options, path, lines, warnings);
  settle_options(cfg, id_options, path, lines, warnings);
  return warnings;
}

config_read read_station_config(const std::string& path, gui_config& cfg, std::vector<std::string>& warnings,
                                std::string* fault) {
  config_key_lines lines;
  std::string why;
  const config_read read = read_config_file(path, cfg, &why, &lines);
  if (read == config_read::refused)
    warnings.push_back(why + "; it is not read and the defaults are used");
  for (std::string& w : settle_numeric_options(cfg, path, lines)) warnings.push_back(std::move(w));
  set_server_answer_limit(cfg.database_timeout);
  if (fault) *fault = why;
  return read;
}

namespace {

// One "name=value" line per option, in libconfuse's output form and its
// order; with skip_unset, without the options a new file leaves out.
std::vector<std::pair<std::string, std::string>> printed_options(const gui_config& cfg, bool skip_unset) {
  std::vector<std::pair<std::string, std::string>> printed;
  c_numeric_locale c_locale;
  confuse_options options(cfg);
  cfg_t* c = cfg_init(options.opts, CFGF_NONE);
  if (!c) return printed;
  if (skip_unset) cfg_set_print_filter_func(c, skip_unset_party_key);
  // Numbers in the shortest form that reads back the same, texts with a '$'
  // escaped: what is written is read back as the value in force.
  for (const char* name : {"start_peak_torque_factor", "stop_peak_torque_factor", "database_timeout"})
    cfg_set_print_func(c, name, print_float_exactly);
  cfg_set_print_func(c, "database", print_text_exactly);
  for (const party_key& k : party_keys) cfg_set_print_func(c, k.name, print_text_exactly);
  char* text = nullptr;
  std::size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  const bool ok = out && cfg_print(c, out) == 0;
  if (out) std::fclose(out);
  cfg_free(c);
  std::string all = ok && text ? std::string(text, size) : std::string();
  std::free(text);
  for (std::size_t start = 0, end; (end = all.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = all.substr(start, end - start);
    const std::size_t name_end = line.find_first_of(" =");
    if (name_end != std::string::npos) printed.emplace_back(line.substr(0, name_end), line);
  }
  return printed;
}

// Where a comment starts in a line of the file ("#" or "//" outside a
// quoted text), npos when it has none.
std::size_t comment_start(const std::string& line) {
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (quoted && line[i] == '\\') ++i;
    else if (line[i] == '"') quoted = !quoted;
    else if (!quoted && (line[i] == '#' || line.compare(i, 2, "//") == 0)) return i;
  }
  return std::string::npos;
}

// Whether the line sets `name` and nothing else: "name = value", maybe
// indented, maybe with a comment after it.
bool sets_only(const std::string& line, const std::string& name) {
  const std::size_t start = line.find_first_not_of(" \t");
  if (start == std::string::npos || line.compare(start, name.size(), name) != 0) return false;
  const std::size_t equals = line.find_first_not_of(" \t", start + name.size());
  if (equals == std::string::npos || line[equals] != '=') return false;
  const std::string setting = line.substr(0, comment_start(line));
  bool quoted = false;
  int assignments = 0;
  for (std::size_t i = 0; i < setting.size(); ++i) {
    if (quoted && setting[i] == '\\') ++i;
    else if (setting[i] == '"') quoted = !quoted;
    else if (!quoted && setting[i] == '=') ++assignments;
  }
  return assignments == 1;
}

// The file's text with the options of cfg in it: an option whose value
// changed gets its new line where the file set it (a comment after it
// kept), one the file does not set is appended, and every other line
// (comments, blank lines, options the station does not know, values that
// did not change) stays as it was, in its order. An option that is unset
// now (a party key emptied, a limit back to its default) loses its line.
// The parser stops at a fault (an unknown option, a wrong type) and reads
// nothing below it: new lines then go above the fault's line (fault_line,
// 0 for none), so that they are read.
std::string updated_config_text(const std::string& text, const gui_config& on_disk, const config_key_lines& set_at,
                                const gui_config& cfg, int fault_line) {
  std::vector<std::string> lines;
  for (std::size_t start = 0, end; start < text.size(); start = end + 1) {
    end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
  }
  std::vector<bool> dropped(lines.size(), false);
  const auto was = printed_options(on_disk, false);
  const auto now = printed_options(cfg, false);
  const auto written = printed_options(cfg, true);
  const auto printed_line = [](const std::vector<std::pair<std::string, std::string>>& options,
                               const std::string& name) -> const std::string* {
    for (const auto& [option, line] : options)
      if (option == name) return &line;
    return nullptr;
  };
  std::vector<std::string> appended;
  for (const auto& [name, line] : now) {
    const std::string* before = printed_line(was, name);
    const bool kept = printed_line(written, name) != nullptr;
    const auto at = set_at.find(name);
    const bool in_file = at != set_at.end() && at->second >= 1 && std::size_t(at->second) <= lines.size();
    if (in_file && before && *before == line) continue;  // unchanged: the user's own line stays
    if (in_file && sets_only(lines[at->second - 1], name)) {
      std::string& set = lines[at->second - 1];
      if (!kept) {
        dropped[at->second - 1] = true;
        continue;
      }
      const std::size_t comment = comment_start(set);
      const std::size_t indent = set.find_first_not_of(" \t");
      std::string tail;
      if (comment != std::string::npos) {
        const std::size_t gap = set.find_last_not_of(" \t", comment - 1);
        tail = set.substr(gap == std::string::npos ? comment : gap + 1);
      }
      set = set.substr(0, indent) + line + tail;
      continue;
    }
    // Not set by a line of its own: the line appended last is the one read.
    if (kept || in_file) appended.push_back(line);
  }
  const std::size_t insert_at =
      fault_line >= 1 && std::size_t(fault_line) <= lines.size() ? std::size_t(fault_line) - 1 : lines.size();
  std::string updated;
  for (std::size_t i = 0; i <= lines.size(); ++i) {
    if (i == insert_at)
      for (const std::string& line : appended) updated += line + "\n";
    if (i < lines.size() && !dropped[i]) updated += lines[i] + "\n";
  }
  return updated;
}

// The file's line a parser fault "PATH:LINE: why" names; 0 without one.
int fault_line_of(const std::string& path, const std::string& fault) {
  if (fault.compare(0, path.size() + 1, path + ":") != 0) return 0;
  return std::atoi(fault.c_str() + path.size() + 1);
}

// The content the file is to have: a new file holds the options alone, a
// file the station can read keeps what its user wrote in it.
std::string config_text_to_write(const std::string& path, const gui_config& cfg) {
  const config_text got = read_config_text(path);
  if (got.opened && got.refusal.empty()) {
    gui_config on_disk;
    config_key_lines set_at;
    std::string fault;
    const bool whole = parse_config_text(path, got.text, on_disk, &fault, &set_at);
    return updated_config_text(got.text, on_disk, set_at, cfg, whole ? 0 : fault_line_of(path, fault));
  }
  std::string fresh;
  for (const auto& option : printed_options(cfg, true)) fresh += option.second + "\n";
  return fresh;
}

}  // namespace

bool write_gui_config(const std::string& path, const gui_config& cfg) {
  const std::string text = config_text_to_write(path, cfg);
  if (text.empty()) return false;
  const std::string fresh = path + ".new";
  FILE* f = open_with_mode_of(path, fresh, masked_database_setting(cfg.database) != cfg.database);
  bool ok = f != nullptr;
  if (f) {
    ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = std::fclose(f) == 0 && ok;
  }
  if (ok) ok = std::rename(fresh.c_str(), path.c_str()) == 0;
  if (!ok) std::remove(fresh.c_str());
  return ok;
}

void print_gui_config(const gui_config& cfg) {
  // A password in a server setting is never echoed.
  std::printf("database: %s\n", masked_database_setting(cfg.database).c_str());
  std::printf("start_peak_torque_factor: %f\n", cfg.start_peak_torque_factor);
  std::printf("stop_peak_torque_factor: %f\n", cfg.stop_peak_torque_factor);
  std::printf("initial_test_person_id: %li\n", cfg.initial_test_person_id);
  std::printf("initial_test_object_id: %li\n", cfg.initial_test_object_id);
}

std::string station_database_setting(const std::string& config_path) {
  gui_config cfg;
  read_gui_config(config_path, cfg);
  return cfg.database.empty() ? std::string("kalvimo.db") : cfg.database;
}
