// A number field of the window. It takes "," as the decimal point as well
// as ".", under every locale (a German technician types "12,5"), and tells
// an empty field from one that holds 0.
#pragma once

#include <FL/Fl_Value_Input.H>

#include <optional>
#include <string>

// The number a field's text holds: the whole text, surrounding blanks
// aside, with "." or "," as the decimal point. Empty when the text is empty
// or no number.
std::optional<double> decimal_from_text(const std::string& text);

class number_input;

// A field's number, or the translated message that says why it has none,
// naming the field by its label.
struct field_number {
  double value = 0;
  std::string refusal;  // "" when value holds the field's number
};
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

private:
  static void text_edited(Fl_Widget*, void* self);
  // Any character may be typed; the text is read when it is used.
  void accept_any_text();
  void show_value();
};
