// The number a number field's text holds, as the window reads it when the
// text is used: "." or "," as the decimal point under every locale (a
// German technician types "12,5"). Kept below the window so that every
// reader of such a text shares one rule.
#pragma once

#include <optional>
#include <string>

// The number a field's text holds: the whole text, surrounding blanks
// aside, with "." or "," as the decimal point. Empty when the text is empty
// or no number.
std::optional<double> decimal_from_text(const std::string& text);

// The same number 10^-power_of_ten times as large, read from the decimal
// text so that "12.345" at power 2 is exactly the double nearest 0.12345.
std::optional<double> scaled_decimal_from_text(const std::string& text, int power_of_ten);
