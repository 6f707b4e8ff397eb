// The result page of the certificate: one table per direction of rotation
// with every measured value, its relative deviation, the uncertainty per
// nominal value and a pass/fail verdict, then the footnote on click timing and
// the statement on the measurement uncertainty; and the conformity statement
// that opens the last page.
//
// The tables draw the judgement of their values (judgement.h). The printing
// functions add it to the caller's flags: they only ever clear
// values_below_max_deviation and only ever set timing_violation, so one pair
// of flags collects the verdict of all tables of a run.
#pragma once

#include <cairo.h>

#include <string>
#include <vector>

#include "judgement.h"
#include "records.h"

// All tables of the run, the footnote (when a click broke its time window) and
// the uncertainty statement. c2 is not used.
double cairo_print(const measurement& m, cairo_t* cr, double c1, double c2, double top,
                   bool& values_below_max_deviation, bool& timing_violation);

// Table for tools with a scale: five values per nominal value side by side.
// first and last are inclusive indices into the run's items. Throws
// "measurement::cairo_print_5_meas_table more than 5 columns" when a row would
// get a sixth value.
double cairo_print_5_meas_table(const measurement& m, cairo_t* cr, double c1, double top, unsigned first,
                                unsigned last, bool& values_below_max_deviation, bool& timing_violation);

// Table for tools without a scale ("IIB", "IIC", "IIE", "IIF"): one row per value.
double cairo_print_1_meas_table(const measurement& m, cairo_t* cr, double c1, double top, unsigned first,
                                unsigned last, bool& values_below_max_deviation, bool& timing_violation);

// "Konformitätsaussage" / "Conformity", the statement within or outside the
// permissible deviations and the decision rule it follows.
double cairo_print_conformity(const measurement& m, cairo_t* cr, double c1, double top,
                              bool& values_below_max_deviation);

namespace certificate {

// A text centred on (x, y), black or red.
struct placed_text {
  double x, y;
  std::string text;
  bool red;
};

struct line_segment {
  double x0, y0, x1, y1;
};

// What a table draws, laid out but not yet drawn, and the top below it.
struct table_drawing {
  std::vector<line_segment> lines;
  std::vector<placed_text> texts;
  double next_top = 0;
};

// Lay out the table of a judged series; font_height is the height of
// "Georgia" normal at the current size.
table_drawing layout_5_meas_table(const measurement& m, const series_judgement& judged, double c1, double top,
                                  double font_height);
table_drawing layout_1_meas_table(const measurement& m, const series_judgement& judged, double c1, double top,
                                  double font_height);

// Judge items first..last (adding the outcome to the two flags) and lay out
// their table.
table_drawing layout_5_meas_table(const measurement& m, double c1, double top, double font_height, unsigned first,
                                  unsigned last, bool& values_below_max_deviation, bool& timing_violation);
table_drawing layout_1_meas_table(const measurement& m, double c1, double top, double font_height, unsigned first,
                                  unsigned last, bool& values_below_max_deviation, bool& timing_violation);

// Strokes the lines (current line width) and draws the texts in the current face.
void draw_table(cairo_t* cr, const table_drawing& table);

// The series of a run (see judgement.h).
using ::split_into_series;

// The decision rule of the conformity statement, in German and English:
// simple acceptance, which ILAC-G8 allows where the uncertainty is small
// against the tolerance, as the start of every ISO 6789 run ensures.
extern const char* const decision_rule_german;
extern const char* const decision_rule_english;

// Expanded uncertainty 2 * w in percent with two decimals, e.g. "0.60 %".
std::string expanded_uncertainty_text(const measurement& m);

}  // namespace certificate
