// Shared pieces of the record listing subcommands (operators, tools,
// torque-testers): the --db option, opening the database for reading, the
// tab-separated output and keeping the record layer's trace off stdout.
#pragma once

#include <charconv>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "args.h"
#include "cli_text.h"
#include "database_file.h"
#include "output.h"

namespace cli {
namespace listing {

inline const option_spec db_option{"db", true, CN_("database file (default kalvimo.db)")};
inline const option_spec format_option{"format", true, CN_("tsv (default) or csv")};

// The database of --db, opened for reading: a listing never changes records,
// and a mistyped name must not become a new empty database.
inline station_database open_db(const args& a) {
  return station_database(open_station_database_read_only(a.str("db", "kalvimo.db")));
}

// Appends one field to `out`: tabs, line breaks and backslashes escaped so
// every record stays one line with a fixed number of fields.
inline void append_field(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\\': out += "\\\\"; break;
      default: out += c;
    }
  }
}

// The same as a text of its own.
inline std::string field(const std::string& text) {
  std::string out;
  append_field(out, text);
  return out;
}

// A number in the shortest form that reads back to the same value.
inline std::string field(double value) {
  char buf[32];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, res.ptr);
}

inline std::string field(int value) { return std::to_string(value); }

// Whether --format asks for CSV (else tab-separated); throws usage_error
// for a format that is neither.
inline bool csv_format_chosen(const args& a) {
  const std::string format = a.str("format", "tsv");
  if (format != "tsv" && format != "csv") throw usage_error(translated_text("--format must be tsv or csv, not '%s'", {format}));
  return format == "csv";
}

// Appends a CSV field after RFC 4180: quoted when it holds a separator, a
// quote or a line break, quotes doubled.
inline void append_csv_field(std::string& out, std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    out += text;
    return;
  }
  out += '"';
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

// Writes the lines of the list, each built in one buffer that every line
// reuses: the list of thousands of tools costs no allocation a field.
class row_writer {
public:
  explicit row_writer(bool csv) : csv_(csv) {}

  void operator()(std::initializer_list<std::string_view> fields) { write(fields); }
  void operator()(const std::vector<std::string>& fields) { write(fields); }

private:
  bool csv_;
  std::string line_;

  template <class Fields>
  void write(const Fields& fields) {
    line_.clear();
    bool first = true;
    for (std::string_view f : fields) {
      if (!first) line_ += csv_ ? ',' : '\t';
      first = false;
      if (csv_) append_csv_field(line_, f);
      else append_field(line_, f);
    }
    line_ += csv_ ? "\r\n" : "\n";
    std::fwrite(line_.data(), 1, line_.size(), stdout);
  }
};

// Writes one tab-separated line to stdout.
inline void print_row(const std::vector<std::string>& fields) {
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) line += (i ? "\t" : "") + fields[i];
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stdout);
}

// Handles --help and stray arguments; returns true when the command is done.
inline bool help_or_reject(const args& a, const char* name, const char* summary,
                           const std::vector<option_spec>& options) {
  if (a.help_requested) {
    std::fputs(usage_text(name, summary, options).c_str(), stdout);
    return true;
  }
  if (!a.positionals.empty()) throw usage_error(translated_text("unexpected argument '%s'", {a.positionals.front()}));
  return false;
}

}  // namespace listing
}  // namespace cli
