// The rules a tool, operator or torque tester record must meet before the station
// stores it. Every front end (window, command line) stores records through
// the controller, which asks these checks first, so a record the window
// refuses is refused by wzk_cli in the same words.
#pragma once

#include <stdexcept>
#include <string>

#include "records.h"

// "" when the record may be stored, else the translated refusal naming the field.
std::string test_object_refusal(const test_object& to);
std::string test_person_refusal(const test_person& tp);
// The torque tester's record, also as its calibration data come from the
// instrument: a serial number, a range and resolution above 0, an
// uncertainty above 0 and below 100 %, dates that are dates.
std::string torque_tester_refusal(const torque_tester& tt);

// Thrown by the controller's record operations for a record the checks refuse.
struct record_refused : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Thrown for a change to a record that is no longer the one the operator
// chose (edited or retired elsewhere meanwhile): nothing to correct, the
// record is to be chosen again.
struct record_changed_elsewhere : record_refused {
  using record_refused::record_refused;
};
