// wzk_cli: the headless front end of the calibration station.
#include <clocale>
#include <iostream>
#include <libintl.h>

#include "args.h"
#include "command.h"
#include "i18n.h"
#include "output.h"

namespace cli {
std::map<std::string, command_info>& command_table() {
  static std::map<std::string, command_info> table;
  return table;
}
}  // namespace cli

static void print_overview(std::ostream& os) {
  os << "usage: wzk_cli COMMAND [options]   (wzk_cli COMMAND --help for its options)\n\ncommands:\n";
  for (const auto& [name, info] : cli::command_table()) {
    std::string left = "  " + name;
    if (left.size() < 20) left.resize(20, ' ');
    os << left << info.summary << "\n";
  }
}

int main(int argc, char** argv) {
  setlocale(LC_ALL, "");
  setlocale(LC_NUMERIC, "C");  // numbers in files and on the terminal always use a decimal point
  bind_working_directory_catalogues();

  if (argc < 2) {
    print_overview(std::cerr);
    return cli::EXIT_USAGE;
  }
  std::string name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") {
    print_overview(std::cout);
    return cli::EXIT_OK;
  }
  auto it = cli::command_table().find(name);
  if (it == cli::command_table().end()) {
    std::cerr << "wzk_cli: unknown command '" << name << "'\n";
    print_overview(std::cerr);
    return cli::EXIT_USAGE;
  }
  std::vector<std::string> rest(argv + 2, argv + argc);
  try {
    const int status = it->second.run(rest);
    // Results that never reached their reader are a failure, whatever the command did.
    const std::string problem = cli::standard_output_problem();
    if (problem.empty()) return status;
    std::cerr << "wzk_cli " << name << ": writing to standard output failed: " << problem << "\n";
    return cli::EXIT_USAGE;
  } catch (const cli::usage_error& e) {
    std::cerr << "wzk_cli " << name << ": " << e.what() << "\n(see wzk_cli " << name << " --help)\n";
    return cli::EXIT_USAGE;
  } catch (const std::exception& e) {
    std::cerr << "wzk_cli " << name << ": " << e.what() << "\n";
    return cli::EXIT_USAGE;
  }
}
