#include "write_transaction.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <stdexcept>
#include <thread>

#include "busy_retry.h"
#include "db_connection.h"
#include "record_check.h"

namespace {

using clock_type = std::chrono::steady_clock;

// Waits between attempts: a few milliseconds at first, doubling up to a
// fifth of a second, random so that waiting writers do not meet again.
class attempt_pacer {
public:
  explicit attempt_pacer(int limit_ms)
      : deadline_(clock_type::now() + std::chrono::microseconds(scaled_us(limit_ms))),
        random_(static_cast<unsigned>(getpid()) ^
                static_cast<unsigned>(clock_type::now().time_since_epoch().count())) {}

  // Waits before the next attempt; false when the limit is reached.
  bool wait() {
    if (clock_type::now() >= deadline_) return false;
    std::uniform_int_distribution<int> step(1, step_ms_);
    std::this_thread::sleep_for(std::chrono::microseconds(scaled_us(step(random_))));
    step_ms_ = std::min(step_ms_ * 2, 200);
    return true;
  }

private:
  static long long scaled_us(int ms) { return static_cast<long long>(ms * 1000.0 * busy_retry_delay_scale()); }

  clock_type::time_point deadline_;
  std::mt19937 random_;
  int step_ms_ = 4;
};

bool is_busy(db_connection* db) { return db->error_code() == db_busy; }

[[noreturn]] void fail(const std::string& doing, const std::string& cause) {
  throw std::runtime_error(doing + ": " + cause);
}

enum class commit_outcome { committed, run_again };

// COMMIT; SQLite may have to wait for readers of other programs, and keeps
// the transaction open meanwhile.
commit_outcome commit(db_connection* db, const std::string& doing, attempt_pacer& pacer) {
  for (;;) {
    if (db->exec("COMMIT;")) return commit_outcome::committed;
    if (db->in_transaction() && is_busy(db) && pacer.wait()) continue;
    const bool transient = db->failure_is_transient();
    const std::string cause = db->error_message();
    db->roll_back_if_open();
    if (transient && pacer.wait()) return commit_outcome::run_again;
    fail(doing, "the change could not be committed: " + cause);
  }
}

}  // namespace

void in_write_transaction(db_connection* db, const std::string& doing, const std::function<void()>& work,
                          int lock_wait_ms) {
  attempt_pacer pacer(lock_wait_ms);
  for (;;) {
    if (!db->begin_write()) {
      const bool held = is_busy(db) || db->failure_is_transient();
      const std::string cause = db->error_message();
      db->roll_back_if_open();
      if (held && pacer.wait()) continue;
      fail(doing, held ? "the database is held by another program (" + cause + ")" : cause);
    }
    try {
      work();
    } catch (const record_refused&) {
      db->roll_back_if_open();
      throw;
    } catch (...) {
      // A serialisation failure inside the work: another station changed
      // what it read; its decision is made again on the new rows.
      const bool transient = db->failure_is_transient();
      db->roll_back_if_open();
      if (transient && pacer.wait()) continue;
      throw;
    }
    if (commit(db, doing, pacer) == commit_outcome::committed) return;
  }
}
