// The certificate sections that present the stored records of a run: the tool
// (page 1), operator and torque tester (page 2) and the run header with the
// legend of formula symbols (page 3).
//
// Each section draws a sequence of two-column entries (German label and value,
// English label below) from column c1 (labels) and c2 (values), starting at
// top, and returns the new top. The records stay free of cairo, so the
// sections are free functions taking the record first.
#pragma once

#include <cairo.h>

#include "layout.h"
#include "records.h"

// A value of these three sections takes at most max_value_lines lines
// (cairo_print_two_columns), so that a page of long record texts ends
// above its number.

// Tool section with the tool picture. Throws "Unknown DIN_type and DIN_class
// combination" when the tool relies on the ISO 6789 table (accuracy 0) with a
// type/class code outside it.
double cairo_print(const test_object& to, cairo_t* cr, double c1, double c2, double top,
                   std::size_t max_value_lines = certificate::any_number_of_lines);

double cairo_print(const test_person& tp, cairo_t* cr, double c1, double c2, double top,
                   std::size_t max_value_lines = certificate::any_number_of_lines);

double cairo_print(const torque_tester& tt, cairo_t* cr, double c1, double c2, double top,
                   std::size_t max_value_lines = certificate::any_number_of_lines);

// Start, end and ambient conditions of the run, then the legend of the formula
// symbols used on the result page.
double cairo_print_header(const measurement& m, cairo_t* cr, double c1, double c2, double top);

namespace certificate {

// "rechts-/ linksdrehend", "rechtsdrehend", "linksdrehend" or empty.
std::string direction_text(int dir_of_rotation);

// Value of the "Maximum deviation" entry: the manufacturer's accuracy or the
// table's, in percent, with its source.
std::string maximum_deviation_text(const test_object& to);

}  // namespace certificate
