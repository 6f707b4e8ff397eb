// wzk_cli operators [--db FILE] [--name PATTERN] [--supervisor PATTERN]:
// lists operator records, one per line, tab-separated.
#include <algorithm>

#include "cli_text.h"
#include "command.h"
#include "queries.h"
#include "record_listing.h"

namespace cli {
namespace {

// Searches the operator records by name, by supervisor or by both, and prints a header and one row
// per match. The two searches are separate queries; their results are combined in memory in found,
// which the output loop then reads.
const char* const summary = CN_("list operators (patterns with * and ?), tab-separated");

const std::vector<option_spec> options = {
    listing::db_option,
    {"name", true, CN_("operators whose name matches (default *)")},
    {"supervisor", true, CN_("operators whose supervisor matches; with --name, both must match")},
};

int run_operators(const std::vector<std::string>& argv) {
  args a(argv, options);
  if (listing::help_or_reject(a, "operators", summary, options)) return EXIT_OK;
  divert_diagnostics();
  station_database db = listing::open_db(a);

  std::vector<test_person> found;
  // Skipped only when --supervisor stands alone; with neither option the pattern * applies.
  if (a.has("name") || !a.has("supervisor"))
    search_test_persons(db.get(), NAME, subst_wildcards(a.str("name", "*")), found);
  if (a.has("supervisor")) {
    std::vector<test_person> by_supervisor;
    search_test_persons(db.get(), SUPERVISOR, subst_wildcards(a.str("supervisor")), by_supervisor);
    if (a.has("name")) {
      // Both patterns: keep the name matches that the supervisor search found too.
      found.erase(std::remove_if(found.begin(), found.end(),
                                 [&](const test_person& p) {
                                   // Matched by id, as names may repeat. Name matches 1, 2, 3 and
                                   // supervisor matches 2, 3, 5 leave 2, 3, in the order of the
                                   // name search; no supervisor match empties the list.
                                   return std::none_of(by_supervisor.begin(), by_supervisor.end(),
                                                       [&](const test_person& q) { return q.id == p.id; });
                                 }),
                  found.end());
    } else {
      found = std::move(by_supervisor);
    }
  }

  // Printed after the searches, so one that throws leaves no header; without matches the header
  // stands alone and the status is still EXIT_OK.
  listing::print_row({"id", "name", "supervisor", "uncertainty"});
  for (const test_person& p : found)
    listing::print_row({listing::field(p.id), listing::field(p.name), listing::field(p.supervisor),
                        listing::field(p.uncertainty)});
  return EXIT_OK;
}

const command_registration registration("operators", summary, run_operators);

}  // namespace
}  // namespace cli
