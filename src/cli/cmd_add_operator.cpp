// wzk_cli add-operator: stores a new operator record through the controller,
// which checks it as the window's save does and refuses it in the same words.
#include "cli_text.h"
#include "command.h"
#include "station_options.h"

namespace cli {
namespace {

const char* SUMMARY = CN_("store a new operator record; prints its id");

int run_add_operator(const std::vector<std::string>& argv) {
  const std::vector<option_spec> opts = {
      {"db", true, CN_("database file (default kalvimo.db)")},
      {"name", true, CN_("operator's name")},
      {"supervisor", true, CN_("responsible supervisor")},
      {"uncertainty", true, CN_("expanded uncertainty (k=2) the operator contributes, a fraction above 0 and below 1")},
  };
  args a(argv, opts);
  if (a.help_requested) {
    out() << usage_text("add-operator", SUMMARY, opts);
    return EXIT_OK;
  }
  if (!a.positionals.empty()) throw usage_error(translated_text("unexpected argument '%s'", {a.positionals[0]}));
  // Only what cannot be read is refused here; the values are the record check's.
  const std::string name = a.str("name"), supervisor = a.str("supervisor");
  const double uncertainty = a.num_as_written("uncertainty");
  require_fraction("--uncertainty", uncertainty, CN_("0.002 for 0.2 %"));
  divert_diagnostics();
  wzk station(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, a.str("db", "kalvimo.db"), 0.6, 0.1, nullptr);
  const int id = station.new_test_person(name, supervisor, uncertainty);
  out() << id << "\n";
  flush_out("operator " + std::to_string(id) + " was stored");
  return EXIT_OK;
}

command_registration reg("add-operator", SUMMARY, run_add_operator);

}  // namespace
}  // namespace cli
