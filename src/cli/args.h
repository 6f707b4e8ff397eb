// A small parser for "--name value" and "--flag" options of the subcommands.
// Unknown options, missing values and malformed numbers throw usage_error,
// which the front end turns into a message and exit status 2.
#pragma once

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace cli {

struct usage_error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct option_spec {
  std::string name;       // without the leading "--"
  bool takes_value;
  std::string help;       // one line for --help: an English message id of "wzk_cli" (CN_)
  bool value_optional = false;  // "--name" alone, or "--name VALUE" when a value follows
};

class args {
public:
  // Parses; "--help" sets help_requested. Bare words are collected as positionals.
  args(const std::vector<std::string>& argv, const std::vector<option_spec>& opts);

  bool help_requested = false;
  std::vector<std::string> positionals;

  bool has(const std::string& name) const { return values_.count(name) != 0; }
  std::string str(const std::string& name) const;                 // required
  std::string str(const std::string& name, const std::string& fallback) const;
  double num(const std::string& name) const;                      // required, finite
  double num(const std::string& name, double fallback) const;
  // A number as written, for values that a later check judges: an overflow
  // such as 1e309 is read as the infinity it is, "inf" and "nan" as theirs.
  double num_as_written(const std::string& name) const;  // required
  double num_as_written(const std::string& name, double fallback) const;
  long integer(const std::string& name) const;                    // required
  long integer(const std::string& name, long fallback) const;
  int id(const std::string& name) const;                          // required record id
  bool yes_no(const std::string& name, bool fallback) const;      // "yes" or "no"

private:
  std::map<std::string, std::string> values_;
};

// Strict number parsing: the whole text must be a finite decimal number.
double parse_number(const std::string& text, const std::string& what);
// A number as written: the whole text must be one, but it may be an
// infinity or NaN, or overflow to an infinity.
double parse_number_as_written(const std::string& text, const std::string& what);
long parse_integer(const std::string& text, const std::string& what);
// A record id: a whole number in the station's id range 1 to INT_MAX (the
// records keep int ids); anything else is a usage error naming the value.
int parse_id(const std::string& text, const std::string& what);

// The usage text of a subcommand from its option list, the summary and
// each option's help translated (cli_text.h).
std::string usage_text(const std::string& command, const std::string& summary,
                       const std::vector<option_spec>& opts);

}  // namespace cli
