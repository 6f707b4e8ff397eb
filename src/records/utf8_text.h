// Checking and repairing UTF-8 text. Record texts come from people and from
// databases written by other programs; the station stores only valid UTF-8,
// and shows what others stored with each invalid byte as "?".
#pragma once

#include <string>
#include <string_view>

// Whether every byte of text belongs to a valid UTF-8 sequence (no overlong
// form, no surrogate, nothing beyond U+10FFFF).
bool is_valid_utf8(std::string_view text);

// The text with every byte that is not part of a valid UTF-8 sequence
// replaced by "?".
std::string valid_utf8(std::string_view text);

// Whether text holds nothing but spaces, tabs and line breaks (or nothing).
bool is_blank(std::string_view text);
