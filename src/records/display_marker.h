// The display marker of the station's texts: an instruction or a verdict
// may begin with one character that is not shown but selects how the text
// is shown. It is part of the gettext message id, so translations keep it.
//   instructions: "+" arrow in the direction of the nominal value,
//                 "-" arrow against it, "*" error colour;
//   verdicts:     "*" error colour (failed), "#" warning colour (in
//                 tolerance, but a click broke its time window).
// Every front end splits texts here.
#pragma once

#include <string>

enum class display_marker { none, along, against, error, warning };

// Which texts a marker belongs to: the same character may be text in the other kind.
enum class marked_text_kind { instruction, verdict };

struct marked_text {
  display_marker marker = display_marker::none;
  std::string text;  // the text without its marker
};

// Splits the leading marker off a text of the given kind; a character that
// is no marker of that kind stays part of the text.
marked_text split_display_marker(const std::string& text, marked_text_kind kind);

// A verdict that is not a plain pass: failed or with a warning.
inline bool is_failure_or_warning(display_marker m) { return m == display_marker::error || m == display_marker::warning; }
