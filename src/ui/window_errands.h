// The window's database calls: every load, search, list and change of the
// window runs as an errand on a worker with a connection of its own
// (database_errands.h), so the window keeps answering and repainting while
// a database is locked, far away or silent. Meanwhile the window says what
// it does in its title, shows the wait cursor and keeps the controls that
// would start another call inactive; a timer on the window's thread takes
// up the result and shows it.
#pragma once

#include <FL/Fl_Window.H>

#include <exception>
#include <functional>
#include <string>

#include "database_errands.h"

// The errands read on their own connection to the station's database
// (opened with the first errand).
void set_up_window_errands(const std::string& database_setting);
// Waits for an errand in progress and closes its connection.
void tear_down_window_errands();

struct errand_request {
  // What the window does meanwhile, a message id shown in `where`'s title
  // ("Suche …").
  const char* busy_text = "";
  Fl_Window* where = nullptr;
  // What did not happen and what to do (a message id), before the detail
  // of a failure in its alert. A refusal of the records' rules (a tool
  // changed elsewhere, say) is shown in its own words.
  const char* failed = "";
  // Replaces that alert when set; runs on the window's thread.
  std::function<void(const std::exception&)> on_failure;
};

// Runs `work` as the window's next errand: at once when none is in
// progress, else after the ones before it, in order.
void run_errand(errand_request request, database_errands::errand work);
// Whether an errand is in progress or waiting.
bool errand_in_progress();
// The window ends: the waiting errands are dropped, and the outcome of the
// one in progress is not shown (nothing starts from it).
void drop_errand_outcomes();
