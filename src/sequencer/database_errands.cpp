/*
 * Runs one database errand at a time on a worker thread and keeps its result until the caller
 * takes it. An errand moves from waiting_ through working_ to done_ or failed_, all guarded by
 * mutex_, and start refuses a new one until take_finished has emptied the last two. changed_ wakes
 * the worker for new work or the end, and wakes wait_for when an errand finishes.
 */
#include "database_errands.h"

#include <stdexcept>
#include <utility>

#include "database_file.h"
#include "record_check.h"

database_errands::database_errands(std::string database_setting)
    : setting_(std::move(database_setting)), worker_([this] { work(); }) {}

database_errands::~database_errands() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
  }
  changed_.notify_all();
  worker_.join();
}

void database_errands::start(errand e) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (waiting_ || working_ || done_ || failed_) throw std::logic_error("a database errand is in progress already");
    waiting_ = std::move(e);
  }
  changed_.notify_all();
}

bool database_errands::busy() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return waiting_ || working_ || done_ || failed_;
}

std::optional<database_errands::outcome> database_errands::take_finished() {
  std::lock_guard<std::mutex> lock(mutex_);
  // The exchange clears the error before it is thrown, so the next errand can start.
  if (failed_) std::rethrow_exception(std::exchange(failed_, nullptr));
  return std::exchange(done_, std::nullopt);
}

bool database_errands::wait_for(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, limit, [this] { return !waiting_ && !working_; });
}

void database_errands::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // A waiting errand goes before ending_: one handed over just before destruction still runs.
    changed_.wait(lock, [this] { return ending_ || waiting_; });
    if (!waiting_) break;  // ending, with nothing handed over
    errand e = std::move(*waiting_);
    waiting_.reset();
    working_ = true;
    // Unlocked while the errand runs, so busy and take_finished do not block the caller for its
    // length.
    lock.unlock();
    run_errand(e);
    lock.lock();
    // Cleared only after run_errand has stored the result; otherwise busy could briefly report
    // false with an outcome still to come.
    working_ = false;
    changed_.notify_all();
  }
  lock.unlock();
  close_station_database(db_);
  db_ = nullptr;
}

void database_errands::run_errand(errand& e) {
  std::optional<outcome> result;
  std::exception_ptr error;
  try {
    if (!db_) db_ = open_station_database(setting_);
    result = e(db_);
  } catch (const record_refused&) {
    error = std::current_exception();  // the records' rules refused: the connection is sound
  } catch (...) {
    error = std::current_exception();
    // A connection that failed may stand on a file replaced or a server
    // restarted meanwhile: the next errand opens it again.
    close_station_database(db_);
    db_ = nullptr;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (error)
    failed_ = error;
  else
    done_ = std::move(result);
}
