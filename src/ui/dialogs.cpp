#include "dialogs.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Return_Button.H>
#include <FL/fl_draw.H>

#include <algorithm>

#include "i18n.h"
#include "program_log.h"

namespace {

struct answer_state {
  bool yes = false;
  bool answered = false;
};

void answer(void* state, bool yes) {
  auto* a = static_cast<answer_state*>(state);
  a->yes = yes;
  a->answered = true;
}
void on_yes(Fl_Widget*, void* state) { answer(state, true); }
// "Nein", the alert's button, and Escape or the close box (the window's
// callback).
void on_no(Fl_Widget*, void* state) { answer(state, false); }

// The text as a label shows it as it is: an "@" is no symbol and a "&" no
// shortcut.
std::string as_label(const std::string& text) {
  std::string label;
  for (char c : text) {
    if (c == '@' || c == '&') label += c;
    label += c;
  }
  return label;
}

// A modal dialog laid out like FLTK's own: an icon, the text wrapped at
// dialog_text_width, the buttons at the bottom right (the first rightmost).
class dialog {
 public:
  dialog(const char* icon_text, Fl_Color icon_colour, const std::string& text) {
    fl_font(FL_HELVETICA, FL_NORMAL_SIZE);
    const std::string label = as_label(text);
    int text_w = dialog_text_width, text_h = 0;
    fl_measure(label.c_str(), text_w, text_h);
    // A screen too narrow for the widest text still shows the whole dialog.
    const int screen_w = Fl::w();
    text_w = std::min(std::max(text_w, 330), std::max(200, screen_w - 100));
    text_h = 0;
    int measured_w = text_w;
    fl_measure(label.c_str(), measured_w, text_h);
    w_ = text_w + 80;
    h_ = std::max(103, text_h + 78);
    window_ = new Fl_Double_Window(w_, h_);
    window_->callback(on_no, &state_);
    auto* icon = new Fl_Box(10, 10, 50, 50, icon_text);
    icon->box(FL_THIN_UP_BOX);
    icon->labelfont(FL_TIMES_BOLD);
    icon->labelsize(34);
    icon->color(FL_BACKGROUND2_COLOR);
    icon->labelcolor(icon_colour);
    auto* message = new Fl_Box(70, 20, text_w, text_h);
    message->copy_label(as_label(text).c_str());
    message->align(FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
  }
  ~dialog() { delete window_; }
  dialog(const dialog&) = delete;
  dialog& operator=(const dialog&) = delete;

  // A button at place 0 (rightmost), 1, ...
  template <class Button>
  Button* button(int place, const char* label, Fl_Callback* cb) {
    window_->begin();
    auto* b = new Button(w_ - 120 - place * 120, h_ - 33, 110, 23, label);
    b->callback(cb, &state_);
    window_->end();
    return b;
  }

  bool run(Fl_Widget* default_button) {
    window_->end();
    window_->set_modal();
    window_->hotspot(default_button);
    window_->show();
    while (!state_.answered && window_->shown()) Fl::wait();
    window_->hide();
    return state_.yes;
  }

 private:
  int w_ = 0, h_ = 0;
  Fl_Double_Window* window_ = nullptr;
  answer_state state_;
};

}  // namespace

namespace {
bool alerts_logged_only = false;
}

void log_alerts_only() { alerts_logged_only = true; }

void show_alert(const std::string& what_happened, const std::string& detail) {
  const std::string text = detail.empty() ? what_happened : what_happened + "\n\n" + detail;
  trace("ALERT: %s\n", text.c_str());
  if (alerts_logged_only) return;
  dialog d("!", FL_BLUE, text);
  Fl_Button* close = d.button<Fl_Return_Button>(0, _("Schließen"), on_no);
  d.run(close);
}

bool ask_yes(const std::string& question) {
  dialog d("?", FL_BLUE, question);
  d.button<Fl_Button>(0, _("Ja"), on_yes);
  Fl_Button* no = d.button<Fl_Return_Button>(1, _("Nein"), on_no);
  const bool yes = d.run(no);
  trace("QUESTION: %s ANSWER: %s\n", question.c_str(), yes ? "Ja" : "Nein");
  return yes;
}
