// The six displays of the run panel, as the controller drives them. A text
// may begin with one marker character that is not shown: "*" red (instructions),
// "+" and "-" the direction arrow; the result banner takes its colour from the run's outcome.
#include "wzk_gui_display.h"

#include <FL/Fl.H>

#include <cmath>

#include "display_marker.h"
#include "table_cells.h"
#include "wzk.h"
#include "wzk_gui.h"

namespace {

// The dial spans 270 degrees; a nominal value sits at 135 degrees from the
// middle, so both directions of rotation are drawn on the same dial.
const double dial_half_span_factor = 135.0 / 180.0;

}  // namespace

void reset_nominal_torque_color(void*) {
  vo_nominal_value->color(FL_BACKGROUND_COLOR);
  vo_nominal_value->redraw();
}

void update_nominal_torque(double v) {
  static bool first = true;
  static double old_v = 0;
  if (first) {
    old_v = v;
    first = false;
  }
  vo_nominal_value->value(v);
  // "!=" is true when either is NaN, which is highlighted as a change too.
  if (v != old_v) {
    vo_nominal_value->color(FL_YELLOW);
    vo_nominal_value->redraw();
    Fl::add_timeout(3.0, reset_nominal_torque_color);
  }
  old_v = v;
  const double r = v == 0 ? 10 : v;
  dial_torque->range(-std::fabs(r) * dial_half_span_factor, std::fabs(r) * dial_half_span_factor);
}

void update_indicated_torque(double t) {
  const double n = std::fabs(vo_nominal_value->value());
  dial_torque->value(t);
  Fl_Color c = FL_GREEN;
  if (n == 0)
    c = FL_BACKGROUND_COLOR;
  else if (std::fabs(t) > n)
    c = FL_RED;
  else if (std::fabs(t) > 0.7 * n)
    c = FL_YELLOW;
  dial_torque->color(c);
  dial_torque->redraw();
}

void update_peak_torque(double p) { vo_peak_torque->value(p); }

void update_instruction(std::string s) {
  const marked_text marked = split_display_marker(s, marked_text_kind::instruction);
  s = marked.text;
  td_instruction->textcolor(marked.marker == display_marker::error ? FL_RED : FL_BLACK);
  int d = marked.marker == display_marker::along ? 1 : marked.marker == display_marker::against ? -1 : 0;
  if (vo_nominal_value->value() < 0) d = -d;
  if (d == 1) {
    btn_direction_cw->show();
    btn_direction_ccw->hide();
  } else if (d == -1) {
    btn_direction_cw->hide();
    btn_direction_ccw->show();
  } else {
    btn_direction_cw->hide();
    btn_direction_ccw->hide();
  }
  // The buffer is rewritten only when the text changes: the controller sends
  // the same instruction every 10 ms, and each rewrite repaints the display.
  char* shown = instruction_buff->text();
  const bool same = s == shown;
  free(shown);
  if (!same) instruction_buff->text(s.c_str());
  td_instruction->redraw();
}

void update_step(std::string s, double f) {
  to_step->value(s.c_str());
  step_progress->value(static_cast<float>(f * 100));
  vo_step_progress->value(f * 100);
}


void update_result(std::string s) {
  btn_result->show();
  const marked_text marked = split_display_marker(s, marked_text_kind::verdict);
  s = marked.text;
  btn_result->color(outcome_color(myWZK ? myWZK->get_outcome() : std::nullopt));
  btn_result->copy_label(s.c_str());
  btn_result->redraw();
}
