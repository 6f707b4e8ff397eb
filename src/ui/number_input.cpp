#include "number_input.h"

#include <FL/Fl.H>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>

#include "i18n.h"
#include "number_text.h"

std::string field_text(double v, int min_decimals) {
  std::string text = shortest_decimal_text(v, min_decimals);
  // The window writes numbers as its language does ("12,5" in German).
  const std::string separator = std::localeconv()->decimal_point;
  const std::size_t point = text.find('.');
  if (point != std::string::npos && separator != ".") text.replace(point, 1, separator);
  return text;
}

int decimals_of_step(double step) {
  if (!(step > 0)) return 0;
  for (int d = 0; d < 12; ++d) {
    const double scaled = step * std::pow(10.0, d);
    if (std::fabs(scaled - std::round(scaled)) <= 1e-9 * std::max(1.0, scaled)) return d;
  }
  return 12;
}

number_input::number_input(int x, int y, int w, int h, const char* label) : Fl_Value_Input(x, y, w, h, label) {
  input.callback(text_edited, this);
  accept_any_text();
}

void number_input::accept_any_text() { input.type(FL_NORMAL_INPUT); }

int number_input::handle(int event) {
  // The base class makes its text a float or integer input at every event
  // it passes on, which swallows a typed ",".
  const int used = Fl_Value_Input::handle(event);
  accept_any_text();
  return used;
}

void number_input::show_value() {
  char text[128];
  format(text);
  input.value(text);
}

int number_input::format(char* buffer) {
  // FLTK hands a buffer of 128 characters.
  return std::snprintf(buffer, 128, "%s", field_text(value(), decimals_of_step(step())).c_str());
}

void number_input::value_damage() {
  char text[128];
  format(text);
  input.value(text);
  input.mark(input.position());  // no selection left over
  shown_record_.reset();
}

void number_input::show_number(double v) {
  set_value(v);
  value_damage();
}

void number_input::show_record_value(double v) {
  show_number(v * std::pow(10.0, record_power_));
  shown_record_ = shown_record{v, input.value()};
}

std::optional<double> number_input::record_value() const {
  if (shown_record_ && shown_record_->text == input.value()) return shown_record_->value;
  return scaled_decimal_from_text(input.value(), record_power_);
}

bool number_input::is_blank() const { return std::string(input.value()).find_first_not_of(" \t") == std::string::npos; }

std::optional<double> number_input::number() const { return decimal_from_text(input.value()); }

void number_input::clear_text() {
  set_value(0);
  input.value("");
  shown_record_.reset();
}

// A text that is no number (yet) leaves the value as it was: the field's
// user reads the text itself when it is used. A field that takes its text
// only on Enter or when left shows its value again instead.
void number_input::text_edited(Fl_Widget*, void* self) {
  auto& field = *static_cast<number_input*>(self);
  const std::optional<double> v = field.number();
  if (!v) {
    if (!(field.when() & FL_WHEN_CHANGED)) field.show_value();
    return;
  }
  if (*v != field.value() || (field.when() & FL_WHEN_NOT_CHANGED)) {
    field.set_value(*v);
    field.set_changed();
    if (field.when()) field.do_callback();
  }
}

namespace {

std::string field_message(const char* msgid, const number_input& field) {
  const std::string label = field.label() ? field.label() : "";
  const std::string text = field.text();
  char message[512];
  std::snprintf(message, sizeof message, translated_format(msgid), label.c_str(), text.c_str());
  return message;
}

field_number number_or_refusal(const number_input& field, std::optional<double> v) {
  field_number n;
  if (v)
    n.value = *v;
  else
    n.refusal = field_message(N_("Das Feld \"%s\" enthält keine Zahl: \"%s\"."), field);
  return n;
}

field_number read_number(const number_input& field) { return number_or_refusal(field, field.number()); }

}  // namespace

field_number required_number(const number_input& field) {
  if (field.is_blank()) {
    field_number n;
    n.refusal = field_message(N_("Das Feld \"%s\" ist leer; bitte einen Wert eingeben."), field);
    return n;
  }
  return read_number(field);
}

field_number optional_number(const number_input& field, double blank) {
  if (field.is_blank()) return {blank, ""};
  return read_number(field);
}

field_number optional_record_number(const number_input& field, double blank) {
  if (field.is_blank()) return {blank, ""};
  return number_or_refusal(field, field.record_value());
}
