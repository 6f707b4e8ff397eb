// Database calls of a front end that must not wait for them (the window):
// one errand at a time runs on a worker thread with a database connection
// of its own, kept from errand to errand. An errand reads or changes what
// it needs and returns what the caller's thread then does with the result
// (show it); the caller polls for it, so nothing of the caller runs on the
// worker and the worker never touches the caller's state.
#pragma once

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

class db_connection;

class database_errands {
public:
  // What the caller's thread does once the errand is done.
  using outcome = std::function<void()>;
  // The errand: runs on the worker with its connection; throws on failure.
  using errand = std::function<outcome(db_connection*)>;

  // The connection is opened with the first errand (a failure to open is
  // that errand's error, and the next errand tries again).
  explicit database_errands(std::string database_setting);
  // Waits for an errand in progress, then closes the connection.
  ~database_errands();
  database_errands(const database_errands&) = delete;
  database_errands& operator=(const database_errands&) = delete;

  // Starts the errand on the worker. Throws std::logic_error while another
  // one is in progress or its outcome has not been taken.
  void start(errand e);
  // Whether an errand was started and its outcome not yet taken.
  bool busy() const;
  // The finished errand's outcome, once; empty while it works or when none
  // was started. Throws the errand's error instead (also once).
  std::optional<outcome> take_finished();
  // Waits up to `limit` for the errand in progress to finish; whether none
  // is working any more.
  bool wait_for(std::chrono::milliseconds limit);

private:
  void work();
  void run_errand(errand& e);

  std::string setting_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<errand> waiting_;   // handed over, not yet begun
  bool working_ = false;            // begun, not yet finished
  std::optional<outcome> done_;     // finished with an outcome
  std::exception_ptr failed_;       // finished with an error
  bool ending_ = false;
  db_connection* db_ = nullptr;     // the worker's; only the worker touches it
  std::thread worker_;
};
