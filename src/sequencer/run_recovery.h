// A run that could not be stored is written to a recovery file so that no
// measured value is lost; `wzk_cli import-recovery` stores it later. The
// file is plain text, one "key=value" per line, every field of the run, its
// operator, tool and torque tester, and one "item=" line per measured value;
// numbers are written so that they read back to the same double.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "records.h"

// A number as the recovery file writes it: the shortest text that reads
// back as the same double.
std::string recovery_number_text(double value);

// Path of the recovery file beside a run's raw torque log.
std::string recovery_path_for(const std::string& raw_data_filename);

// The run in the recovery file's format.
std::string format_run_recovery(const measurement& m);

// Writes the run to a new file: path, or path with "_2", "_3", … before its
// extension when that name is taken (an existing file is never replaced).
// Returns the name written; throws std::runtime_error naming the file when it
// cannot be written completely, and then leaves no file behind.
std::string write_run_recovery(const measurement& m, const std::string& path);

// Where each entry of a recovery file stands, so that a judgement of its
// values can name the line it refuses.
struct recovery_lines {
  std::map<std::string, long> of_field;  // "temperature" -> its line
  std::vector<long> of_item;             // the line of each measured value, in order
  long of_end = 0;                       // the end marker's

  // The line of a field, 0 when unknown.
  long field(const std::string& name) const;
};

// Reads a run written by write_run_recovery into m (its items replaced),
// and where its entries stand into lines when given. Throws
// std::runtime_error naming the file and line of a malformed entry.
void read_run_recovery(const std::string& path, measurement& m, recovery_lines* lines = nullptr);

// The same for a file already open for reading, from where it stands; name
// stands for the file in the messages. The file is left open.
void read_run_recovery(std::FILE* in, const std::string& name, measurement& m, recovery_lines* lines = nullptr);
