/*
 * Decides from the first character and the kind of text whether it is a marker, and removes it
 * only then.
 */
#include "display_marker.h"

namespace {

display_marker marker_of(char c, marked_text_kind kind) {
  switch (c) {
    case '*': return display_marker::error;
    // A verdict beginning with "+" keeps it as text, while "*" counts in both kinds.
    case '+': return kind == marked_text_kind::instruction ? display_marker::along : display_marker::none;
    case '-': return kind == marked_text_kind::instruction ? display_marker::against : display_marker::none;
    case '#': return kind == marked_text_kind::verdict ? display_marker::warning : display_marker::none;
    default: return display_marker::none;
  }
}

}  // namespace

marked_text split_display_marker(const std::string& text, marked_text_kind kind) {
  marked_text out;
  // The empty text is handled first, so marker_of always gets a real character.
  out.marker = text.empty() ? display_marker::none : marker_of(text[0], kind);
  out.text = out.marker == display_marker::none ? text : text.substr(1);
  return out;
}
