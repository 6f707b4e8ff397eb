/*
 * Checks a connected torque tester's report, looks it up and saves it only when no record matches,
 * so the caller gets a stored record.
 */
#include "torque_tester_record.h"

#include <cstdio>

#include "i18n.h"
#include "program_log.h"
#include "record_check.h"

torque_tester read_torque_tester(db_connection* db, const torque_tester_identity& wanted) {
  torque_tester tt;
  if (!wanted.device) {
    tt.load_with_id(db, 1);
    return tt;
  }
  const torque_tester& device = *wanted.device;
  // The instrument's calibration data are checked as a typed record would
  // be: a value no torque tester can have never reaches a certificate.
  const std::string refused = torque_tester_refusal(device);
  if (!refused.empty()) {
    char text[1024];
    // A longer text is cut at 1023 bytes.
    std::snprintf(text, sizeof text,
                  translated_format(N_("Die Kalibrierdaten des Messgeräts %s werden nicht übernommen: %s")),
                  device.serial_number.c_str(), refused.c_str());
    throw record_refused(text);
  }
  // The dates belong to the key: an instrument back from calibration with new dates matches
  // nothing and gets its own record; the older one stays.
  const int id = torque_tester::search_serial_and_next_cal_date(db, device.serial_number, device.calibration_date,
                                                                device.next_calibration_date);
  if (id > 0) {
    trace("wzk::load_torque_tester found torque_tester with id = %d\n", id);
    tt.load_with_id(db, id);
    return tt;
  }
  tt = device;
  // Not stored yet; after save the id is that of the new record.
  tt.id = -1;
  tt.save(db);
  trace("wzk::load_torque_tester created new torque_tester with id = %d\n", tt.id);
  return tt;
}
