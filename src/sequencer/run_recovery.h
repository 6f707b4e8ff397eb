// A run that could not be stored is written to a recovery file so that no
// measured value is lost; `wzk_cli import-recovery` stores it later. The
// file is plain text, one "key=value" per line, every field of the run, its
// operator, tool and torque tester, and one "item=" line per measured value;
// numbers are written so that they read back to the same double.
#pragma once

#include <string>

#include "records.h"

// Path of the recovery file beside a run's raw torque log.
std::string recovery_path_for(const std::string& raw_data_filename);

// The run in the recovery file's format.
std::string format_run_recovery(const measurement& m);

// Writes the run to a new file: path, or path with "_2", "_3", … before its
// extension when that name is taken (an existing file is never replaced).
// Returns the name written; throws std::runtime_error naming the file when it
// cannot be written completely, and then leaves no file behind.
std::string write_run_recovery(const measurement& m, const std::string& path);

// Reads a run written by write_run_recovery into m (its items replaced).
// Throws std::runtime_error naming the file and line of a malformed entry.
void read_run_recovery(const std::string& path, measurement& m);

// "" when the records that the database holds under the run's ids are the
// ones the recovery file names (the tool by its equipment number, the
// operator by name, the torque tester by serial number), else every
// difference: which record, its id, what the file says and what the
// database holds. A run imported into another database must not be
// attached to whatever records happen to have its ids there. A tool retired
// since the run keeps its number with the retirement note appended, and is
// the same tool.
std::string recovery_records_mismatch(const measurement& run, const test_person& tp, const test_object& to,
                                      const torque_tester& tt);
