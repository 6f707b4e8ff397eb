// wzk_cli: the headless front end of the calibration station.
#include <algorithm>
#include <clocale>
#include <iostream>
#include <libintl.h>
#include <unistd.h>

#include "args.h"
#include "catalogue.h"
#include "cli_text.h"
#include "command.h"
#include "db_connection.h"
#include "gui_config.h"
#include "i18n.h"
#include "output.h"
#include "station_args.h"
#include "station_dir.h"
#include "wzk_build_info.h"

namespace cli {
std::map<std::string, command_info>& command_table() {
  static std::map<std::string, command_info> table;
  return table;
}
}  // namespace cli

static void print_overview(std::ostream& os) {
  os << C_("usage: wzk_cli [--station DIR] COMMAND [options]   (wzk_cli COMMAND --help for its options)") << "\n"
     << "       wzk_cli --version\n\n"
     << C_("commands:") << "\n";
  for (const auto& [name, info] : cli::command_table()) {
    std::string left = "  " + name;
    if (left.size() < 20) left.resize(20, ' ');
    os << left << C_(info.summary.c_str()) << "\n";
  }
}

// The texts speak the language of the station's catalogues from the first
// line on, --help included, before the station is prepared (which may
// create it): where they are is all that is looked at here.
static void bind_texts_of(const std::string& named_station) {
  std::string path;
  try {
    path = choose_station_dir(named_station).path;
  } catch (const std::exception&) {
    // No station to be found: the installed catalogues.
  }
  cli::bind_cli_catalogues(path);
}

// The station's settings every command works with (the limit a database
// server's answer is waited for); calibrate reads the file again and says
// what is wrong in it.
static void apply_station_config() {
  gui_config cfg;
  std::vector<std::string> warnings;
  read_station_config("wzk_gui.conf", cfg, warnings);
}

// Chooses the station directory, binds the catalogues (the station's own
// first), makes sure the station is usable and moves into it; file
// arguments keep naming what they named in the directory the user is in.
static void enter_station(const std::string& named, const std::string& command, std::vector<std::string>& rest) {
  const station_dir station = choose_station_dir(named);
  bind_catalogues(station.path);
  cli::bind_cli_catalogues(station.path);
  prepare_station_dir(station);
  if (station.working_dir) {
    apply_station_config();
    return;
  }
  char here[4096];
  if (::getcwd(here, sizeof here)) cli::anchor_file_arguments(command, rest, here);
  enter_station_dir(station);
  apply_station_config();
}

// A password given with a database option stands in the process list,
// where every user of the machine can read it: said once, with the ways
// that keep it out of there.
static void warn_of_passwords_on_the_command_line(const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string value;
    for (const char* option : {"--db", "--from", "--to"}) {
      const std::string with_value = std::string(option) + "=";
      if (args[i] == option && i + 1 < args.size()) value = args[i + 1];
      else if (args[i].rfind(with_value, 0) == 0) value = args[i].substr(with_value.size());
    }
    if (value.empty() || database_setting_secrets(value).empty()) continue;
    std::cerr << "wzk_cli: "
              << cli::translated_text("warning: the password in %s can be read by other users of this machine in the "
                                      "process list; keep it in ~/.pgpass or use a service= entry of "
                                      "~/.pg_service.conf instead",
                                      {masked_database_setting(value)})
              << "\n";
    return;
  }
}

int main(int argc, char** argv) {
  setlocale(LC_ALL, "");
  setlocale(LC_NUMERIC, "C");  // numbers in files and on the terminal always use a decimal point

  std::vector<std::string> words(argv + 1, argv + argc);
  std::string station;
  try {
    station = cli::take_station_option(words);
  } catch (const cli::usage_error& e) {
    bind_texts_of("");
    std::cerr << "wzk_cli: " << e.what() << "\n";
    return cli::EXIT_USAGE;
  }
  bind_texts_of(station);
  if (words.empty()) {
    print_overview(std::cerr);
    return cli::EXIT_USAGE;
  }
  std::string name = words[0];
  if (name == "--help" || name == "-h" || name == "help") {
    print_overview(std::cout);
    return cli::EXIT_OK;
  }
  if (name == "--version") {
    std::cout << "wzk_cli (wzk-station) " << WZK_VERSION << "\n";
    return cli::EXIT_OK;
  }
  auto it = cli::command_table().find(name);
  if (it == cli::command_table().end()) {
    std::cerr << "wzk_cli: " << cli::translated_text("unknown command '%s'", {name}) << "\n";
    print_overview(std::cerr);
    return cli::EXIT_USAGE;
  }
  std::vector<std::string> rest(words.begin() + 1, words.end());
  // A command's help needs no station.
  warn_of_passwords_on_the_command_line(rest);
  const bool help = std::find(rest.begin(), rest.end(), "--help") != rest.end() ||
                    std::find(rest.begin(), rest.end(), "-h") != rest.end();
  try {
    if (!help) enter_station(station, name, rest);
  } catch (const std::exception& e) {
    std::cerr << "wzk_cli: " << e.what() << "\n";
    return cli::EXIT_USAGE;
  }
  try {
    const int status = it->second.run(rest);
    // Results that never reached their reader are a failure, whatever the command did.
    const std::string problem = cli::standard_output_problem();
    if (problem.empty()) return status;
    std::cerr << "wzk_cli " << name << ": " << cli::translated_text("writing to standard output failed: %s", {problem})
              << "\n";
    return cli::EXIT_USAGE;
  } catch (const cli::usage_error& e) {
    std::cerr << "wzk_cli " << name << ": " << e.what() << "\n"
              << cli::translated_text("(see wzk_cli %s --help)", {name}) << "\n";
    return cli::EXIT_USAGE;
  } catch (const std::exception& e) {
    std::cerr << "wzk_cli " << name << ": " << e.what() << "\n";
    return cli::EXIT_USAGE;
  }
}
