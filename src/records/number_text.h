// Numbers in trace lines and in texts built from records.
#pragma once

#include <string>

// The text an output stream with default settings gives a double, the same
// as printf's "%g" (six significant digits, no trailing zeros), but always
// with a decimal point: the window may run under a locale with a decimal
// comma, and log lines and record texts must read the same in every language.
std::string number_text(double value);
