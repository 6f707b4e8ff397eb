// Text and line primitives of the calibration certificate, its page geometry
// and the number formatting shared by every section.
//
// All coordinates are centimetres from the top left corner of the page, y
// growing downwards; text coordinates are baselines. Every primitive that
// returns a double returns the "top" at which the next text line goes, and the
// callers thread that value through a page.
#pragma once

#include <cairo.h>

#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "utf8_text.h"

namespace certificate {

// A4 page in PDF points and the scale that makes one user unit a centimetre.
constexpr double page_width_pt = 596;
constexpr double page_height_pt = 843;
constexpr double points_per_cm = 72.0 / 2.54;

// Label and value columns used throughout the certificate.
constexpr double column_labels = 1.5;
constexpr double column_values = 8.5;

// Font sizes: titles and section headings, everything else.
constexpr double size_heading = 0.5;
constexpr double size_text = 0.4;

// Length of horizontal rules and width of the result tables.
constexpr double rule_length = 18;

// The certificate's face is "Georgia": normal weight for German text and
// values, bold for English text. Where Georgia is missing, Liberation Serif
// stands in when it is installed, else fontconfig substitutes a serif face.
const char* face_name();
void select_normal(cairo_t* cr);
void select_bold(cairo_t* cr);

// Height of the current font (cairo_font_extents height).
double font_height(cairo_t* cr);

// Draws one line of text with its baseline starting at (x, y). Text that is not
// valid UTF-8 (database contents written by other programs) is repaired first,
// because cairo would otherwise put the context into an error state and leave
// the rest of the document blank.
void show_text_at(cairo_t* cr, double x, double y, const std::string& text);

// Width of text in the current face and size, from where it starts to the
// farther of its ink and its advance.
double text_width(cairo_t* cr, const std::string& text);

// The lines text takes in the current face and size when no line may be
// wider than width: broken at blanks where it can, inside a word that is
// wider alone (between two characters), and at every "\n". A line that fits
// is kept as it is. Text that is not valid UTF-8 is repaired first. An empty
// text is one empty line.
std::vector<std::string> wrapped_lines(cairo_t* cr, const std::string& text, double width);

// No bound on the lines a value takes.
constexpr std::size_t any_number_of_lines = std::numeric_limits<std::size_t>::max();

// lines cut to their first max_lines (at least one); when any was cut, the
// last kept ends in "…", shortened to stay within width.
std::vector<std::string> at_most_lines(cairo_t* cr, std::vector<std::string> lines, std::size_t max_lines,
                                       double width);

}  // namespace certificate

// Splits text at every "\n" and draws the pieces one below the other from
// (left, top); returns top advanced by one font height per piece.
double cairo_print_text(cairo_t* cr, double left, double top, const std::string& text);

// Draws text from (left, top) in lines no wider than width (wrapped_lines);
// returns top advanced by one font height per line.
double cairo_print_wrapped(cairo_t* cr, double left, double top, const std::string& text, double width);

// Entry of a record section: German label (normal) and value on one baseline,
// English label (bold) one line below; 2.5 line heights in all. A value
// wider than its column (from c2 to the end of the rule at c1 + 18) wraps
// onto the lines below it (at most max_value_lines, see at_most_lines), and
// the entry grows by a line for each line past the second. Empty texts are
// skipped. The bold face stays selected.
double cairo_print_two_columns(cairo_t* cr, double c1, double c2, double top, const std::string& c1_lang1,
                               const std::string& c1_lang2, const std::string& c2_lang,
                               std::size_t max_value_lines = certificate::any_number_of_lines);

// Legend line: formula symbol at c1, German explanation at c2, English
// explanation (bold) one line below at c2.
double cairo_print_legend(cairo_t* cr, double c1, double c2, double top, const std::string& formula,
                          const std::string& lang1, const std::string& lang2);

// Sets the line width to 0.02 (left in force for the table grids) and rules
// 18 cm from (c1, top); returns top + 1.
double cairo_horizontal_line(cairo_t* cr, double c1, double top);

// Draws str so that its ink box is centred on (x, y).
void cairo_centered_text(cairo_t* cr, double x, double y, const std::string& str);

// "Seite num / 5" centred on (10, 28) in the current face and size.
void print_page_number(cairo_t* cr, int num);

// Number formatting of the certificate: "%g" when digits < 0, else "%.*f"
// with that many decimals; a blank and the unit follow when unit is given and
// not empty. The result is at most 49 bytes (cut at a character boundary).
// The decimal separator follows the current locale.
std::string FloatToStr(double val, const char* unit, int digits);
