/*
 * Splits the words of a command line into named option texts and positionals, and converts a text
 * to a number, an id or a yes/no only when a caller asks for it. The constructor checks the names
 * against the option list and fills values_; the getters look a text up there and pass it to the
 * parse functions with "--name" as the label for the message. An unknown option therefore fails at
 * construction, a malformed number only when it is read. usage_text renders the same option list
 * as help.
 */
#include "args.h"

#include "number_text.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "cli_text.h"

namespace cli {

args::args(const std::vector<std::string>& argv, const std::vector<option_spec>& opts) {
  for (std::size_t i = 0; i < argv.size(); ++i) {
    const std::string& a = argv[i];
    // Parsing goes on after the request for help, so a bad option elsewhere in the line still
    // throws before the caller can test help_requested.
    if (a == "--help" || a == "-h") {
      help_requested = true;
      continue;
    }
    // A lone "--" and words with a single dash, such as "-5", count as positionals here.
    if (a.rfind("--", 0) != 0 || a.size() == 2) {
      positionals.push_back(a);
      continue;
    }
    std::string name = a.substr(2), value;
    bool inline_value = false;
    // Only the first '=' splits, so "--name=a=b" gives the value "a=b". inline_value tells
    // "--name=" with an empty value from "--name" with none.
    auto eq = name.find('=');
    if (eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      inline_value = true;
    }
    const option_spec* found = nullptr;
    for (const auto& s : opts)
      if (s.name == name) found = &s;
    if (!found) throw usage_error(translated_text("unknown option --%s", {name}));
    if (found->value_optional && !inline_value) {
      // A following word that starts with "--" is left for the next round as an option of its own,
      // and the value stays empty.
      if (i + 1 < argv.size() && argv[i + 1].rfind("--", 0) != 0) value = argv[++i];
    } else if (found->takes_value && !inline_value) {
      if (i + 1 >= argv.size()) throw usage_error(translated_text("option --%s needs a value", {name}));
      // The next word is taken whatever it looks like, so "-5" works as a value, and "--help" in
      // this place is a value too.
      value = argv[++i];
    } else if (!found->takes_value && inline_value) {
      throw usage_error(translated_text("option --%s takes no value", {name}));
    }
    if (values_.count(name)) throw usage_error(translated_text("option --%s given twice", {name}));
    // A flag is stored with an empty text, so has() finds it by its key and not by its value.
    values_[name] = value;
  }
}

std::string args::str(const std::string& name) const {
  auto it = values_.find(name);
  if (it == values_.end()) throw usage_error(translated_text("missing option --%s", {name}));
  return it->second;
}

std::string args::str(const std::string& name, const std::string& fallback) const {
  auto it = values_.find(name);
  return it == values_.end() ? fallback : it->second;
}

double args::num(const std::string& name) const { return parse_number(str(name), "--" + name); }
double args::num(const std::string& name, double fallback) const { return has(name) ? num(name) : fallback; }
double args::num_as_written(const std::string& name) const { return parse_number_as_written(str(name), "--" + name); }
double args::num_as_written(const std::string& name, double fallback) const {
  return has(name) ? num_as_written(name) : fallback;
}
long args::integer(const std::string& name) const { return parse_integer(str(name), "--" + name); }
long args::integer(const std::string& name, long fallback) const { return has(name) ? integer(name) : fallback; }
int args::id(const std::string& name) const { return parse_id(str(name), "--" + name); }

bool args::yes_no(const std::string& name, bool fallback) const {
  if (!has(name)) return fallback;
  std::string v = str(name);
  if (v == "yes") return true;
  if (v == "no") return false;
  throw usage_error(translated_text("--%s must be yes or no, not '%s'", {name, v}));
}

namespace {

// A decimal comma as the window takes it ("21,5"), with a decimal point read
// as in the "C" locale whatever locale the program runs under.
std::string with_decimal_point(std::string text) {
  // Only a single comma without a point is converted: "21,5" becomes "21.5", while "1,234.5" keeps
  // its comma and fails the parser's whole-text test. Without a comma both searches give npos,
  // hence the second check below.
  if (text.find('.') == std::string::npos && text.find(',') == text.rfind(',')) {
    const std::size_t comma = text.find(',');
    if (comma != std::string::npos) text[comma] = '.';
  }
  return text;
}

}  // namespace

double parse_number(const std::string& written, const std::string& what) {
  const std::string text = with_decimal_point(written);
  errno = 0;
  char* end = nullptr;
  double v = c_strtod(text.c_str(), &end);
  // An empty text needs its own test because end then equals its start. isfinite is needed beside
  // ERANGE because an infinity or NaN that is spelt out is no range error.
  if (text.empty() || end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(v))
    throw usage_error(translated_text("%s must be a number, not '%s'", {what, written}));
  return v;
}

double parse_number_as_written(const std::string& written, const std::string& what) {
  const std::string text = with_decimal_point(written);
  char* end = nullptr;
  const double v = c_strtod(text.c_str(), &end);
  // ERANGE and infinities are not tested here, so the caller has to judge the value.
  if (text.empty() || end != text.c_str() + text.size())
    throw usage_error(translated_text("%s must be a number, not '%s'", {what, written}));
  return v;
}

long parse_integer(const std::string& text, const std::string& what) {
  // strtol leaves errno alone on success, so an older ERANGE would otherwise refuse a good number.
  errno = 0;
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || end != text.c_str() + text.size() || errno == ERANGE)
    throw usage_error(translated_text("%s must be a whole number, not '%s'", {what, text}));
  return v;
}

int parse_id(const std::string& text, const std::string& what) {
  errno = 0;
  char* end = nullptr;
  // Read as long long so that a number above INT_MAX is still held exactly where long has 32 bits:
  // 2147483648 is read and then refused by the range test, which also keeps the cast to int
  // lossless.
  const long long v = std::strtoll(text.c_str(), &end, 10);
  const bool whole = !text.empty() && end == text.c_str() + text.size() && errno != ERANGE;
  if (!whole || v < 1 || v > INT_MAX)
    throw usage_error(
        translated_text("%s must be a record id from 1 to %s, not '%s'", {what, std::to_string(INT_MAX), text}));
  return static_cast<int>(v);
}

std::string usage_text(const std::string& command, const std::string& summary,
                       const std::vector<option_spec>& opts) {
  std::ostringstream os;
  os << translated_text("usage: wzk_cli %s [options]", {command}) << "\n"
     << C_(summary.c_str()) << "\n\n"
     << C_("options:") << "\n";
  for (const auto& s : opts) {
    std::string left = "  --" + s.name + (s.value_optional ? " [VALUE]" : s.takes_value ? " VALUE" : "");
    // Pads short names so the help texts line up; a longer one is not cut and only pushes its help
    // to the right.
    if (left.size() < 28) left.resize(28, ' ');
    os << left << " " << C_(s.help.c_str()) << "\n";
  }
  os << "  --help                       " << C_("this text") << "\n";
  return os.str();
}

}  // namespace cli
