// Numbers in trace lines and in texts built from records.
#pragma once

#include <string>

// The text an output stream with default settings gives a double, the same
// as printf's "%g" (six significant digits, no trailing zeros), but always
// with a decimal point: the window may run under a locale with a decimal
// comma, and log lines and record texts must read the same in every language.
std::string number_text(double value);

// The shortest plain decimal (no exponent) that reads back as value, with
// at least min_decimals decimals and at most 15 significant digits, the
// most a double holds for certain: a number computed from a stored one
// (0.12345 * 100) reads as the number it stands for ("12.345"), not as
// its binary remainder ("12.345000000000001"). A value too large or too
// small for a field (beyond 1e15, below 1e-6) is written with an exponent.
// Always with a decimal point, whatever the locale.
std::string shortest_decimal_text(double value, int min_decimals);

// strtod as under the "C" locale: numbers in files are read with a decimal
// point whatever locale the program runs under.
double c_strtod(const char* text, char** end);
