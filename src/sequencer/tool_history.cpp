#include "tool_history.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "due_queries.h"
#include "equipment_number.h"
#include "evaluation.h"
#include "i18n.h"
#include "judgement.h"
#include "queries.h"
#include "run_plan.h"
#include "run_procedure.h"
#include "run_queries.h"
#include "sql_error.h"
#include "wzk.h"

namespace {

bool regular_file_exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The certificate of run m among the files for which `exists` holds: the
// name carries the time the run was completed, its end time or, when the
// second turned over while it was stored, one second later.
template <class Exists>
std::string certificate_among(const measurement& m, const Exists& exists) {
  e_report_style style;
  if (!report_style_of_norm(m.norm, style) || style == QUICK_CHECK_REPORT) return "";
  std::tm tm{};
  if (!strptime(m.end_time.c_str(), "%Y-%m-%d %H:%M:%S", &tm)) return "";
  time_t t = timegm(&tm);
  for (int extra = 0; extra < 2; ++extra, ++t) {
    std::tm at{};
    gmtime_r(&t, &at);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H_%M_%S", &at);
    const std::string name = certificate_file_name(stamp, m.to, style);
    if (exists(name)) return name;
  }
  return "";
}

// The certificates (regular files named *.pdf) in the working directory,
// listed once for a whole due list instead of two stat calls for each tool.
std::unordered_set<std::string> certificates_here() {
  std::unordered_set<std::string> names;
  DIR* dir = opendir(".");
  if (!dir) return names;  // as when stat fails: no certificate is shown
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".pdf") != 0) continue;
    // A link or a file system that does not tell the type is asked like a single certificate.
    const bool regular = entry->d_type == DT_REG || ((entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) &&
                                                     regular_file_exists(name));
    if (regular) names.insert(name);
  }
  closedir(dir);
  return names;
}

bool newer(const history_run& a, const history_run& b) {
  if (a.end_time != b.end_time) return a.end_time > b.end_time;
  return a.run_id > b.run_id;
}

}  // namespace

marked_text shown_verdict(const char* message) {
  return split_display_marker(_(message), marked_text_kind::verdict);
}

std::vector<int> records_of_equipment_number(db_connection* db, const std::string& equipment_number) {
  std::vector<int> ids;
  for (const numbered_record& r : tool_record_numbers_starting_with(db, equipment_number))
    if (equipment_number_in_use(r.number, r.active) == equipment_number) ids.push_back(r.id);
  return ids;
}

std::string certificate_in_working_directory(const measurement& m) {
  return certificate_among(m, regular_file_exists);
}

std::vector<history_run> tool_history(db_connection* db, int tool_id) {
  test_object tool;
  tool.load_with_id(db, tool_id);
  std::vector<history_run> runs;
  for_each_stored_run_of_tools(
      db, records_of_equipment_number(db, equipment_number_in_use(tool.equipment_number, tool.active)),
      [&](const measurement& m, const std::string& unreadable) {
        history_run h;
        h.run_id = m.id;
        h.procedure = m.norm;
        h.start_time = m.start_time;
        h.end_time = m.end_time;
        h.operator_name = m.tp.name;
        h.temperature = m.temperature;
        h.humidity = m.humidity;
        if (!unreadable.empty()) {
          h.verdict = unreadable;
        } else try {
          h.verdict = shown_verdict(run_verdict_message(m)).text;
          h.judged = verdict_of_run(m);
          h.judgement = history_run::state::judged;
          h.certificate = certificate_in_working_directory(m);
        } catch (const incomplete_run&) {
          h.judgement = history_run::state::incomplete;
          h.verdict = run_plan_shortfall(m);
        } catch (const std::exception& e) {
          h.verdict = e.what();
        }
        runs.push_back(std::move(h));
      });
  std::sort(runs.begin(), runs.end(), newer);
  return runs;
}

namespace {

// What a run gives the due list.
struct judged_run {
  bool incomplete = false;  // no calibration: the run before it counts
  std::string unreadable;   // why it could not be read or judged
  report_result result;
  std::optional<calendar_date> date;  // of its end, else of its start
  std::string certificate;
};

judged_run judge(const measurement& m, const std::string& unreadable,
                 const std::unordered_set<std::string>& certificates) {
  judged_run j;
  j.unreadable = unreadable;
  if (!unreadable.empty()) return j;
  try {
    j.result = evaluate_ISO6789(m);
  } catch (const incomplete_run&) {
    j.incomplete = true;
    return j;
  } catch (const std::exception& e) {
    j.unreadable = e.what();
    return j;
  }
  calendar_date date;
  if (parse_calendar_date(m.end_time, date) || parse_calendar_date(m.start_time, date)) j.date = date;
  if (!certificates.empty())
    j.certificate = certificate_among(m, [&](const std::string& name) { return certificates.count(name) != 0; });
  return j;
}

// Fills the row from its last calibration, the judged run m.
void take_calibration(const measurement& m, const judged_run& j, const due_list_request& request, due_tool& row) {
  row.run_id = m.id;
  if (!j.unreadable.empty()) {
    row.unreadable = true;
    row.verdict = "unreadable: " + j.unreadable;
    row.verdict_code = unreadable_run_code;
    return;
  }
  row.verdict = shown_verdict(ISO6789_verdict(j.result)).text;
  row.verdict_code = verdict_code(ISO6789_verdict_of(j.result.values_below_max_deviation, j.result.timing_violation));
  row.out_of_tolerance = !j.result.values_below_max_deviation;
  row.certificate = j.certificate;
  if (!j.date) {
    row.unreadable = true;
    row.verdict += " (no date: end time '" + m.end_time + "')";
    row.verdict_code = unreadable_run_code;
    return;
  }
  row.run_date = to_string(*j.date);
  row.due = add_months(*j.date, request.interval_months);
  row.days_left = days_between(request.today, *row.due);
}

// Each row's candidates for its last calibration, the latest first, in one
// array: those of row i are runs[begin[i]] up to runs[begin[i + 1]].
struct candidate_runs {
  std::vector<int> runs;
  std::vector<std::size_t> begin{0};

  void end_row() { begin.push_back(runs.size()); }
};

// Each row's last calibration: the latest of its candidates that is
// complete; a run that cannot be read or judged is reported in the row.
// The runs are read in batches, each row's next candidate in one batch, so
// that most rows are done in the first. A run is judged as it is read and
// given to the rows waiting for it at once, so no batch is held in memory.
void take_last_calibrations(db_connection* db, std::vector<due_tool>& rows, const candidate_runs& candidates,
                            const due_list_request& request, const std::unordered_set<std::string>& certificates) {
  std::vector<std::size_t> next(candidates.begin.begin(), candidates.begin.end() - 1);
  // Most runs are of the active tool record itself, read for its row already.
  std::vector<const test_object*> known_tools;
  for (const due_tool& row : rows)
    if (!row.unreadable) known_tools.push_back(&row.tool);
  for (;;) {
    std::vector<std::pair<int, std::size_t>> waiting;  // (run, row), by run
    for (std::size_t i = 0; i < rows.size(); ++i)
      if (next[i] < candidates.begin[i + 1]) waiting.emplace_back(candidates.runs[next[i]], i);
    if (waiting.empty()) return;
    std::sort(waiting.begin(), waiting.end());
    std::vector<int> batch;
    batch.reserve(waiting.size());
    for (const auto& w : waiting)
      if (batch.empty() || batch.back() != w.first) batch.push_back(w.first);
    for_each_stored_run_with_ids(
        db, batch,
        [&](const measurement& m, const std::string& unreadable) {
          const judged_run j = judge(m, unreadable, certificates);
          if (j.incomplete) return;
          auto w = std::lower_bound(waiting.begin(), waiting.end(), std::make_pair(m.id, std::size_t{0}));
          for (; w != waiting.end() && w->first == m.id; ++w) {
            take_calibration(m, j, request, rows[w->second]);
            next[w->second] = candidates.begin[w->second + 1];
          }
        },
        known_tools);
    // A run gone meanwhile, or no calibration: the row's run before it counts.
    for (const auto& w : waiting)
      if (next[w.second] < candidates.begin[w.second + 1]) ++next[w.second];
  }
}

bool comes_before(const due_tool& a, const due_tool& b) {
  if (a.first() != b.first()) return a.first();
  if (a.due.has_value() != b.due.has_value()) return !a.due.has_value();
  if (a.due && b.due && !(*a.due == *b.due)) return *a.due < *b.due;
  return a.tool.id < b.tool.id;
}

// Sorts the rows in the list's order. The order is found on indices and
// then each row is moved about once, in place: sorting the rows themselves
// would move every row many times, through a buffer of half their size.
void sort_rows(std::vector<due_tool>& rows) {
  std::vector<std::size_t> order(rows.size());  // order[p]: the row that belongs at p
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return comes_before(rows[a], rows[b]); });
  std::vector<bool> placed(rows.size(), false);
  for (std::size_t start = 0; start < rows.size(); ++start) {
    if (placed[start] || order[start] == start) continue;
    // Follow the cycle through start: each position takes the row it names.
    due_tool first = std::move(rows[start]);
    std::size_t at = start;
    while (order[at] != start) {
      rows[at] = std::move(rows[order[at]]);
      placed[at] = true;
      at = order[at];
    }
    rows[at] = std::move(first);
    placed[at] = true;
  }
}

// The tool records of each equipment number in use with their latest ISO
// 6789 run, from the one pass over the runs: looking them up tool by tool
// would scan the runs once a tool. Held as arrays sorted by number: a hash
// table a record would take several times the memory, and fresh memory is
// what a listing of thousands of tools spends most of its time on.
class latest_runs_by_number {
public:
  latest_runs_by_number(db_connection* db, std::vector<latest_run> latest_of_record)
      : stored_(tool_record_numbers(db)), latest_of_record_(std::move(latest_of_record)) {
    std::sort(latest_of_record_.begin(), latest_of_record_.end(),
              [](const latest_run& a, const latest_run& b) { return a.tool_record_id < b.tool_record_id; });
    by_number_.reserve(stored_.size());
    auto latest = latest_of_record_.cbegin();
    for (const numbered_record& r : stored_) {  // by id
      while (latest != latest_of_record_.cend() && latest->tool_record_id < r.id) ++latest;
      const bool has_run = latest != latest_of_record_.cend() && latest->tool_record_id == r.id;
      by_number_.push_back(
          {equipment_number_in_use(std::string_view(r.number), r.active), r.id, has_run ? &latest->key : nullptr});
    }
    std::sort(by_number_.begin(), by_number_.end(), [](const numbered& a, const numbered& b) {
      return a.number != b.number ? a.number < b.number : a.record_id < b.record_id;
    });
  }
  latest_runs_by_number(const latest_runs_by_number&) = delete;
  latest_runs_by_number& operator=(const latest_runs_by_number&) = delete;

  std::size_t record_count() const { return stored_.size(); }

  // The latest ISO 6789 run among the records of `number`; nullptr when none has one.
  const run_order_key* latest_of(std::string_view number) const {
    const run_order_key* latest = nullptr;
    for (auto [at, end] = records_numbered(number); at != end; ++at)
      if (at->latest && (!latest || later(*at->latest, *latest))) latest = at->latest;
    return latest;
  }

  // The records that carried `number`, ascending by id.
  std::vector<int> records_of(std::string_view number) const {
    std::vector<int> ids;
    for (auto [at, end] = records_numbered(number); at != end; ++at) ids.push_back(at->record_id);
    return ids;
  }

private:
  struct numbered {
    std::string_view number;      // in use: a part of the stored number
    int record_id;
    const run_order_key* latest;  // nullptr: no ISO 6789 run
  };
  std::vector<numbered_record> stored_;       // by id; holds the texts the views show
  std::vector<latest_run> latest_of_record_;  // by record id
  std::vector<numbered> by_number_;           // by number, then id

  std::pair<std::vector<numbered>::const_iterator, std::vector<numbered>::const_iterator> records_numbered(
      std::string_view number) const {
    const auto at = std::lower_bound(by_number_.begin(), by_number_.end(), number,
                                     [](const numbered& r, std::string_view n) { return r.number < n; });
    auto end = at;
    while (end != by_number_.end() && end->number == number) ++end;
    return {at, end};
  }
};

std::string_view number_in_use(const due_tool& row) {
  return equipment_number_in_use(std::string_view(row.tool.equipment_number), row.tool.active);
}

due_list due_list_now(db_connection* db, const due_list_request& request) {
  due_run_scan scan = scan_runs_for_due_list(db);
  const latest_runs_by_number latest(db, std::move(scan.latest_ISO6789_run_of_record));
  std::vector<due_tool> rows;
  rows.reserve(latest.record_count());  // the active tools are some of the records
  // Most tools' latest run is their last calibration; the rest (a run that
  // is no calibration, or gone meanwhile) go through all their runs.
  candidate_runs latest_runs;
  for_each_active_test_object(db, [&](loaded_record<test_object>& loaded) {
    due_tool& row = rows.emplace_back();
    row.tool = std::move(loaded.record);
    if (!loaded.unreadable.empty()) {
      row.unreadable = true;
      row.verdict = "unreadable tool: " + loaded.unreadable;
      row.verdict_code = unreadable_run_code;
    } else if (const run_order_key* run = latest.latest_of(number_in_use(row))) {
      latest_runs.runs.push_back(static_cast<int>(run->run_id));
    }
    latest_runs.end_row();
  });
  const std::unordered_set<std::string> certificates = certificates_here();
  take_last_calibrations(db, rows, latest_runs, request, certificates);
  candidate_runs all_runs;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const bool unsettled = latest_runs.begin[i + 1] > latest_runs.begin[i] && rows[i].run_id == 0;
    if (unsettled)
      for (int run : ISO6789_runs_of_records_newest_first(db, latest.records_of(number_in_use(rows[i]))))
        all_runs.runs.push_back(run);
    all_runs.end_row();
  }
  take_last_calibrations(db, rows, all_runs, request, certificates);
  if (request.within_days)
    rows.erase(std::remove_if(rows.begin(), rows.end(),
                              [&](const due_tool& r) { return !r.first() && r.due && r.days_left > *request.within_days; }),
               rows.end());
  sort_rows(rows);
  due_list list;
  list.tools = std::move(rows);
  list.torque_tester_id = scan.torque_tester_of_latest_run ? scan.torque_tester_of_latest_run : latest_torque_tester_id(db);
  return list;
}

}  // namespace

due_list list_due_tools(db_connection* db, const due_list_request& request) {
  due_list list;
  // One read transaction: one consistent state of the database, and no
  // lock taken and released for each of the thousands of reads.
  in_one_transaction(db, [&] { list = due_list_now(db, request); }, "reading the due list");
  return list;
}

std::vector<due_tool> due_tools(db_connection* db, const due_list_request& request) {
  return list_due_tools(db, request).tools;
}

report_result write_certificate_again(db_connection* db, const measurement& run, const std::string& file,
                                      existing_certificate existing, const std::string& laboratory) {
  e_report_style style;
  if (!report_style_of_norm(run.norm, style) || style == QUICK_CHECK_REPORT)
    throw std::runtime_error("run " + std::to_string(run.id) + " is a \"" + run.norm +
                             "\" run; only ISO 6789 runs have a certificate");
  // Said before anything is written: a run that lacks values has no certificate.
  require_complete_run(run);
  const bool with_repeats = style == ISO6789_LIKE_REPORT_WITH_REPEATS;
  const existing_file policy = existing == existing_certificate::keep     ? existing_file::number
                               : existing == existing_certificate::refuse ? existing_file::refuse
                                                                          : existing_file::replace;
  const report_result r = create_ISO6789_report(db, run.id, file, with_repeats, policy, laboratory);
  if (!r.write_error.empty()) throw std::runtime_error(r.write_error);
  return r;
}

std::string certificate_file_name_for_history(const measurement& run) {
  e_report_style style = ISO6789_REPORT;
  report_style_of_norm(run.norm, style);
  return certificate_file_name_of(run, style);
}

certificate_reprint write_certificate_and_dcc_again(db_connection* db, const measurement& run,
                                                    const dcc_parties& configured) {
  certificate_reprint done;
  done.pdf = write_certificate_again(db, run, certificate_file_name_for_history(run), existing_certificate::keep,
                                     configured.laboratory.name)
                 .file_name;
  dcc_parties parties;
  try {
    parties = checked_dcc_parties(configured);
  } catch (const dcc_refused& e) {
    done.dcc_note = e.what();
    return done;
  }
  try {
    done.dcc = write_ISO6789_dcc(run, parties, dcc_file_name_beside(done.pdf), existing_file::number);
  } catch (const std::exception& e) {
    done.dcc_error = e.what();
  }
  return done;
}
