#include "record_store.h"

#include "equipment_number.h"
#include "i18n.h"
#include "queries.h"
#include "record_check.h"
#include "run_queries.h"
#include "run_recovery.h"
#include "write_transaction.h"

namespace {

std::string tool_named(int id) { return "tool " + std::to_string(id); }

// The tool as the database holds it now, which must still be active.
void require_active_tool(db_connection* db, int id) {
  test_object now;
  now.load_with_id(db, id);
  if (!now.active) throw record_changed_elsewhere(changed_elsewhere_refusal());
}

void refuse_if_duplicate(db_connection* db, const test_object& candidate, int replaced_id) {
  if (active_test_object_with_equipment_number(db, candidate.equipment_number, replaced_id) != 0)
    throw record_refused(_("Die Prüfmittelnummer muss eindeutig sein."));
}

void refuse_unless_checked(const std::string& refusal) {
  if (!refusal.empty()) throw record_refused(refusal);
}

// Inserts the candidate as a new record; a run of the transaction that is
// repeated starts again without the key of the one rolled back.
template <class Record>
void insert_new(db_connection* db, Record& candidate) {
  candidate.id = -1;
  candidate.save(db);
}

void retire_within(db_connection* db, int id) {
  test_object now;
  now.load_with_id(db, id);
  if (!now.active || !mark_tool_retired(db, id, retired_equipment_number(now.equipment_number, get_localtime())))
    throw record_changed_elsewhere(changed_elsewhere_refusal());
}

}  // namespace

std::string changed_elsewhere_refusal() {
  return _("Das Werkzeug wurde inzwischen an anderer Stelle geändert oder gelöscht; bitte neu wählen");
}

std::string tool_refusal_on(db_connection* db, const test_object& candidate, int replaced_id) {
  const std::string refused = test_object_refusal(candidate);
  if (!refused.empty()) return refused;
  if (active_test_object_with_equipment_number(db, candidate.equipment_number, replaced_id) != 0)
    return _("Die Prüfmittelnummer muss eindeutig sein.");
  return "";
}

int store_new_tool(db_connection* db, test_object& candidate) {
  refuse_unless_checked(test_object_refusal(candidate));
  try {
    in_write_transaction(db, "storing the new tool " + candidate.equipment_number, [&] {
      refuse_if_duplicate(db, candidate, 0);
      insert_new(db, candidate);
    });
  } catch (...) {
    candidate.id = -1;
    throw;
  }
  return candidate.id;
}

int store_replacing_tool(db_connection* db, int old_id, test_object& candidate) {
  refuse_unless_checked(test_object_refusal(candidate));
  try {
    in_write_transaction(db, "storing the edit of " + tool_named(old_id), [&] {
      // An edit of a record retired or edited elsewhere would bring it back.
      require_active_tool(db, old_id);
      // The old record is retired in the same transaction, so its own number is no duplicate.
      refuse_if_duplicate(db, candidate, old_id);
      retire_within(db, old_id);
      insert_new(db, candidate);
    });
  } catch (...) {
    candidate.id = -1;
    throw;
  }
  return candidate.id;
}

int store_new_operator(db_connection* db, test_person& candidate) {
  refuse_unless_checked(test_person_refusal(candidate));
  try {
    in_write_transaction(db, "storing the new operator " + candidate.name, [&] { insert_new(db, candidate); });
  } catch (...) {
    candidate.id = -1;
    throw;
  }
  return candidate.id;
}

int retire_tool(db_connection* db, int id) {
  in_write_transaction(db, "retiring " + tool_named(id), [&] { retire_within(db, id); });
  return search_active_adjacent_test_object(db, id);
}

int store_recovered_run(db_connection* db, measurement& run, const std::string& source) {
  in_write_transaction(db, "storing the run of " + source, [&] {
    // Looked for inside the transaction: two imports of one file at once
    // would both find nothing before either stored.
    if (const long long existing = find_stored_run(db, run))
      throw record_refused("the run of " + source + " is already stored as run " + std::to_string(existing));
    // The run refers to the operator, tool and torque tester rows it was measured with.
    test_person tp;
    test_object to;
    torque_tester tt;
    tp.load_with_id(db, run.tp.id);
    to.load_with_id(db, run.to.id);
    tt.load_with_id(db, run.tt.id);
    const std::string mismatch = recovery_records_mismatch(run, tp, to, tt);
    if (!mismatch.empty())
      throw record_refused("the run of " + source + " was measured with other records than this database holds: " +
                           mismatch + "; nothing was stored");
    run.id = -1;
    run.save_in_open_transaction(db);
  });
  return run.id;
}
