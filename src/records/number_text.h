// Numbers in trace lines and in texts built from records.
#pragma once

#include <string>

// The text an output stream with default settings gives a double, the same
// as printf's "%g" (six significant digits, no trailing zeros), but always
// with a decimal point: the window may run under a locale with a decimal
// comma, and log lines and record texts must read the same in every language.
std::string number_text(double value);

// strtod as under the "C" locale: numbers in files are read with a decimal
// point whatever locale the program runs under.
double c_strtod(const char* text, char** end);
