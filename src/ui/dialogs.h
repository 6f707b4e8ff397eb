// The window's alerts and questions: modal dialogs whose text wraps at
// 600 pixels, so a long message keeps its button on the screen. What they
// say is also written to the program log (logfiles/wzk_gui.log).
#pragma once

#include <cstdio>
#include <exception>
#include <string>

#include "i18n.h"

// Shows what happened and what to do (one or two sentences in the window's
// language), followed by the technical detail when there is one, and waits
// until the operator closes it (its button, Return, Escape or the close box).
void show_alert(const std::string& what_happened, const std::string& detail = "");

// From now on alerts are only written to the program log: the window ends
// on a signal, and nobody may be there to close them.
void log_alerts_only();

// Shows the question with "Ja" and "Nein" and waits for the answer. Only
// "Ja" is yes: "Nein", Return (it is the default button), Escape and the
// close box all answer no.
bool ask_yes(const std::string& question);

// The widest a dialog's text may be, in pixels.
const int dialog_text_width = 600;

// Runs a callback's work; an error the operator can do nothing about is
// shown in an alert, after `what_failed` (a message id saying what did not
// happen and what to do), instead of leaving the FLTK callback.
template <class F>
void guarded(const char* what_failed, F work) {
  try {
    work();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ERROR: %s\n", e.what());
    show_alert(_(what_failed), e.what());
  }
}
