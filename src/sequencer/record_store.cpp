#include "record_store.h"

#include "equipment_number.h"
#include "i18n.h"
#include "queries.h"
#include "record_check.h"

std::string tool_refusal_on(db_connection* db, const test_object& candidate, int replaced_id) {
  const std::string refused = test_object_refusal(candidate);
  if (!refused.empty()) return refused;
  if (active_test_object_with_equipment_number(db, candidate.equipment_number, replaced_id) != 0)
    return _("Die Prüfmittelnummer muss eindeutig sein.");
  return "";
}

int store_new_tool(db_connection* db, test_object& candidate) {
  const std::string refused = tool_refusal_on(db, candidate);
  if (!refused.empty()) throw record_refused(refused);
  candidate.id = -1;
  candidate.save(db);
  return candidate.id;
}

int store_replacing_tool(db_connection* db, int old_id, test_object& candidate) {
  // The old record is retired in the same transaction, so its own number is no duplicate.
  const std::string refused = tool_refusal_on(db, candidate, old_id);
  if (!refused.empty()) throw record_refused(refused);
  in_one_transaction(
      db,
      [&] {
        retire_tool(db, old_id);
        candidate.id = -1;
        candidate.save(db);
      },
      "wzk::replace_test_object");
  return candidate.id;
}

int store_new_operator(db_connection* db, test_person& candidate) {
  const std::string refused = test_person_refusal(candidate);
  if (!refused.empty()) throw record_refused(refused);
  candidate.id = -1;
  candidate.save(db);
  return candidate.id;
}

int retire_tool(db_connection* db, int id) {
  // The retired row keeps its own number under the new name.
  test_object retired;
  retired.load_with_id(db, id);
  set_test_object_active(db, id, false);
  set_test_object_equipment_number(db, id, retired_equipment_number(retired.equipment_number, get_localtime()));
  return search_active_adjacent_test_object(db, id);
}
