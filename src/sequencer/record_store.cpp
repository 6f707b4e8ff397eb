#include "record_store.h"

#include <functional>

#include "equipment_number.h"
#include "i18n.h"
#include "queries.h"
#include "record_check.h"
#include "run_queries.h"
#include "recovery_judgement.h"
#include "write_transaction.h"

namespace {

std::string tool_named(int id) { return "tool " + std::to_string(id); }

std::string duplicate_number_refusal() { return _("Die Prüfmittelnummer muss eindeutig sein."); }

void refuse_if_duplicate(db_connection* db, const test_object& candidate, int replaced_id) {
  if (active_test_object_with_equipment_number(db, candidate.equipment_number, replaced_id) != 0)
    throw record_refused(duplicate_number_refusal());
}

void refuse_unless_checked(const std::string& refusal) {
  if (!refusal.empty()) throw record_refused(refusal);
}

// Retires the tool as the database holds it now, which must still be
// active: a record edited or retired elsewhere is never retired again.
void retire_within(db_connection* db, int id) {
  test_object now;
  now.load_with_id(db, id);
  if (!now.active) throw record_changed_elsewhere(changed_elsewhere_refusal());
  mark_tool_retired(db, id, retired_equipment_number(now.equipment_number, get_localtime()));
}

// Runs `decide` and inserts the candidate in one write transaction; its id.
// Each run of the transaction inserts afresh, and a candidate that was not
// stored keeps no key of an insert that was rolled back.
template <class Record>
int store_candidate(db_connection* db, const std::string& doing, Record& candidate,
                    const std::function<void()>& decide) {
  try {
    in_write_transaction(db, doing, [&] {
      decide();
      candidate.id = -1;
      candidate.save(db);
    });
  } catch (...) {
    candidate.id = -1;
    throw;
  }
  return candidate.id;
}

}  // namespace

std::string changed_elsewhere_refusal() {
  return _("Das Werkzeug wurde inzwischen an anderer Stelle geändert oder gelöscht; bitte neu wählen");
}

std::string tool_refusal_on(db_connection* db, const test_object& candidate, int replaced_id) {
  const std::string refused = test_object_refusal(candidate);
  if (!refused.empty()) return refused;
  if (active_test_object_with_equipment_number(db, candidate.equipment_number, replaced_id) != 0)
    return duplicate_number_refusal();
  return "";
}

int store_new_tool(db_connection* db, test_object& candidate) {
  refuse_unless_checked(test_object_refusal(candidate));
  return store_candidate(db, "storing the new tool " + candidate.equipment_number, candidate,
                         [&] { refuse_if_duplicate(db, candidate, 0); });
}

int store_replacing_tool(db_connection* db, int old_id, test_object& candidate) {
  refuse_unless_checked(test_object_refusal(candidate));
  return store_candidate(db, "storing the edit of " + tool_named(old_id), candidate, [&] {
    // An edit of a record retired or edited elsewhere would bring it back;
    // the old record retired, its own number is no duplicate.
    retire_within(db, old_id);
    refuse_if_duplicate(db, candidate, old_id);
  });
}

int store_new_operator(db_connection* db, test_person& candidate) {
  refuse_unless_checked(test_person_refusal(candidate));
  return store_candidate(db, "storing the new operator " + candidate.name, candidate, [] {});
}

int store_new_torque_tester(db_connection* db, torque_tester& candidate) {
  refuse_unless_checked(torque_tester_refusal(candidate));
  return store_candidate(db, "storing the new torque tester " + candidate.serial_number, candidate, [] {});
}

int retire_tool(db_connection* db, int id) {
  in_write_transaction(db, "retiring " + tool_named(id), [&] { retire_within(db, id); });
  return search_active_adjacent_test_object(db, id);
}

int store_recovered_run(db_connection* db, measurement& run, const std::string& source,
                        const recovery_lines& lines) {
  in_write_transaction(db, "storing the run of " + source, [&] {
    // Looked for inside the transaction: two imports of one file at once
    // would both find nothing before either stored.
    if (const long long existing = find_stored_run(db, run))
      throw record_refused("the run of " + source + " is already stored as run " + std::to_string(existing));
    // The run refers to the operator, tool and torque tester rows it was
    // measured with, and is judged with them as they are now.
    test_person tp;
    test_object to;
    torque_tester tt;
    tp.load_with_id(db, run.tp.id);
    to.load_with_id(db, run.to.id);
    tt.load_with_id(db, run.tt.id);
    const std::string refused = recovered_run_refusal(run, lines, source, tp, to, tt);
    if (!refused.empty()) throw record_refused(refused + "; nothing was stored");
    run.id = -1;
    run.save_in_open_transaction(db);
  });
  return run.id;
}
