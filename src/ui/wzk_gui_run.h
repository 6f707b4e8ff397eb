// The run panel: switching the window between idle and running, the
// procedure's fields, and the 10 ms timer that drives the controller.
#pragma once

// Runs one controller cycle and shows the window as idle or running.
void update_run_activation();
// The quick-check nominal value or the timing group, by the procedure.
void update_quick_check_nominal_visibility();
// One controller cycle; re-arms itself every 10 ms while a run goes on.
void run_cb(void*);
// Runs of this session that ended without being stored (their values are
// in a recovery file or the raw log), as the window showed them.
extern int unstored_runs;
// The banner of a run that met an error: whether it is stored, and where
// its values are kept when it is not.
void show_failed_run_banner();
