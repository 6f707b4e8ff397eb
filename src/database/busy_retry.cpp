/*
 * Repeats a database step while another connection holds the lock, sleeping a random time after
 * each busy result. The statement is reset after the last wait too, so it can be stepped again
 * even when db_busy is returned.
 */
#include "busy_retry.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "number_text.h"
#include "program_log.h"

namespace {
std::atomic<double> delay_scale{1.0};
}

void set_busy_retry_delay_scale(double scale) { delay_scale = scale > 0 ? scale : 0.0; }
double busy_retry_delay_scale() { return delay_scale; }

int busy_retry::step(db_statement* stmt) {
  int rc = db_busy;
  for (int steps = 1; steps <= max_steps; ++steps) {
    rc = stmt->step();
    if (rc != db_busy) break;
    wait();
    stmt->reset();  // keeps the bindings; makes the statement steppable again
  }
  return rc;
}

void busy_retry::wait() {
  if (!random_) random_.emplace(seed_);
  std::uniform_int_distribution<int> draw(0, 32767);
  double r = draw(*random_);
  // A draw of 16384 at scale 1 waits one second; the highest, 32767, stays just below two.
  long delay_us = std::lround(r / 32768.0 * 2000000.0 * delay_scale.load());
  trace("Database is busy, wait for %s ms...\n", number_text(delay_us / 1000.0).c_str());
  std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
}
