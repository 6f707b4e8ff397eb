// Ending the window: the close box and Escape, and SIGTERM, SIGHUP and
// SIGINT. A run that measures is stopped (the operator is asked first when
// the close box ends it). Work in progress (a run being stored, a record
// save, a database errand) is waited for while the window keeps answering
// and says so; then the window shows how the work ended, stored or not
// (the recovery file named), and closes. After 30 s the program ends all
// the same; a run whose save has not ended by then is written to its
// recovery file first.
#pragma once

class Fl_Widget;

// The main window's callback (the close box, Escape).
void cb_mainwin_close(Fl_Widget*, void*);
// The ending signals' handler on the window's thread: as the close box,
// without a question, and with alerts written only to the program log.
void end_window_on_signal();

// Closes every window at once (a start-up that failed): the event loop ends.
void close_window_at_once();

// Whether the end was asked for: nothing new is started any more.
bool window_is_ending();

// The program's exit status for how the window ended: 0, or 1 when work
// in progress at the end stored nothing (a run, a record change); the
// reason is in the program log.
int window_end_status();
// Whether the window ended with work still in progress (the limit passed):
// the program must end without waiting for it.
bool window_ended_with_work_in_progress();
