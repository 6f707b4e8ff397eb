// Retrying a write that meets a database locked by another connection.
// A step that reports SQLITE_BUSY is repeated after a random wait below two
// seconds, five steps at most, with a wait after every busy step.
#pragma once

#include <optional>
#include <random>

#include "db_connection.h"

// Scales every wait (1.0, the default, is the shipped behaviour). Tests
// shorten the waits with it; values below 0 count as 0.
void set_busy_retry_delay_scale(double scale);
double busy_retry_delay_scale();

class busy_retry {
public:
  static constexpr int max_steps = 5;

  explicit busy_retry(unsigned seed) : seed_(seed) {}

  // Steps stmt until it reports something other than db_busy or five
  // steps have been made; returns the last step's result code. Each wait
  // is announced on standard output ("Database is busy, wait for ... ms...").
  int step(db_statement* stmt);

  // One such announced wait, for a caller that repeats a whole transaction.
  void wait();

private:
  unsigned seed_;
  std::optional<std::mt19937> random_;  // made at the first wait: most saves never wait
};
