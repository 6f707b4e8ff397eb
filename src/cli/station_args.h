// The station directory on wzk_cli's command line: "--station DIR" (or
// "--station=DIR") anywhere among the arguments, and the file arguments
// kept pointing where the user meant them when the program moves into a
// station directory other than the working directory.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace cli {

// Removes --station and its value from args and returns the value (empty
// when not given). Throws usage_error for --station without a value.
std::string take_station_option(std::vector<std::string>& args);

// Makes the relative file arguments of a command absolute against base:
// the values of --db, --sim, --out, --dcc, --png and --expect, and the recovery
// file of import-recovery. Database settings that are no file name
// (postgresql://..., service=...) stay as they are.
void anchor_file_arguments(const std::string& command, std::vector<std::string>& args, const std::string& base);

}  // namespace cli
