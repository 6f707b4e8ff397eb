// Shared pieces of the record listing subcommands (operators, tools,
// torque-testers): the --db option, opening the database for reading, the
// tab-separated output and keeping the record layer's trace off stdout.
#pragma once

#include <charconv>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "args.h"
#include "database_file.h"
#include "output.h"

namespace cli {
namespace listing {

inline const option_spec db_option{"db", true, "database file (default kalvimo.db)"};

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
  if (!a.positionals.empty()) throw usage_error("unexpected argument '" + a.positionals.front() + "'");
  return false;
}

}  // namespace listing
}  // namespace cli
