#include "window_ending.h"

#include <FL/Fl.H>
#include <FL/Fl_Tooltip.H>
#include <FL/Fl_Window.H>

#include <chrono>
#include <cstdio>
#include <string>

#include "dialogs.h"
#include "i18n.h"
#include "program_log.h"
#include "window_errands.h"
#include "wzk.h"
#include "wzk_gui.h"
#include "wzk_gui_callbacks.h"
#include "wzk_gui_display.h"
#include "wzk_gui_run.h"

namespace {

using clock_type = std::chrono::steady_clock;

const double poll_seconds = 0.05;
// How long the window waits for work in progress.
const double work_limit_seconds = 30;
// How long the outcome of awaited work stays on the screen.
const double outcome_seconds = 2;

struct ending {
  bool requested = false;
  clock_type::time_point since;
  bool awaited_work = false;      // work was in progress when the end was asked for
  int unstored_runs_before = 0;   // counts when the end was asked for
  int unstored_records_before = 0;
  int status = 0;
  bool work_left = false;         // the limit passed with work in progress
};
ending state;

bool work_in_progress() {
  return (myWZK && (myWZK->completing() || myWZK->is_saving_record())) || errand_in_progress();
}

void keep_event_loop_turning(void*) { Fl::repeat_timeout(0.1, keep_event_loop_turning); }

void close_every_window() {
  Fl::remove_timeout(run_cb);
  // A tooltip's timer would show its window again after the others are
  // hidden, and the event loop would never end.
  Fl_Tooltip::disable();
  Fl_Tooltip::current(nullptr);
  // Fl::run returns once no window is shown; start-up then writes the
  // configuration.
  while (Fl_Window* w = Fl::first_window()) w->hide();
  // Hidden from a timer (maybe inside an alert's loop within another
  // timer), the windows leave the event loop waiting for an event that may
  // never come: a timer that keeps coming lets it see that none is shown
  // any more, and end.
  Fl::add_timeout(0.1, keep_event_loop_turning);
}

void close_now(void*) { close_every_window(); }

void say_why_not_stored(const std::string& why) {
  std::fprintf(stderr, "ERROR: %s\n", why.c_str());
  trace_error("ERROR: %s\n", why.c_str());
}

// The limit passed: what still works is given up, a run into its recovery file.
void give_up_work() {
  state.work_left = true;
  state.status = 1;
  if (myWZK && myWZK->completing()) {
    const std::string kept = myWZK->keep_unfinished_completion();
    say_why_not_stored("the window ended while the run was still being stored (over " +
                       std::to_string(static_cast<int>(work_limit_seconds)) + " s): " + kept);
    show_failed_run_banner();
  }
  if (myWZK && myWZK->is_saving_record())
    say_why_not_stored("the window ended while a record was still being saved (over " +
                       std::to_string(static_cast<int>(work_limit_seconds)) + " s); it may not be stored");
}

// Polls the work in progress until it has ended or the limit passed; then
// the window shows how it ended for a moment and closes.
void await_work(void*) {
  const double waited = std::chrono::duration<double>(clock_type::now() - state.since).count();
  if (work_in_progress() && waited < work_limit_seconds) {
    Fl::repeat_timeout(poll_seconds, await_work);
    return;
  }
  if (work_in_progress()) {
    give_up_work();
  } else {
    if (unstored_runs > state.unstored_runs_before) {
      state.status = 1;
      say_why_not_stored("the run being stored when the window was closed was not stored");
    }
    if (unstored_record_changes > state.unstored_records_before) {
      state.status = 1;
      say_why_not_stored("the record being saved when the window was closed was not stored");
    }
  }
  Fl::add_timeout(state.awaited_work ? outcome_seconds : 0, close_now);
}

void request_end(bool by_operator) {
  if (state.requested) return;  // already waiting for the work to end
  if (myWZK && myWZK->is_running() && !myWZK->completing()) {
    if (by_operator && !ask_yes(_("Kalibrierung läuft. Wirklich beenden?"))) return;
    cb_btn_stop(nullptr, nullptr);
  }
  state.requested = true;
  state.since = clock_type::now();
  state.unstored_runs_before = unstored_runs;
  state.unstored_records_before = unstored_record_changes;
  state.awaited_work = work_in_progress();
  // Nothing read from now on is shown, and nothing starts from it.
  drop_errand_outcomes();
  if (!by_operator) log_alerts_only();
  if (state.awaited_work) {
    trace("the window ends once the work in progress has ended\n");
    const char* const waiting = _("Wird beendet, sobald die Arbeit abgeschlossen ist …");
    mainwin->copy_label((std::string(mainwin->label() ? mainwin->label() : "") + " – " + waiting).c_str());
    update_instruction(waiting);
    mainwin->cursor(FL_CURSOR_WAIT);
  }
  await_work(nullptr);
}

}  // namespace

void cb_mainwin_close(Fl_Widget*, void*) { request_end(true); }
void end_window_on_signal() { request_end(false); }

void close_window_at_once() { close_every_window(); }

bool window_is_ending() { return state.requested; }

int window_end_status() { return state.status; }
bool window_ended_with_work_in_progress() { return state.work_left; }
