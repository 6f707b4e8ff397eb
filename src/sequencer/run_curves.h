// The torque curves of a stored run: its raw torque log replayed through the
// steps the run used, every value judged as the certificate judges it and
// compared with the value the run stored.
#pragma once

#include <string>

#include "curves.h"
#include "peak_factors.h"
#include "records.h"

// The absolute path of the run's raw torque log; throws naming the run when
// it names none or the log cannot be found.
std::string raw_log_of(const measurement& run);

// The peak factors to replay the raw torque log at log_path with: those its
// head names (the run was measured with them), else fallback. Throws as
// logged_peak_factors.
peak_factors replay_peak_factors(const std::string& log_path, const peak_factors& fallback);

// Replays the log at log_path (a run's raw torque log) on a station of its
// own with the peak factors the run used. The result points at run, which
// must outlive it; its mismatches say where the replay differs from the
// stored values (an edited or cut log). Throws when the log cannot be read
// or the run has an unknown procedure.
curves::run_curves replay_run_curves(const measurement& run, const std::string& log_path, double start_factor,
                                     double stop_factor);
