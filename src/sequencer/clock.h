// The time source of the run cycle. Steps time their samples and the
// simulation intake paces itself through it: the product reads the system
// clock, tests and replays a virtual clock that the caller advances.
#pragma once

#include <sys/time.h>

class wzk_clock {
public:
  virtual ~wzk_clock() = default;
  virtual timeval now() const = 0;
};

class system_clock final : public wzk_clock {
public:
  timeval now() const override {
    timeval t;
    gettimeofday(&t, nullptr);
    return t;
  }
};

class virtual_clock final : public wzk_clock {
public:
  explicit virtual_clock(timeval start = timeval{1000000, 0}) : t_(start) {}
  timeval now() const override { return t_; }
  void advance_us(long us) {
    long total = t_.tv_usec + us;
    t_.tv_sec += total / 1000000;
    t_.tv_usec = total % 1000000;
  }

private:
  timeval t_;
};

// The clock every step and the controller use unless told otherwise.
const wzk_clock& default_clock();

// Seconds from a to b.
inline double seconds_between(const timeval& a, const timeval& b) {
  return double(b.tv_sec - a.tv_sec) + double(b.tv_usec - a.tv_usec) / 1000000.0;
}
