// wzk_cli add-operator: stores a new operator record through the controller.
#include "command.h"
#include "station_options.h"

namespace cli {
namespace {

const char* SUMMARY = "store a new operator record; prints its id";

int run_add_operator(const std::vector<std::string>& argv) {
  const std::vector<option_spec> opts = {
      {"db", true, "database file (default kalvimo.db)"},
      {"name", true, "operator's name"},
      {"supervisor", true, "responsible supervisor"},
      {"uncertainty", true, "expanded uncertainty (k=2) the operator contributes, as a fraction"},
  };
  args a(argv, opts);
  if (a.help_requested) {
    out() << usage_text("add-operator", SUMMARY, opts);
    return EXIT_OK;
  }
  if (!a.positionals.empty()) throw usage_error("unexpected argument '" + a.positionals[0] + "'");
  const std::string name = a.str("name");
  if (name.empty()) throw usage_error("--name must not be empty");
  const double uncertainty = a.num("uncertainty");
  if (uncertainty < 0 || uncertainty >= 1) throw usage_error("--uncertainty must be a fraction from 0 to below 1");
  divert_diagnostics();
  wzk station(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, a.str("db", "kalvimo.db"), 0.6, 0.1, nullptr);
  const int id = station.new_test_person(name, a.str("supervisor", ""), uncertainty);
  out() << id << "\n";
  flush_out("operator " + std::to_string(id) + " was stored");
  return EXIT_OK;
}

command_registration reg("add-operator", SUMMARY, run_add_operator);

}  // namespace
}  // namespace cli
