#include "result_tables.h"

#include <cmath>
#include <cstdio>
#include <iostream>
#include <stdexcept>

#include "layout.h"

using namespace certificate;

namespace {

// Checks that first..last names items of the run before a table indexes them.
void check_range(const measurement& m, unsigned first, unsigned last, const char* table) {
  if (first > last || last >= m.measurement_items.size())
    throw std::out_of_range(std::string("measurement::") + table + ": items " + std::to_string(first) + ".." +
                            std::to_string(last) + " outside the run's " +
                            std::to_string(m.measurement_items.size()) + " items");
}

double mean_indicated_value(const measurement& m, unsigned first, unsigned last) {
  double sum = 0;
  for (unsigned i = first; i <= last; ++i) sum += m.measurement_items[i]->indicated_value;
  return sum / (last - first + 1);
}

// Tools without scale and without fixed trigger ("IIC", "IIF") have no nominal
// value of their own: each value of a series is compared with the series mean.
bool uses_mean_as_nominal_value(const test_object& to) { return to.has_no_scale() && !to.has_fixed_trigger(); }

// A click of a type II tool must rise from 80 % to the click within the time
// window; a max_t of 0 stands for no upper limit.
bool rise_time_compliant(const test_object& to, const measurement_item& item) {
  double min_t = 0, max_t = 0;
  to.get_timing_from_DIN(item.nominal_value, min_t, max_t);
  return item.rise_time >= min_t && (item.rise_time <= max_t || max_t == 0);
}

std::string torque_text(double value, bool timing_ok, int digits) {
  return FloatToStr(value, timing_ok ? "Nm" : "Nm*", digits);  // "*" refers to the footnote
}

std::string bracketed_percent(double percent) {
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "(%.2f %%)", percent);
  if (n >= 0 && static_cast<std::size_t>(n) < sizeof buf) return buf;
  std::string big(static_cast<std::size_t>(n) + 1, '\0');  // absurd values from foreign databases
  std::snprintf(&big[0], big.size(), "(%.2f %%)", percent);
  big.resize(static_cast<std::size_t>(n));
  return big;
}

const char* verdict_text(bool ok) { return ok ? "pass" : "fail"; }

}  // namespace

namespace certificate {

std::vector<std::pair<unsigned, unsigned>> split_into_series(const measurement& m) {
  std::vector<std::pair<unsigned, unsigned>> series;
  const unsigned n = static_cast<unsigned>(m.measurement_items.size());
  unsigned start = 0;
  for (unsigned i = 1; i < n; ++i) {
    const bool positive = m.measurement_items[i]->nominal_value > 0;
    const bool previous_positive = m.measurement_items[i - 1]->nominal_value > 0;
    if (positive != previous_positive) {
      series.emplace_back(start, i - 1);
      start = i;
    }
  }
  if (n > 0) series.emplace_back(start, n - 1);
  return series;
}

std::string expanded_uncertainty_text(const measurement& m) {
  return FloatToStr(2 * m.total_uncertainty() * 100, "%", 2);
}

table_drawing layout_5_meas_table(const measurement& m, double c1, double top, double font_height, unsigned first,
                                  unsigned last, bool& values_below_max_deviation, bool& timing_violation) {
  check_range(m, first, last, "cairo_print_5_meas_table");
  constexpr double width = rule_length, band = 1.5;
  constexpr double cw = width / 8;
  const double rh = 2.8 * font_height;
  const double tolerance = m.to.get_accuracy();
  const double w = m.total_uncertainty();
  const int digits = m.tt.digits();
  const bool type_two = m.to.is_type(2);
  const bool use_mean = uses_mean_as_nominal_value(m.to);
  const double mean = mean_indicated_value(m, first, last);

  table_drawing t;
  t.lines.push_back({c1, top, c1 + width, top});
  t.lines.push_back({c1, top + band, c1 + width, top + band});

  double previous_nominal = 0;
  int row = 0, column = 0, count = 0;
  bool series_ok = true, new_row = true;
  double y = top + band;
  for (unsigned i = first; i <= last; ++i) {
    const measurement_item& item = *m.measurement_items[i];
    const double Xa = use_mean ? mean : item.nominal_value;
    std::cout << "new_row=" << new_row << " nominal_value=" << Xa << " old_nominal_value=" << previous_nominal
              << " row=" << row << " col=" << column << "\n";
    if (Xa != previous_nominal) {
      new_row = true;
      count = 0;
    }
    if (new_row) {
      ++row;
      column = 0;
      y = top + band + row * rh;
      t.lines.push_back({c1, y, c1 + width, y});
      if (Xa != previous_nominal) t.texts.push_back({c1 + cw / 2, y - rh / 2, FloatToStr(Xa, "Nm", digits), false});
      t.texts.push_back({c1 + width - 1.5 * cw, y - rh / 2, FloatToStr(std::fabs(w * Xa), "Nm", digits), false});
      new_row = false;
    }
    if (column >= 5) throw std::runtime_error("measurement::cairo_print_5_meas_table more than 5 columns");
    const bool value_ok = item.is_in(tolerance, Xa);
    if (!value_ok) {
      series_ok = false;
      values_below_max_deviation = false;
    }
    bool timing_ok = true;
    if (type_two) {
      timing_ok = rise_time_compliant(m.to, item);
      if (!timing_ok) timing_violation = true;
    }
    const double x = c1 + (column + 1.5) * cw;
    t.texts.push_back({x, y - 2 * rh / 3, torque_text(item.indicated_value, timing_ok, digits), !value_ok});
    t.texts.push_back({x, y - rh / 3, bracketed_percent(100 * item.rel_deviation(Xa)), !value_ok});
    ++count;
    ++column;
    if (count == 5) {
      t.texts.push_back({c1 + width - cw / 2, y - rh / 2, verdict_text(series_ok), !series_ok});
      series_ok = true;
    }
    previous_nominal = Xa;
  }

  const double bottom = top + band + row * rh;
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
  t.next_top = top + band + (row + 0.5) * rh;
  return t;
}

table_drawing layout_1_meas_table(const measurement& m, double c1, double top, double font_height, unsigned first,
                                  unsigned last, bool& values_below_max_deviation, bool& timing_violation) {
  check_range(m, first, last, "cairo_print_1_meas_table");
  constexpr double width = rule_length;
  constexpr double cw = width / 5;
  const double fh = font_height;
  const double band = 2 * fh, rh = 1.5 * fh;
  const double tolerance = m.to.get_accuracy();
  const double w = m.total_uncertainty();
  const int digits = m.tt.digits();
  const bool use_mean = uses_mean_as_nominal_value(m.to);
  const double mean = mean_indicated_value(m, first, last);

  table_drawing t;
  t.lines.push_back({c1, top, c1 + width, top});
  t.lines.push_back({c1, top + band, c1 + width, top + band});
  std::cout << "first=" << first << " last=" << last << " mean=" << mean << "\n";

  double previous_nominal = 0;
  int row = 0;
  for (unsigned i = first; i <= last; ++i) {
    const measurement_item& item = *m.measurement_items[i];
    const double Xa = use_mean ? mean : item.nominal_value;
    std::cout << " nominal_value=" << Xa << " old_nominal_value=" << previous_nominal << " row=" << row
              << " indicated_value = " << item.indicated_value << "\n";
    ++row;
    const double y = top + band + row * rh;
    t.lines.push_back({c1, y, c1 + width, y});
    t.texts.push_back({c1 + 0.5 * cw, y - rh / 2, FloatToStr(Xa, "Nm", digits), false});
    t.texts.push_back({c1 + 3.5 * cw, y - rh / 2, FloatToStr(std::fabs(w * Xa), "Nm", digits), false});
    const bool value_ok = item.is_in(tolerance, Xa);
    if (!value_ok) values_below_max_deviation = false;
    const bool timing_ok = rise_time_compliant(m.to, item);  // all tools without scale are of type II
    if (!timing_ok) timing_violation = true;
    t.texts.push_back({c1 + 1.5 * cw, y - rh / 2, torque_text(item.indicated_value, timing_ok, digits), !value_ok});
    t.texts.push_back(
        {c1 + 2.5 * cw, y - rh / 2, FloatToStr(100 * item.rel_deviation(Xa), "%", 2), !value_ok});
    t.texts.push_back({c1 + 4.5 * cw, y - rh / 2, verdict_text(value_ok), !value_ok});
    previous_nominal = Xa;
  }

  const double bottom = top + band + row * rh;
  for (int j = 0; j <= 5; ++j) t.lines.push_back({c1 + j * cw, top, c1 + j * cw, bottom});
  const double heading_y = top + fh;
  t.texts.push_back(
      {c1 + 0.5 * cw, heading_y, m.to.has_fixed_trigger() ? "Nennwert (Xa)" : "arith. Mittel (Xa)", false});
  t.texts.push_back({c1 + 1.5 * cw, heading_y, "Bezugswert (Xr)", false});
  t.texts.push_back({c1 + 2.5 * cw, heading_y, "Abweichung", false});
  t.texts.push_back({c1 + 3.5 * cw, heading_y, "u", false});
  t.texts.push_back({c1 + 4.5 * cw, heading_y, "Bewertung", false});
  t.next_top = top + band + (row + 1) * rh;
  return t;
}

void draw_table(cairo_t* cr, const table_drawing& table) {
  // One path for the whole grid: the rules share the line width set by the page.
  for (const line_segment& l : table.lines) {
    cairo_move_to(cr, l.x0, l.y0);
    cairo_line_to(cr, l.x1, l.y1);
  }
  cairo_stroke(cr);
  bool red = false;
  for (const placed_text& t : table.texts) {
    if (t.red != red) {
      red = t.red;
      cairo_set_source_rgb(cr, red ? 1 : 0, 0, 0);
    }
    cairo_centered_text(cr, t.x, t.y, t.text);
  }
  if (red) cairo_set_source_rgb(cr, 0, 0, 0);
}

}  // namespace certificate

double cairo_print_5_meas_table(const measurement& m, cairo_t* cr, double c1, double top, unsigned first,
                                unsigned last, bool& values_below_max_deviation, bool& timing_violation) {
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
  const bool one_value_table = m.to.has_no_scale();
  for (const auto& [first, last] : split_into_series(m))
    top = one_value_table
              ? cairo_print_1_meas_table(m, cr, c1, top, first, last, values_below_max_deviation, timing_violation)
              : cairo_print_5_meas_table(m, cr, c1, top, first, last, values_below_max_deviation, timing_violation);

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

double cairo_print_conformity(const measurement& /*m*/, cairo_t* cr, double c1, double top,
                              bool& values_below_max_deviation) {
  cairo_set_font_size(cr, size_heading);
  top = cairo_print_two_columns(cr, c1, column_values, top, "Konformitätsaussage", "Conformity", "");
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
  return top + 1;
}

bool measurement::quick_check_okay() const {
  const double tolerance = to.get_accuracy();
  const std::size_t num = measurement_items.size();
  double sum = 0;
  for (const auto& item : measurement_items) sum += item->indicated_value;
  std::cout << "measurement::quick_check_okay num=" << num << " mean=" << (num ? sum / num : 0.0) << "\n";
  bool okay = true;
  for (const auto& item : measurement_items) {  // every value is evaluated and logged, no early exit
    const bool in = item->is_in(tolerance, item->nominal_value);
    std::cout << "  nominal_value=" << item->nominal_value << " indicated_value=" << item->indicated_value
              << " accuracy=" << tolerance << " okay=" << in << "\n";
    okay = okay && in;
  }
  return okay;
}
