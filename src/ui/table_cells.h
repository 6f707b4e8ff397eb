// Cell drawing shared by the window's tables: headers as raised boxes,
// values centred on their background with a frame in the table's colour.
#pragma once

#include <FL/Enumerations.H>

#include <optional>
#include <string>

#include "run_completion.h"

// A header's text in a smaller font where it needs one; a cell's text
// centred, or from its start with an ellipsis where it is longer than its
// cell. Both in the current font.
void draw_header_cell(const char* text, int X, int Y, int W, int H, Fl_Color header_color);
void draw_data_cell(const char* text, int X, int Y, int W, int H, Fl_Color background, Fl_Color frame);

// The text as a cell W wide shows it in the current font: whole, or its
// start cut before a character with "…" appended ("" when not even that fits).
std::string fitted_cell_text(const char* text, int W);

// How a run ended in colour, as the result banner shows it: green within
// tolerance, yellow when a click rose outside its time window, red out of
// tolerance or stopped; green before a run has ended.
Fl_Color outcome_color(std::optional<run_outcome> outcome);
