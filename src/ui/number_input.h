// A number field of the window. It takes "," as the decimal point as well
// as ".", under every locale (a German technician types "12,5"), and tells
// an empty field from one that holds 0.
#pragma once

#include <FL/Fl_Value_Input.H>

#include <optional>
#include <string>

#include "decimal_text.h"

// The text a field shows for v: at least min_decimals decimals, as many
// as it takes to read back as v (at most 15 significant digits), with the
// decimal separator of the language the window runs in.
std::string field_text(double v, int min_decimals);

// The decimals of a field's step (0.01: 2, 1: 0, 0: 0).
int decimals_of_step(double step);

class number_input;

// A field's number, or the translated message that says why it has none,
// naming the field by its label.
struct field_number {
  double value = 0;
  std::string refusal;  // "" when value holds the field's number
};
// The record's value a field stands for (see number_input::record_value),
// or the message why it has none; a blank field means `blank`.
field_number optional_record_number(const number_input& field, double blank);
// A field the operator must fill in: blank is refused.
field_number required_number(const number_input& field);
// A field that may stay blank, which then means `blank`.
field_number optional_number(const number_input& field, double blank);

class number_input : public Fl_Value_Input {
public:
  number_input(int x, int y, int w, int h, const char* label = nullptr);
  int handle(int event) override;

  // Whether the field holds no text (blanks only).
  bool is_blank() const;
  // The number of the field's text as it stands now, whether or not it was
  // committed; empty for a blank text or one that is no number.
  std::optional<double> number() const;
  // The field's text.
  std::string text() const { return input.value(); }
  // Empties the field; value() is then 0.
  void clear_text();
  // Shows v, also when the field holds it already (its text may not).
  void show_number(double v);

  // The field shows a record's value 10^power times as large (a length
  // stored in m and shown in cm: 2).
  void record_scale(int power_of_ten) { record_power_ = power_of_ten; }
  // Shows a record's value, scaled to the field's unit.
  void show_record_value(double v);
  // The record's value the field stands for: while its text is the one
  // show_record_value wrote, exactly the value shown (the shown text is a
  // rounding of it); else the number of its text in the record's unit.
  // Empty for a blank text or one that is no number.
  std::optional<double> record_value() const;

  // Numbers are shown with the step's decimals at least, and as many more
  // as it takes to read back as the value.
  int format(char* buffer) override;

private:
  static void text_edited(Fl_Widget*, void* self);
  // Any character may be typed; the text is read when it is used.
  void accept_any_text();
  void show_value();
  // A value set by the program: the text shows it, and no record's value.
  void value_damage() override;

  int record_power_ = 0;
  struct shown_record {
    double value;
    std::string text;
  };
  std::optional<shown_record> shown_record_;
};
