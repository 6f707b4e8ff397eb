// The loop that drives a run: one cycle of the controller every 10 ms, on
// a virtual clock advanced by hand (a replay as fast as the machine goes) or
// on the wall clock (the pace of a real torque tester). The command line's
// runs, replays and curves all go through it.
#pragma once

#include <functional>

class virtual_clock;
class wzk;

enum class drive_until {
  measured,  // the plan's last step is done; the run is not completed (nothing is stored)
  ended,     // the run is completed or stopped
};

struct run_driver_hooks {
  // Asked before each cycle; true ends the run there. A run whose plan is
  // done is still completed, any other is stopped.
  std::function<bool()> stop_requested;
  // Called before each cycle (an operator's confirmation, say).
  std::function<void()> before_cycle;
  // Called after each cycle (to watch what it did).
  std::function<void()> after_cycle;
};

// Whether every step of the running plan is done.
bool plan_done(const wzk& station);

// Drives station's cycle until `until`; vclock null paces it by the wall clock.
void drive_run(wzk& station, virtual_clock* vclock, drive_until until, const run_driver_hooks& hooks = {});
