/*
 * Judges the measured values of a run series by series and sets them out as ruled tables, followed
 * by the notes on uncertainty and the conformity statement. The tables take two steps: the layout
 * functions turn a judgement into a table_drawing, a list of line segments and placed texts that
 * needs no cairo context, and draw_table then puts that list on the page. Positions flow
 * downwards, as the printing functions take top and return where the next block begins. Two flags
 * passed by reference gather the outcome over all series, so the tables must be printed before the
 * footnote and the conformity text that depend on them.
 */
#include "result_tables.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "layout.h"
#include "number_text.h"
#include "program_log.h"

using namespace certificate;

namespace {

// Checks that first..last names items of the run before a table indexes them.
void check_range(const measurement& m, unsigned first, unsigned last, const char* table) {
  // An empty run fails here for whatever range is asked, since last >= 0 holds. Refusing first >
  // last also protects the unsigned count last - first + 1 used for the mean.
  if (first > last || last >= m.measurement_items.size())
    throw std::out_of_range(std::string("measurement::") + table + ": items " + std::to_string(first) + ".." +
                            std::to_string(last) + " outside the run's " +
                            std::to_string(m.measurement_items.size()) + " items");
}

// Needs a range that check_range has accepted: the divisor is then at least 1. Items 5..9, for
// example, are divided by 9 - 5 + 1 = 5.
double mean_indicated_value(const measurement& m, unsigned first, unsigned last) {
  double sum = 0;
  for (unsigned i = first; i <= last; ++i) sum += m.measurement_items[i]->indicated_value;
  return sum / (last - first + 1);
}

std::string torque_text(double value, bool timing_ok, int digits) {
  return FloatToStr(value, timing_ok ? "Nm" : "Nm*", digits);  // "*" refers to the footnote
}

// Takes a value already in percent: 2.345678 becomes "(2.35 %)". The text normally fits the stack
// buffer; a longer one is formatted a second time into a string of the exact length.
std::string bracketed_percent(double percent) {
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "(%.2f %%)", percent);
  if (n >= 0 && static_cast<std::size_t>(n) < sizeof buf) return buf;
  // snprintf returned the length without the terminating zero, so one more character is reserved
  // for it and cut off again by the resize below.
  std::string big(static_cast<std::size_t>(n) + 1, '\0');  // absurd values from foreign databases
  std::snprintf(&big[0], big.size(), "(%.2f %%)", percent);
  big.resize(static_cast<std::size_t>(n));
  return big;
}

const char* verdict_text(bool ok) { return ok ? "pass" : "fail"; }

}  // namespace

namespace certificate {

// Unlike the other texts here, the two rules carry no line breaks of their own, because
// cairo_print_wrapped breaks them at rule_length. They state the same rule and are printed one
// below the other, so a change to one needs the same change in the other.
const char* const decision_rule_german =
    "Entscheidungsregel: einfache Akzeptanz ohne Schutzband (ILAC-G8:09/2019); die erweiterte Messunsicherheit aus "
    "Messgerät und Bediener ist kleiner als ein Viertel der höchstzulässigen Abweichung.";
const char* const decision_rule_english =
    "Decision rule: simple acceptance without guard band (ILAC-G8:09/2019); the expanded uncertainty of torque "
    "tester and operator is below a quarter of the maximum permissible deviation.";

// total_uncertainty() is a relative standard uncertainty given as a fraction; the 2 is the
// coverage factor k=2 and the 100 turns it into percent. A fraction of 0.004 is therefore shown as
// 0.8 percent.
std::string expanded_uncertainty_text(const measurement& m) {
  return FloatToStr(2 * m.total_uncertainty() * 100, "%", 2);
}

// Lays out one row per reference value in eight equal columns: Xa, five measured values, u and the
// verdict. The judgement must hold one entry per item of its range, in the same order, because
// values are looked up by their distance from first.
table_drawing layout_5_meas_table(const measurement& m, const series_judgement& judged, double c1, double top,
                                  double font_height) {
  const unsigned first = judged.first, last = judged.last;
  check_range(m, first, last, "cairo_print_5_meas_table");
  constexpr double width = rule_length, band = 1.5;
  constexpr double cw = width / 8;
  // Room for the two text lines of a cell, the torque and below it the deviation in brackets.
  const double rh = 2.8 * font_height;
  const double w = m.total_uncertainty();
  const int digits = m.tt.digits();

  table_drawing t;
  t.lines.push_back({c1, top, c1 + width, top});
  t.lines.push_back({c1, top + band, c1 + width, top + band});

  double previous_nominal = 0;
  int row = 0, column = 0, count = 0;
  bool series_ok = true, new_row = true;
  // y is the bottom rule of the current row, and the texts of the row are placed upwards from it.
  double y = top + band;
  for (unsigned i = first; i <= last; ++i) {
    const measurement_item& item = *m.measurement_items[i];
    const value_judgement& v = judged.values[i - first];
    const double Xa = v.reference;
    trace("new_row=%d nominal_value=%s old_nominal_value=%s row=%d col=%d\n", new_row ? 1 : 0,
          number_text(Xa).c_str(), number_text(previous_nominal).c_str(), row, column);
    // The comparison is exact, so values share a row only when their references are identical and
    // follow one another.
    if (Xa != previous_nominal) {
      new_row = true;
      count = 0;
    }
    if (new_row) {
      ++row;
      column = 0;
      // With a font height of 0.5 a row is 1.4 high, so for top = 2 the first row ends at 2 + 1.5
      // + 1.4 = 4.9 and the second at 6.3.
      y = top + band + row * rh;
      t.lines.push_back({c1, y, c1 + width, y});
      if (Xa != previous_nominal) t.texts.push_back({c1 + cw / 2, y - rh / 2, FloatToStr(Xa, "Nm", digits), false});
      // w is relative, so u in Nm is its product with the reference: 0.004 at 100 Nm gives 0.4 Nm.
      // The absolute value keeps u positive for a negative reference.
      t.texts.push_back({c1 + width - 1.5 * cw, y - rh / 2, FloatToStr(std::fabs(w * Xa), "Nm", digits), false});
      new_row = false;
    }
    // A sixth value would get x = c1 + 6.5 * cw, the centre of the u column, and overprint it; the
    // layout is abandoned instead.
    if (column >= 5) throw std::runtime_error("measurement::cairo_print_5_meas_table more than 5 columns");
    const bool value_ok = v.within_tolerance;
    if (!value_ok) series_ok = false;
    // Centre of the value's column: column 0 lies at 1.5 * cw, since the first cell of the row
    // holds Xa.
    const double x = c1 + (column + 1.5) * cw;
    t.texts.push_back({x, y - 2 * rh / 3, torque_text(item.indicated_value, v.timing_ok, digits), !value_ok});
    // The deviation is a fraction, so 0.0234 appears as "(2.34 %)". Torque and deviation turn red
    // together; a timing violation alone only adds the asterisk.
    t.texts.push_back({x, y - rh / 3, bracketed_percent(100 * v.deviation), !value_ok});
    ++count;
    ++column;
    // The verdict belongs to the row as a whole and is written with its fifth value; one value out
    // of tolerance is enough for "fail". The flag then starts afresh for the next row.
    if (count == 5) {
      t.texts.push_back({c1 + width - cw / 2, y - rh / 2, verdict_text(series_ok), !series_ok});
      series_ok = true;
    }
    previous_nominal = Xa;
  }

  const double bottom = top + band + row * rh;
  // Nine rules bound the eight columns. Those numbered 2 to 5 separate the value columns from one
  // another and start one row height above the end of the heading band instead of at top.
  for (int j = 0; j <= 8; ++j) {
    const bool under_value_heading = j >= 2 && j <= 5;  // the band above the five headings stays open
    t.lines.push_back({c1 + j * cw, under_value_heading ? top + band - rh : top, c1 + j * cw, bottom});
  }
  for (int j = 1; j <= 5; ++j) {
    const double x = c1 + (j + 0.5) * cw;
    t.texts.push_back({x, top + band - 2 * rh / 3, "Xr" + std::to_string(j), false});
    t.texts.push_back({x, top + band - rh / 3, "(as)", false});
  }
  t.texts.push_back({c1 + cw / 2, top + band - rh / 2, "Xa", false});
  t.texts.push_back({c1 + width - 1.5 * cw, top + band - rh / 2, "u", false});
  // Leaves half a row free below the grid: after two rows the next block starts 2.5 row heights
  // below the band.
  t.next_top = top + band + (row + 0.5) * rh;
  return t;
}

// Lays out one row per item in five equal columns: reference, measured value, deviation, u and
// verdict. Equal references are neither merged nor limited in number here, so the table grows with
// the length of the series.
table_drawing layout_1_meas_table(const measurement& m, const series_judgement& judged, double c1, double top,
                                  double font_height) {
  const unsigned first = judged.first, last = judged.last;
  check_range(m, first, last, "cairo_print_1_meas_table");
  constexpr double width = rule_length;
  constexpr double cw = width / 5;
  const double fh = font_height;
  const double band = 2 * fh, rh = 1.5 * fh;
  const double w = m.total_uncertainty();
  const int digits = m.tt.digits();
  // The mean serves the trace output only. The Xa column shows the reference stored in the
  // judgement, so changing this line does not change the certificate.
  const double mean = mean_indicated_value(m, first, last);

  table_drawing t;
  t.lines.push_back({c1, top, c1 + width, top});
  t.lines.push_back({c1, top + band, c1 + width, top + band});
  trace("first=%u last=%u mean=%s\n", first, last, number_text(mean).c_str());

  double previous_nominal = 0;
  int row = 0;
  for (unsigned i = first; i <= last; ++i) {
    const measurement_item& item = *m.measurement_items[i];
    const value_judgement& v = judged.values[i - first];
    const double Xa = v.reference;
    trace(" nominal_value=%s old_nominal_value=%s row=%d indicated_value = %s\n", number_text(Xa).c_str(),
          number_text(previous_nominal).c_str(), row, number_text(item.indicated_value).c_str());
    ++row;
    const double y = top + band + row * rh;
    t.lines.push_back({c1, y, c1 + width, y});
    t.texts.push_back({c1 + 0.5 * cw, y - rh / 2, FloatToStr(Xa, "Nm", digits), false});
    t.texts.push_back({c1 + 3.5 * cw, y - rh / 2, FloatToStr(std::fabs(w * Xa), "Nm", digits), false});
    const bool value_ok = v.within_tolerance;
    t.texts.push_back({c1 + 1.5 * cw, y - rh / 2, torque_text(item.indicated_value, v.timing_ok, digits), !value_ok});
    t.texts.push_back({c1 + 2.5 * cw, y - rh / 2, FloatToStr(100 * v.deviation, "%", 2), !value_ok});
    // Here a verdict covers a single value, unlike the table with five values, where it covers the
    // row.
    t.texts.push_back({c1 + 4.5 * cw, y - rh / 2, verdict_text(value_ok), !value_ok});
    previous_nominal = Xa;
  }

  const double bottom = top + band + row * rh;
  for (int j = 0; j <= 5; ++j) t.lines.push_back({c1 + j * cw, top, c1 + j * cw, bottom});
  // Middle of the heading band, which is two font heights tall.
  const double heading_y = top + fh;
  // Only the heading depends on the kind of tool; the number below it is the judgement's reference
  // in both cases.
  t.texts.push_back(
      {c1 + 0.5 * cw, heading_y, m.to.has_fixed_trigger() ? "Nennwert (Xa)" : "arith. Mittel (Xa)", false});
  t.texts.push_back({c1 + 1.5 * cw, heading_y, "Bezugswert (Xr)", false});
  t.texts.push_back({c1 + 2.5 * cw, heading_y, "Abweichung", false});
  t.texts.push_back({c1 + 3.5 * cw, heading_y, "u", false});
  t.texts.push_back({c1 + 4.5 * cw, heading_y, "Bewertung", false});
  t.next_top = top + band + (row + 1) * rh;
  return t;
}

namespace {

// Judges items first..last for a table and adds the outcome to the run's flags.
series_judgement judge_for_table(const measurement& m, unsigned first, unsigned last, const char* table,
                                 bool& values_below_max_deviation, bool& timing_violation) {
  // Checked before judging, so a bad range throws with both flags untouched. The layout checks
  // again, because it can also be called directly with a judgement made elsewhere.
  check_range(m, first, last, table);
  series_judgement judged = judge_ISO6789_series(m, first, last);
  for (const value_judgement& v : judged.values) {
    // The flags move in one direction only: the first can only be cleared, the second only set. A
    // later good series therefore cannot hide an earlier bad one, and the caller has to start with
    // true and false, as report_result does.
    if (!v.within_tolerance) values_below_max_deviation = false;
    if (!v.timing_ok) timing_violation = true;
  }
  return judged;
}

}  // namespace

// Judges the range itself and hands the result to the overload above. The flags are already
// updated when the layout begins, so they keep the outcome even if the layout throws.
table_drawing layout_5_meas_table(const measurement& m, double c1, double top, double font_height, unsigned first,
                                  unsigned last, bool& values_below_max_deviation, bool& timing_violation) {
  const series_judgement judged = judge_for_table(m, first, last, "cairo_print_5_meas_table",
                                                  values_below_max_deviation, timing_violation);
  return layout_5_meas_table(m, judged, c1, top, font_height);
}

table_drawing layout_1_meas_table(const measurement& m, double c1, double top, double font_height, unsigned first,
                                  unsigned last, bool& values_below_max_deviation, bool& timing_violation) {
  const series_judgement judged = judge_for_table(m, first, last, "cairo_print_1_meas_table",
                                                  values_below_max_deviation, timing_violation);
  return layout_1_meas_table(m, judged, c1, top, font_height);
}

// Expects black as the current colour: the grid is stroked with whatever is set, and the first
// texts are taken to be black already.
void draw_table(cairo_t* cr, const table_drawing& table) {
  // One path for the whole grid: the rules share the line width set by the page.
  for (const line_segment& l : table.lines) {
    cairo_move_to(cr, l.x0, l.y0);
    cairo_line_to(cr, l.x1, l.y1);
  }
  cairo_stroke(cr);
  bool red = false;
  for (const placed_text& t : table.texts) {
    // The colour is changed only where red and black texts meet, not for each text.
    if (t.red != red) {
      red = t.red;
      cairo_set_source_rgb(cr, red ? 1 : 0, 0, 0);
    }
    cairo_centered_text(cr, t.x, t.y, t.text);
  }
  // Without this, a table ending in a red text would leave the following paragraphs red.
  if (red) cairo_set_source_rgb(cr, 0, 0, 0);
}

}  // namespace certificate

double cairo_print_5_meas_table(const measurement& m, cairo_t* cr, double c1, double top, unsigned first,
                                unsigned last, bool& values_below_max_deviation, bool& timing_violation) {
  // The face is selected before font_height(cr) is asked, because the row height is derived from
  // the answer.
  select_normal(cr);
  const table_drawing t = layout_5_meas_table(m, c1, top, font_height(cr), first, last, values_below_max_deviation,
                                              timing_violation);
  draw_table(cr, t);
  return t.next_top;
}

double cairo_print_1_meas_table(const measurement& m, cairo_t* cr, double c1, double top, unsigned first,
                                unsigned last, bool& values_below_max_deviation, bool& timing_violation) {
  select_normal(cr);
  const table_drawing t = layout_1_meas_table(m, c1, top, font_height(cr), first, last, values_below_max_deviation,
                                              timing_violation);
  draw_table(cr, t);
  return t.next_top;
}

double cairo_print(const measurement& m, cairo_t* cr, double c1, double /*c2*/, double top,
                   bool& values_below_max_deviation, bool& timing_violation) {
  // A tool without a scale gets the table with one value per row, any other the table with five.
  // The choice holds for all series of the run.
  const bool one_value_table = m.to.has_no_scale();
  for (const auto& [first, last] : split_into_series(m))
    top = one_value_table
              ? cairo_print_1_meas_table(m, cr, c1, top, first, last, values_below_max_deviation, timing_violation)
              : cairo_print_5_meas_table(m, cr, c1, top, first, last, values_below_max_deviation, timing_violation);

  // Tested after the last table, so the footnote appears once, however many series contain a value
  // marked with the asterisk.
  if (timing_violation) {
    select_normal(cr);
    top = cairo_print_text(cr, c1, top,
                           "*) Die Mindestzeit, um das Drehmoment von 80% des Zielwerts bis auf den Zielwert zu\n"
                           "erhöhen, wurde nicht eingehalten (siehe DIN EN ISO 6789 Kapitel 6.3.2).");
    select_bold(cr);
    top = cairo_print_text(cr, c1, top + 0.2,
                           "The minimal rise time from 80% to 100% of nominal value was not reached\n"
                           "(see DIN EN ISO 6789 chapter 6.3.2).");
  }

  // Formed once, so that the German and the English sentence quote the same figure.
  const std::string U = expanded_uncertainty_text(m);
  select_normal(cr);
  top = cairo_print_text(cr, c1, top + 0.5,
                         "Das Intervall der maximalen relativen erweiterten Messunsicherheit aus Messgerät\n"
                         "und Anwender von " +
                             U +
                             " ist kleiner als ein Viertel der höchstzulässigen Abweichung des\n"
                             "Drehmoment-Schraubwerkzeugs.");
  select_bold(cr);
  top = cairo_print_text(cr, c1, top + 0.2,
                         "The interval " + U +
                             " of maximum relative expanded uncertainty of measurement\n"
                             "of device and operator is lower than 25% of maximum error of calibration object.");
  return top;
}

// The statement follows from the flag alone, which is read and not changed here. It is final only
// after cairo_print has gone through all series; called earlier, it would report the starting
// value. Timing violations have no influence on it.
double cairo_print_conformity(const measurement& /*m*/, cairo_t* cr, double c1, double top,
                              bool& values_below_max_deviation) {
  cairo_set_font_size(cr, size_heading);
  top = cairo_print_two_columns(cr, c1, column_values, top, "Konformitätsaussage", "Conformity", "");
  // The text size stays set on return, so what the caller prints next is no longer in heading
  // size.
  cairo_set_font_size(cr, size_text);
  select_normal(cr);
  top = cairo_print_text(cr, c1, top,
                         values_below_max_deviation
                             ? "Messwerte liegen innerhalb der zulässigen Abweichungen nach ISO 6789:2003-10."
                             : "Messwerte liegen außerhalb der zulässigen Abweichungen nach ISO 6789:2003-10.");
  select_bold(cr);
  top = cairo_print_text(cr, c1, top + 0.2,
                         values_below_max_deviation ? "Measurement values within allowed error of ISO 6789:2003-10."
                                                    : "Measurement values outside allowed error of ISO 6789:2003-10.");
  select_normal(cr);
  top = cairo_print_wrapped(cr, c1, top + 0.3, decision_rule_german, rule_length);
  select_bold(cr);
  top = cairo_print_wrapped(cr, c1, top + 0.2, decision_rule_english, rule_length);
  return top + 1;
}
