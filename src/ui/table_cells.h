// Cell drawing shared by the window's tables: headers as raised boxes,
// values centred on their background with a frame in the table's colour.
#pragma once

#include <FL/Enumerations.H>

#include <optional>

#include "run_completion.h"

void draw_header_cell(const char* text, int X, int Y, int W, int H, Fl_Color header_color);
void draw_data_cell(const char* text, int X, int Y, int W, int H, Fl_Color background, Fl_Color frame);

// How a run ended in colour, as the result banner shows it: green within
// tolerance, yellow when a click rose outside its time window, red out of
// tolerance or stopped; green before a run has ended.
Fl_Color outcome_color(std::optional<run_outcome> outcome);
