/*
 * Queues database calls, hands them to the worker one at a time and takes up each outcome by a
 * timer on the window's thread. run_errand queues and calls start_next, which makes the window
 * look busy, starts the work and sets the timer. take_up_errand polls, restores the window, shows
 * the outcome or the failure and calls start_next again. in_progress holds the request meanwhile
 * and keeps a second errand from starting.
 */
#include "window_errands.h"

#include <FL/Fl.H>

#include <cstdio>
#include <deque>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "dialogs.h"
#include "i18n.h"
#include "program_log.h"
#include "record_check.h"
#include "wzk_gui.h"

namespace {

const double poll_seconds = 0.02;

std::unique_ptr<database_errands> errands;

struct pending_errand {
  errand_request request;
  database_errands::errand work;
};
std::deque<pending_errand> waiting;             // not yet handed to the worker
std::optional<errand_request> in_progress;      // handed to the worker
bool dropping = false;                          // the window ends: outcomes are not shown

// What the window looked like before the errand began.
struct busy_look {
  Fl_Window* titled = nullptr;
  std::string title;
  std::vector<Fl_Widget*> deactivated;
};
busy_look look;

// The controls that start a database call of their own.
std::vector<Fl_Widget*> calling_controls() {
  return {vi_test_object_id,       vi_test_person_id,         btn_test_object_delete,
          btn_test_object_abort,   btn_test_person_abort,     btn_start,
          btn_search_equipment_nr_number, btn_search_serial_number, btn_search_manufacturer,
          btn_search_model,        btn_test_object_select,    btn_tool_history,
          btn_tools_due,           btn_search_person_name,    btn_test_person_select,
          btn_history_certificate, btn_history_curves};
}

void set_cursor_of_shown_windows(Fl_Cursor c) {
  for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w)) w->cursor(c);
}

void look_busy(const errand_request& r) {
  look = busy_look();
  if (r.where) {
    look.titled = r.where;
    look.title = r.where->label() ? r.where->label() : "";
    r.where->copy_label((look.title + " – " + _(r.busy_text)).c_str());
  }
  // Remembers only what was active, so look_idle does not activate a control that was already
  // inactive before the errand.
  for (Fl_Widget* w : calling_controls())
    if (w && w->active()) {
      w->deactivate();
      look.deactivated.push_back(w);
    }
  set_cursor_of_shown_windows(FL_CURSOR_WAIT);
  // Draws the new title and the inactive controls now, without waiting for the event loop to come
  // round.
  Fl::flush();
}

void look_idle() {
  if (look.titled) look.titled->copy_label(look.title.c_str());
  for (Fl_Widget* w : look.deactivated) w->activate();
  look = busy_look();
  set_cursor_of_shown_windows(FL_CURSOR_DEFAULT);
}

void report_failure(const errand_request& r, const std::exception& e) {
  // on_failure takes the place of both the ERROR line and the alert.
  if (r.on_failure) return r.on_failure(e);
  std::fprintf(stderr, "ERROR: %s\n", e.what());
  if (dynamic_cast<const record_changed_elsewhere*>(&e))
    show_alert(e.what());  // nothing to correct: the record is to be chosen again
  else
    show_alert(_(r.failed), e.what());
}

void take_up_errand(void*);

void start_next() {
  if (in_progress || waiting.empty() || !errands) return;
  pending_errand next = std::move(waiting.front());
  waiting.pop_front();
  look_busy(next.request);
  in_progress = std::move(next.request);
  try {
    errands->start(std::move(next.work));
  } catch (const std::exception& e) {
    const errand_request r = std::move(*in_progress);
    in_progress.reset();
    look_idle();
    report_failure(r, e);
    return;
  }
  Fl::add_timeout(poll_seconds, take_up_errand);
}

// The finished errand shown; no error leaves the timer.
void take_up_errand(void*) {
  if (!in_progress || !errands) return;
  std::optional<database_errands::outcome> outcome;
  try {
    outcome = errands->take_finished();
    if (!outcome) {
      Fl::repeat_timeout(poll_seconds, take_up_errand);
      return;
    }
  } catch (const std::exception& e) {
    const errand_request r = std::move(*in_progress);
    in_progress.reset();
    look_idle();
    if (dropping) return;
    report_failure(r, e);
    start_next();
    return;
  }
  const errand_request r = std::move(*in_progress);
  // Emptied before the outcome runs, so an outcome that calls run_errand can start the next errand
  // at once; the start_next at the end then finds in_progress set and returns.
  in_progress.reset();
  look_idle();
  // Checked after look_idle: even when the outcome is dropped, the window gets its title, cursor
  // and controls back.
  if (dropping) return;
  try {
    if (*outcome) (*outcome)();
  } catch (const std::exception& e) {
    report_failure(r, e);
  }
  start_next();
}

}  // namespace

void set_up_window_errands(const std::string& database_setting) {
  errands = std::make_unique<database_errands>(database_setting);
}

void tear_down_window_errands() {
  // The timer goes first, so no poll comes after the worker is gone.
  Fl::remove_timeout(take_up_errand);
  waiting.clear();
  in_progress.reset();
  errands.reset();
}

void drop_errand_outcomes() {
  // Stays set: from here on run_errand discards new requests without running their work or
  // on_failure.
  dropping = true;
  waiting.clear();
}

void run_errand(errand_request request, database_errands::errand work) {
  if (dropping) return;
  waiting.push_back({std::move(request), std::move(work)});
  start_next();
}

bool errand_in_progress() { return in_progress.has_value() || !waiting.empty(); }
