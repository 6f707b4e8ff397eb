// wzk_cli copy-database --from DATABASE --to DATABASE: moves a station's
// history to another database (an SQLite file to a PostgreSQL server),
// every record and run with its id.
#include "cli_text.h"
#include "command.h"
#include "copy_database.h"
#include "database_file.h"
#include "output.h"
#include "station_options.h"

namespace cli {
namespace {

// Checks the two settings, opens the source read-only and then the target, and leaves the transfer
// to copy_database. What that returns is printed as one line per table, its name and row count
// separated by a tab. Wrong usage leaves run_copy as a usage_error before either database is
// opened.
const char* SUMMARY = CN_("copy every record and run with its id into an empty database (a file or a server)");

int run_copy(const std::vector<std::string>& argv) {
  const std::vector<option_spec> opts = {{"from", true, CN_("database to copy from (a file or postgresql://...)")},
                                         {"to", true, CN_("empty database to copy to (a file or postgresql://...)")}};
  args a(argv, opts);
  if (a.help_requested) {
    out() << translated_text("usage: wzk_cli %s", {"copy-database --from DATABASE --to DATABASE"}) << "\n" << usage_text("copy-database", SUMMARY, opts);
    return EXIT_OK;
  }
  if (!a.positionals.empty()) throw usage_error("copy-database takes no file names, only --from and --to");
  if (!a.has("from") || !a.has("to")) throw usage_error("give the database to copy --from and the one to copy --to");
  const std::string from_setting = a.str("from"), to_setting = a.str("to");
  // Compares the two settings as text, as they were given.
  if (from_setting == to_setting) throw usage_error("--from and --to name the same database");
  require_existing_database(from_setting);
  divert_diagnostics();
  // The source comes first: if opening it throws, the target has not been opened yet.
  station_database from(open_station_database_read_only(from_setting));
  station_database to(open_station_database(to_setting));
  // The lines are printed from the finished result, so a copy that throws lists no table.
  for (const copied_table& t : copy_database(from.get(), to.get())) out() << t.table << "\t" << t.rows << "\n";
  flush_out("copied " + from->name() + " to " + to->name());
  return EXIT_OK;
}

command_registration reg("copy-database", SUMMARY, run_copy);

}  // namespace
}  // namespace cli
