/*
 * Builds a modal yes/no dialog on the stack and runs FLTK's event loop until it is answered or no
 * longer shown. The button and window callbacks get the local question_dialog as user data and
 * record the answer there, which ends the loop.
 */
#include "ask_yes.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Return_Button.H>
#include <FL/fl_draw.H>

#include <algorithm>

#include "i18n.h"

namespace {

struct question_dialog {
  // Starts as no, so a dialog that vanishes without a callback does not count as consent.
  bool yes = false;
  bool answered = false;
};

void answer(void* dialog, bool yes) {
  auto* q = static_cast<question_dialog*>(dialog);
  q->yes = yes;
  q->answered = true;
}

void on_yes(Fl_Widget*, void* dialog) { answer(dialog, true); }
// "Nein", and Escape or the close box, which reach the window's callback.
void on_no(Fl_Widget*, void* dialog) { answer(dialog, false); }

}  // namespace

bool ask_yes(const char* question) {
  // The same layout as FLTK's own questions: an icon, the text, the
  // buttons at the bottom right.
  fl_font(FL_HELVETICA, FL_NORMAL_SIZE);
  // A width of 0 makes fl_measure break lines only at newlines.
  int text_w = 0, text_h = 0;
  fl_measure(question, text_w, text_h);
  // A text of 500 x 40 pixels gives a window of 580 x 123.
  const int w = std::max(410, text_w + 80), h = std::max(103, text_h + 83);
  question_dialog q;
  Fl_Double_Window dialog(w, h, _("Frage"));
  dialog.callback(on_no, &q);
  Fl_Box icon(10, 10, 50, 50, "?");
  icon.box(FL_THIN_UP_BOX);
  icon.labelfont(FL_TIMES_BOLD);
  icon.labelsize(34);
  icon.color(FL_BACKGROUND2_COLOR);
  icon.labelcolor(FL_BLUE);
  Fl_Box text(70, 15, w - 80, h - 55, nullptr);
  text.copy_label(question);
  text.align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
  Fl_Button yes(w - 100, h - 33, 90, 23, _("Ja"));
  yes.callback(on_yes, &q);
  Fl_Return_Button no(w - 200, h - 33, 90, 23, _("Nein"));
  no.callback(on_no, &q);
  dialog.end();
  dialog.set_modal();
  // Places the window so that the mouse pointer is over "Nein".
  dialog.hotspot(&no);
  dialog.show();
  while (!q.answered && dialog.shown()) Fl::wait();
  dialog.hide();
  return q.yes;
}
