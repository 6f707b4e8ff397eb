// Subcommands of wzk_cli. Each cmd_*.cpp registers itself with a static
// command_registration, so adding a subcommand touches no other file.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace cli {

// Exit statuses shared by all subcommands.
enum exit_status { EXIT_OK = 0, EXIT_OUT_OF_TOLERANCE = 1, EXIT_USAGE = 2, EXIT_INCOMPLETE = 3 };

using command_fn = std::function<int(const std::vector<std::string>& args)>;

struct command_info {
  std::string summary;
  command_fn run;
};

std::map<std::string, command_info>& command_table();

struct command_registration {
  command_registration(const std::string& name, const std::string& summary, command_fn fn) {
    command_table()[name] = command_info{summary, std::move(fn)};
  }
};

}  // namespace cli
