#include "torque_tester_record.h"

#include "program_log.h"

torque_tester read_torque_tester(db_connection* db, const torque_tester_identity& wanted) {
  torque_tester tt;
  if (!wanted.device) {
    tt.load_with_id(db, 1);
    return tt;
  }
  const torque_tester& device = *wanted.device;
  const int id = torque_tester::search_serial_and_next_cal_date(db, device.serial_number, device.calibration_date,
                                                                device.next_calibration_date);
  if (id > 0) {
    trace("wzk::load_torque_tester found torque_tester with id = %d\n", id);
    tt.load_with_id(db, id);
    return tt;
  }
  tt = device;
  tt.id = -1;
  tt.save(db);
  trace("wzk::load_torque_tester created new torque_tester with id = %d\n", tt.id);
  return tt;
}
