// Cell drawing shared by the window's tables: headers as raised boxes,
// values centred on their background with a frame in the table's colour.
#pragma once

#include <FL/Enumerations.H>

#include "display_marker.h"

void draw_header_cell(const char* text, int X, int Y, int W, int H, Fl_Color header_color);
void draw_data_cell(const char* text, int X, int Y, int W, int H, Fl_Color background, Fl_Color frame);

// A verdict's colour, as the result banner shows it: red failed, yellow in
// tolerance with a warning, green passed.
Fl_Color verdict_color(display_marker marker);
