// wzk_cli retire-tool ID: withdraws a tool record (it stays in the database,
// marked inactive and renamed) and prints the nearest active tool's id.
#include "command.h"
#include "queries.h"
#include "station_options.h"

namespace cli {
namespace {

const char* SUMMARY = "retire a tool record; prints the id of the adjacent active tool (0: none)";

int run_retire_tool(const std::vector<std::string>& argv) {
  const std::vector<option_spec> opts = {{"db", true, "database file (default kalvimo.db)"}};
  args a(argv, opts);
  if (a.help_requested) {
    out() << "usage: wzk_cli retire-tool [--db FILE] ID\n" << usage_text("retire-tool", SUMMARY, opts);
    return EXIT_OK;
  }
  if (a.positionals.size() != 1) throw usage_error("give the id of one tool");
  const int id = parse_id(a.positionals[0], "the tool id");
  require_existing_database(a.str("db", "kalvimo.db"));
  divert_diagnostics();
  wzk station(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, a.str("db", "kalvimo.db"), 0.6, 0.1, nullptr);
  station.load_test_object(id);
  // Retiring twice would stack a second note onto the equipment number.
  if (!get_test_object_active(station.get_db(), id))
    throw std::runtime_error("tool " + std::to_string(id) + " is already retired");
  const int adjacent = station.delete_test_object(id);
  out() << adjacent << "\n";
  flush_out("tool " + std::to_string(id) + " was retired (adjacent active tool " + std::to_string(adjacent) + ")");
  return EXIT_OK;
}

command_registration reg("retire-tool", SUMMARY, run_retire_tool);

}  // namespace
}  // namespace cli
