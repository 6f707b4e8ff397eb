// Cell drawing shared by the window's tables: headers as raised boxes,
// values centred on their background with a frame in the table's colour.
#pragma once

#include <FL/Enumerations.H>

void draw_header_cell(const char* text, int X, int Y, int W, int H, Fl_Color header_color);
void draw_data_cell(const char* text, int X, int Y, int W, int H, Fl_Color background, Fl_Color frame);
