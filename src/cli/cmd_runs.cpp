// wzk_cli runs [--db FILE] [--tool ID] [--format tsv|csv]: the stored
// calibration runs with their verdicts, one per line, tab-separated or CSV.
// The verdict is given twice: in the station's language for a person, and
// as a fixed code for a script.
#include <cstdio>
#include <iostream>

#include "cli_text.h"
#include "command.h"
#include "display_marker.h"
#include "i18n.h"
#include "judgement.h"
#include "record_listing.h"
#include "run_plan.h"
#include "run_queries.h"
#include "tool_history.h"

namespace cli {
namespace {

const char* const summary = CN_("list stored runs with procedure, tool, operator, start, end and verdict");

const std::vector<option_spec> options = {
    listing::db_option,
    {"tool", true, CN_("only the runs of this tool id")},
    listing::format_option,
};

// The verdict of a run whose values complete its plan, translated, without
// its display marker; an incomplete run throws incomplete_run instead.
std::string verdict_of(const measurement& m) { return shown_verdict(run_verdict_message(m)).text; }

int run_runs(const std::vector<std::string>& argv) {
  args a(argv, options);
  if (listing::help_or_reject(a, "runs", summary, options)) return EXIT_OK;
  const int tool = a.has("tool") ? a.id("tool") : 0;
  listing::row_writer print(listing::csv_format_chosen(a));
  divert_diagnostics();
  station_database db = listing::open_db(a);
  // Every row is read before the first is printed: a database that fails
  // part way gives an error, not a list that looks complete. A run that
  // cannot be read or judged is listed with the reason, and the listing
  // ends with status 2.
  std::vector<std::vector<std::string>> rows;
  bool all_judged = true;
  for_each_stored_run(db.get(), tool, [&](const measurement& m, const std::string& unreadable) {
    std::string verdict;
    const char* code = unreadable_run_code;
    if (!unreadable.empty()) {
      all_judged = false;
      verdict = "unreadable: " + unreadable;
    } else try {
      verdict = verdict_of(m);
      code = verdict_code(verdict_of_run(m));
    } catch (const incomplete_run&) {
      all_judged = false;
      verdict = std::string("incomplete: ") + run_plan_shortfall(m);
      code = incomplete_run_code;
    } catch (const std::exception& e) {
      all_judged = false;
      verdict = std::string("unreadable: ") + e.what();
      code = unreadable_run_code;
    }
    rows.push_back({listing::field(m.id), m.norm, listing::field(m.to.id), listing::field(m.tp.id), m.start_time,
                    m.end_time, verdict, code});
  });
  print({"id", "procedure", "tool", "operator", "start", "end", "verdict", "verdict_code"});
  for (const auto& row : rows) print(row);
  if (!all_judged) {
    std::fflush(stdout);
    std::cerr << "wzk_cli runs: " << C_("not every run could be judged (see its verdict)") << "\n";
    return EXIT_USAGE;
  }
  return EXIT_OK;
}

command_registration reg("runs", summary, run_runs);

}  // namespace
}  // namespace cli
