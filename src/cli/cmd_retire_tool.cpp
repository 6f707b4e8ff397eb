// wzk_cli retire-tool ID: withdraws a tool record (it stays in the database,
// marked inactive and renamed) and prints the nearest active tool's id.
#include "cli_text.h"
#include "command.h"
#include "database_file.h"
#include "record_check.h"
#include "record_store.h"
#include "station_options.h"

namespace cli {
namespace {

const char* SUMMARY = CN_("retire a tool record; prints the id of the adjacent active tool (0: none)");

int run_retire_tool(const std::vector<std::string>& argv) {
  const std::vector<option_spec> opts = {{"db", true, CN_("database file (default kalvimo.db)")}};
  args a(argv, opts);
  if (a.help_requested) {
    out() << translated_text("usage: wzk_cli %s", {"retire-tool [--db FILE] ID"}) << "\n" << usage_text("retire-tool", SUMMARY, opts);
    return EXIT_OK;
  }
  if (a.positionals.size() != 1) throw usage_error(C_("give the id of one tool"));
  const int id = parse_id(a.positionals[0], "the tool id");
  divert_diagnostics();
  // Retiring changes rows of a station that exists; it never creates one.
  const station_database db(open_existing_station_database(a.str("db", "kalvimo.db")));
  int adjacent = 0;
  try {
    adjacent = retire_tool(db.get(), id);
  } catch (const record_refused&) {
    // Decided in the retiring transaction: not active at that moment.
    throw std::runtime_error(translated_text("tool %s is already retired; nothing was changed", {std::to_string(id)}));
  }
  out() << adjacent << "\n";
  flush_out("tool " + std::to_string(id) + " was retired (adjacent active tool " + std::to_string(adjacent) + ")");
  return EXIT_OK;
}

command_registration reg("retire-tool", SUMMARY, run_retire_tool);

}  // namespace
}  // namespace cli
