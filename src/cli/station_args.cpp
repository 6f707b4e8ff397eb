/*
 * Edits the argument list in place before a subcommand parses it. main takes the station option
 * out first. If it then has to move into another directory, it has the remaining file arguments
 * anchored to the one the user started in.
 */
#include "cli_text.h"
#include "station_args.h"

#include <set>

#include "args.h"

namespace cli {
namespace {

const std::set<std::string> file_options = {"db", "from", "to", "sim", "out", "dcc", "png", "expect"};

std::string anchored(const std::string& value, const std::string& base) {
  if (value.empty() || value[0] == '/' || value.find("://") != std::string::npos || value.rfind("service=", 0) == 0)
    return value;
  return base + "/" + value;
}

}  // namespace

std::string take_station_option(std::vector<std::string>& args) {
  std::string station;
  // i advances only past arguments that stay: after an erase the next one already sits at i. Of
  // several --station options the last one counts.
  for (std::size_t i = 0; i < args.size();) {
    if (args[i] == "--station") {
      if (i + 1 >= args.size() || args[i + 1].empty()) throw usage_error(C_("option --station needs a directory"));
      station = args[i + 1];
      args.erase(args.begin() + i, args.begin() + i + 2);
    } else if (args[i].rfind("--station=", 0) == 0) {
      station = args[i].substr(10);
      if (station.empty()) throw usage_error(C_("option --station needs a directory"));
      args.erase(args.begin() + i);
    } else {
      ++i;
    }
  }
  return station;
}

void anchor_file_arguments(const std::string& command, std::vector<std::string>& args, const std::string& base) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.rfind("--", 0) != 0) {
      if (command == "import-recovery") args[i] = anchored(a, base);
      continue;
    }
    // With base /data, "--db=a.db" becomes "--db=/data/a.db"; for "--db a.db" the following word
    // is rewritten and then skipped.
    const std::size_t eq = a.find('=');
    const std::string name = a.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
    if (!file_options.count(name)) continue;
    if (eq != std::string::npos)
      args[i] = a.substr(0, eq + 1) + anchored(a.substr(eq + 1), base);
    else if (i + 1 < args.size())
      args[i + 1] = anchored(args[i + 1], base), ++i;
  }
}

}  // namespace cli
