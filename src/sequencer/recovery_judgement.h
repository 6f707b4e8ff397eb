// A run read from a recovery file is stored only when it is one the station
// could have measured and completed: judged like a Start and a finished run,
// against the records the database holds now under its ids, not against the
// copies the file carries (a file may be edited or damaged).
#pragma once

#include <string>

#include "records.h"
#include "run_recovery.h"

// "" when the records that the database holds under the run's ids are the
// ones the recovery file names (the tool by its equipment number, the
// operator by name, the torque tester by serial number) with the values
// the run was judged by (the tool's type, class, direction, range,
// resolution and permissible deviation, the operator's and the torque
// tester's uncertainty, the torque tester's range and resolution), else
// every difference: which record, its id, what the file says on which line
// and what the database holds. A run imported into another database must
// not be attached to whatever records happen to have its ids there. A tool
// retired since the run keeps its number with the retirement note
// appended, and is the same tool.
std::string recovery_records_mismatch(const measurement& run, const recovery_lines& lines, const test_person& tp,
                                      const test_object& to, const torque_tester& tt);

// "" when the run of the recovery file `source` may be stored with the
// database's records tp, to and tt, else the first refusal, prefixed with
// "SOURCE:LINE: " for the entry it refuses: records no Start would take
// (a torque tester that cannot be used, a type none of the twelve, a tool
// beyond the torque tester), a procedure without a plan, times that are no
// "YYYY-MM-DD hh:mm:ss", ambient values a Start refuses for its procedure,
// the uncertainty budget of an ISO 6789 run, a quick check's nominal value
// the tool cannot take, and values that do not complete the plan of the
// database's tool. Records that differ are refused first, with every
// difference (recovery_records_mismatch).
std::string recovered_run_refusal(const measurement& run, const recovery_lines& lines, const std::string& source,
                                  const test_person& tp, const test_object& to, const torque_tester& tt);
