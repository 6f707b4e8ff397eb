// The start and stop peak torque factors a run is measured with: from the
// station's configuration for both front ends, written at the head of the
// run's raw torque log, and read back from there to replay the run.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct peak_factors {
  double start = 0.6;
  double stop = 0.1;
};

// Whether factor lies in (0, 1], the range of both factors (a NaN does not).
bool is_peak_factor(double factor);

// The raw log's header line, with its line break: "# peak factors: start 0.6
// stop 0.1". The numbers are written in their shortest form that reads back
// as the same double, with a decimal point whatever the locale.
std::string peak_factors_line(const peak_factors& f);

// The factors named in the head of the raw torque log at log_path (its "#"
// and blank lines before the first sample), or none when the log names none
// (a log written before the station recorded them). Throws
// std::runtime_error naming the file and line when the line cannot be read
// or a factor lies outside (0, 1], and when the file cannot be read.
std::optional<peak_factors> logged_peak_factors(const std::string& log_path);
