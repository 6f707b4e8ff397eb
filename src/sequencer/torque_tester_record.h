// Which torque tester record a run is stored with: that of the connected
// torque tester, found by its serial number and calibration dates or
// registered as a new record, else record 1 (the simulation input's).
#pragma once

#include <optional>

#include "records.h"

class db_connection;

struct torque_tester_identity {
  // What the connected torque tester reports of itself (no id); none
  // without a device.
  std::optional<torque_tester> device;
};

// The record, read (or registered) on db. Throws the database's errors:
// "No torque_tester with given id 1" when record 1 is missing, and
// record_refused when the device's calibration data fail the record check
// (nothing is registered then).
torque_tester read_torque_tester(db_connection* db, const torque_tester_identity& wanted);
