/*
 * Steps a station through its run in 10 ms cycles until the plan's steps are done or run() reports
 * the end, with optional hooks around each cycle.
 */
#include "run_driver.h"

#include <chrono>
#include <thread>

#include "clock.h"
#include "wzk.h"

bool plan_done(const wzk& station) {
  return station.is_running() && station.get_current_step() >= station.step_count();
}

namespace {

// Not the negation of plan_done: both are false when no run is under way.
bool still_measuring(const wzk& station) {
  return station.is_running() && station.get_current_step() < station.step_count();
}

}  // namespace

void drive_run(wzk& station, virtual_clock* vclock, drive_until until, const run_driver_hooks& hooks) {
  auto due = std::chrono::steady_clock::now();
  while (until == drive_until::ended || still_measuring(station)) {
    if (vclock) {
      vclock->advance_us(10000);
    } else {
      // Counted on from the previous due time, so a cycle that takes 3 ms leaves 7 ms of sleep and
      // the pace does not drift.
      due += std::chrono::milliseconds(10);
      std::this_thread::sleep_until(due);
    }
    if (hooks.stop_requested && hooks.stop_requested()) {
      if (plan_done(station))
        station.run();
      else
        station.stop_sequencer();
      return;
    }
    if (hooks.before_cycle) hooks.before_cycle();
    const bool going_on = station.run();
    if (hooks.after_cycle) hooks.after_cycle();
    if (!going_on) return;
  }
}
