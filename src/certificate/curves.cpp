/*
 * Draws the torque curves of a calibration run with cairo, as one PDF or as a set of PNG files. A
 * first page holds the run's details and a chart of the whole run, and further pages hold a grid
 * of charts, one for each measured value. All drawing is in centimetres, because the writers scale
 * the context before they call it. judge_values fills in the reference and the verdicts that the
 * charts read, and no drawing function calls it, so these must be set beforehand. Output goes to a
 * temporary ".part" file first and gets its final name only once it is complete.
 */
#include "curves.h"

#include <cairo-pdf.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <unistd.h>

#include "judgement.h"
#include "layout.h"
#include "new_file.h"
#include "result_tables.h"

namespace curves {
namespace {

// A4 landscape, in centimetres.
constexpr double page_w = 29.7;
constexpr double page_h = 21.0;
constexpr double margin = 1.5;
// Charts per page of measured values.
constexpr int grid_cols = 3;
// With the columns this makes 9 charts a page. The page count and the grid both derive from these
// two constants, so they stay in step.
constexpr int grid_rows = 3;

// Channels run from 0 to 1, as cairo expects them.
struct rgb {
  double r, g, b;
};
const rgb black{0, 0, 0};
const rgb red{1, 0, 0};
const rgb curve_blue{0.05, 0.2, 0.6};
const rgb faint{0.62, 0.62, 0.62};
const rgb grid_grey{0.8, 0.8, 0.8};
const rgb band_green{0.84, 0.95, 0.84};
const rgb nominal_green{0.1, 0.5, 0.1};
const rgb tare_blue{0.86, 0.92, 1.0};
const rgb preload_yellow{1.0, 0.95, 0.78};
const rgb unread_grey{0.9, 0.9, 0.9};

void colour(cairo_t* cr, const rgb& c, double alpha = 1) { cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha); }

void font(cairo_t* cr, double size, bool bold) {
  if (bold)
    certificate::select_bold(cr);
  else
    certificate::select_normal(cr);
  // The size is in user units, hence centimetres here.
  cairo_set_font_size(cr, size);
}

void text(cairo_t* cr, double x, double y, const std::string& s) { certificate::show_text_at(cr, x, y, s); }

// Measures with the font currently set in cr, so font() has to come first. The advance is used
// rather than the inked width, so spaces count too. The text passes through valid_utf8 because
// cairo puts a context into a lasting error state when it is given invalid UTF-8.
double text_width(cairo_t* cr, const std::string& s) {
  cairo_text_extents_t e;
  cairo_text_extents(cr, valid_utf8(s).c_str(), &e);
  return e.x_advance;
}

// German text (normal) with its English line (bold) below; returns the y
// below both.
double bilingual(cairo_t* cr, double x, double y, double size, const std::string& de, const std::string& en) {
  // Leaves the bold font selected, so callers that go on in normal type must set it again. With
  // size 0.5 and y 1.6 the English line sits at 2.175 and the result is 2.8.
  font(cr, size, false);
  text(cr, x, y, de);
  font(cr, size, true);
  text(cr, x, y + 1.15 * size, en);
  return y + 2.4 * size;
}

std::string torque_text(const run_curves& c, double value) { return FloatToStr(value, "Nm", c.digits); }

// Maps time (s) and torque (Nm) into a box of the page.
struct plot {
  // The box (x, y, w, h) is in page centimetres; t0 to t1 and v0 to v1 are the ranges it shows.
  // Each range must have a length above zero, since X and Y divide by it.
  double x, y, w, h;
  double t0, t1, v0, v1;
  double X(double t) const { return x + (t - t0) / (t1 - t0) * w; }
  // Page y grows downwards, so the value axis is flipped: with y 2, h 10 and a range of 0 to 100,
  // the value 25 lands at 9.5.
  double Y(double v) const { return y + h - (v - v0) / (v1 - v0) * h; }
};

// A tick spacing of 1, 2 or 5 times a power of ten giving about `count` ticks.
double tick_step(double span, int count) {
  // Written as a negation so that NaN is caught as well as zero and negative spans.
  if (!(span > 0)) return 1;
  // For a span of 130 and 5 ticks, raw is 26 and power 10. The steps 10 and 20 are too small, so
  // the result is 50.
  const double raw = span / count;
  const double power = std::pow(10, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0, 10.0})
    if (m * power >= raw) return m * power;
  // Reached only if rounding in the logarithm leaves even ten times the power just below raw.
  return 10 * power;
}

std::string tick_label(double v, double step) {
  // Just enough decimals to tell neighbouring ticks apart: a step of 0.05 gives 2, a step of 0.5
  // gives 1. The small subtraction stops a step such as 0.1 from being rounded up to one decimal
  // too many.
  const int decimals = step >= 1 ? 0 : int(std::ceil(-std::log10(step) - 1e-9));
  char buf[32];
  // Adding up steps can leave a tiny remainder where zero is meant, which would print as "-0", so
  // such values become a plain 0.
  std::snprintf(buf, sizeof buf, "%.*f", decimals, std::fabs(v) < step / 1000 ? 0.0 : v);
  return buf;
}

// Frame, grid, tick labels and the axis captions.
void draw_axes(cairo_t* cr, const plot& p, double label_size) {
  // The saved state shields the caller's colour, font and line width from the changes below.
  cairo_save(cr);
  cairo_set_line_width(cr, 0.01);
  font(cr, label_size, false);
  const double ts = tick_step(p.t1 - p.t0, 6);
  // Time ticks count from the left edge of the chart.
  for (double t = p.t0; t <= p.t1 + 1e-9; t += ts) {
    colour(cr, grid_grey);
    cairo_move_to(cr, p.X(t), p.y);
    cairo_line_to(cr, p.X(t), p.y + p.h);
    cairo_stroke(cr);
    colour(cr, black);
    const std::string l = tick_label(t - p.t0, ts);
    text(cr, p.X(t) - text_width(cr, l) / 2, p.y + p.h + 1.2 * label_size, l);
  }
  const double vs = tick_step(p.v1 - p.v0, 5);
  // Starts at the first multiple of the step inside the range: from -13 with step 5 the first tick
  // is -10. The small allowance at the upper end keeps a last tick that rounding has pushed
  // slightly past it.
  for (double v = std::ceil(p.v0 / vs) * vs; v <= p.v1 + 1e-9; v += vs) {
    colour(cr, grid_grey);
    cairo_move_to(cr, p.x, p.Y(v));
    cairo_line_to(cr, p.x + p.w, p.Y(v));
    cairo_stroke(cr);
    colour(cr, black);
    const std::string l = tick_label(v, vs);
    // Right-aligned against the frame, and lowered by a third of the text size so that the label
    // looks centred on its grid line.
    text(cr, p.x - text_width(cr, l) - 0.1, p.Y(v) + label_size / 3, l);
  }
  colour(cr, black);
  cairo_set_line_width(cr, 0.02);
  cairo_rectangle(cr, p.x, p.y, p.w, p.h);
  cairo_stroke(cr);
  font(cr, label_size, false);
  text(cr, p.x - 0.1 - text_width(cr, "[Nm]"), p.y - 0.5 * label_size, "[Nm]");
  const double cap_w = std::max(text_width(cr, "Zeit [s]"), (font(cr, label_size, true), text_width(cr, "Time [s]")));
  bilingual(cr, p.x + p.w - cap_w, p.y + p.h + 2.4 * label_size, label_size, "Zeit [s]", "Time [s]");
  cairo_restore(cr);
}

// Samples first..last as a line; where several samples fall on one stretch of
// about a quarter millimetre their minimum and maximum are drawn, which looks
// the same and keeps documents of long runs small.
void draw_samples(cairo_t* cr, const plot& p, const std::vector<double>& torque, std::size_t first,
                  std::size_t last, double t_offset) {
  // An empty range is a normal case: a rejected try that lies outside the part shown arrives here
  // with first beyond last.
  if (torque.empty() || first > last || first >= torque.size()) return;
  last = std::min(last, torque.size() - 1);
  // The time that 0.025 cm of the chart covers. A run of 60 s across 25 cm gives 1000 stretches of
  // 0.06 s each.
  const double bucket_s = (p.t1 - p.t0) / (p.w / 0.025);
  // At least one sample, since the loop below advances by this number and would not end with 0.
  const std::size_t per_bucket = std::max<std::size_t>(1, std::size_t(bucket_s * samples_per_second));
  auto t_of = [&](std::size_t i) { return double(i) / samples_per_second - t_offset; };
  cairo_move_to(cr, p.X(t_of(first)), p.Y(torque[first]));
  // Up to two samples per stretch there is nothing to save, as a stretch is otherwise drawn with
  // three points.
  if (per_bucket <= 2) {
    for (std::size_t i = first + 1; i <= last; ++i) cairo_line_to(cr, p.X(t_of(i)), p.Y(torque[i]));
  } else {
    for (std::size_t b = first; b <= last; b += per_bucket) {
      const std::size_t e = std::min(last, b + per_bucket - 1);
      std::size_t lo = b, hi = b;
      for (std::size_t i = b; i <= e; ++i) {
        if (torque[i] < torque[lo]) lo = i;
        if (torque[i] > torque[hi]) hi = i;
      }
      // The two extremes are drawn in order of time so that the line does not run backwards. The
      // stretch's last sample follows, so the line enters the next stretch from the true curve and
      // not from an extreme.
      const std::size_t a = std::min(lo, hi), z = std::max(lo, hi);
      cairo_line_to(cr, p.X(t_of(a)), p.Y(torque[a]));
      cairo_line_to(cr, p.X(t_of(z)), p.Y(torque[z]));
      cairo_line_to(cr, p.X(t_of(e)), p.Y(torque[e]));
    }
  }
  cairo_stroke(cr);
}

bool is_bad(const value_curve& v) { return v.out_of_tolerance || v.timing_violated; }

// The sample that gave the value: the first that equals it in the accepted
// try, else the largest in the nominal value's direction.
std::size_t value_sample(const run_curves& c, const value_curve& v) {
  // The try may reach past the end of the log, so its end is clamped. The result can still lie
  // outside an empty or short log, which is why callers compare it with the log's size before they
  // read the sample.
  const std::size_t last = std::min(v.accepted.last, c.torque.empty() ? 0 : c.torque.size() - 1);
  if (c.torque.empty()) return 0;
  const double s = v.nominal < 0 ? -1 : 1;
  std::size_t best = v.accepted.first;
  for (std::size_t i = v.accepted.first; i <= last; ++i) {
    // The comparison is exact on purpose: a value that differs even by rounding falls through to
    // the search for the extreme.
    if (c.torque[i] == v.measured) return i;
    // Multiplying by the sign lets one comparison serve both directions: for a nominal value of
    // -50, the samples -40 and -52 compare as 40 and 52.
    if (s * c.torque[i] > s * c.torque[best]) best = i;
  }
  return best;
}

// The first sample of the accepted try at or beyond 80 % of the value, before
// the value's own sample: where the rise time of a click starts.
std::size_t eighty_percent_sample(const run_curves& c, const value_curve& v, std::size_t peak) {
  // The sign turns both sides positive: for a measured value of -50 the threshold is 40, and a
  // sample of -41 passes it. If no earlier sample does, peak itself is returned and the rise time
  // has no length on the chart.
  const double s = v.nominal < 0 ? -1 : 1;
  for (std::size_t i = v.accepted.first; i < peak; ++i)
    if (s * c.torque[i] >= 0.8 * s * v.measured) return i;
  return peak;
}

// Saves and restores the state because the dash pattern would otherwise carry over to the curves
// stroked afterwards.
void dashed_line(cairo_t* cr, double x0, double y0, double x1, double y1, const rgb& col) {
  cairo_save(cr);
  const double dash[] = {0.1, 0.07};
  cairo_set_dash(cr, dash, 2, 0);
  cairo_set_line_width(cr, 0.015);
  colour(cr, col);
  cairo_move_to(cr, x0, y0);
  cairo_line_to(cr, x1, y1);
  cairo_stroke(cr);
  cairo_restore(cr);
}

// Expects an empty path, since cairo_arc would join a current point to the circle with a line. The
// colour stays set after the call.
void dot(cairo_t* cr, double x, double y, double r, const rgb& col) {
  colour(cr, col);
  cairo_arc(cr, x, y, r, 0, 2 * M_PI);
  cairo_fill(cr);
}

// Steps record only where they begin, so a step ends where the next one begins, and the last one
// ends where the replay stopped.
std::size_t step_end(const run_curves& c, std::size_t i) {
  return i + 1 < c.steps.size() ? c.steps[i + 1].first_sample : c.samples_replayed;
}

// Works down the page with y as a running position: title, details, replay result, chart. The
// legend is placed from the bottom edge instead. c.run is dereferenced unchecked and must be set.
void draw_first_page(cairo_t* cr, const run_curves& c) {
  const measurement& m = *c.run;
  colour(cr, black);
  double y = bilingual(cr, margin, 1.6, 0.5, "Drehmomentverläufe des Kalibrierlaufs " + std::to_string(m.id),
                       "Torque curves of calibration run " + std::to_string(m.id));
  const std::string tool = m.to.manufacturer + " " + m.to.model + ", " + m.to.serial_number + " (" +
                           m.to.get_type_class() + ", " + FloatToStr(m.to.max_torque, "Nm", -1) + ")";
  struct entry {
    const char *de, *en;
    std::string value;
  };
  const entry entries[] = {
      {"Gegenstand", "Object", tool},
      {"Verfahren", "Procedure", m.norm},
      {"Start der Kalibrierung", "Start of calibration", m.start_time},
      {"Rohdaten", "Raw torque log", m.raw_data_filename},
  };
  double x = margin;
  for (const entry& e : entries) {
    bilingual(cr, x, y, 0.3, e.de, e.en);
    // bilingual has left the bold font selected, and the value belongs in normal type.
    font(cr, 0.3, false);
    text(cr, x + 3.6, y, e.value);
    x += e.value.size() > 30 ? 0 : 0;
    y += 0.75;
  }
  y += 0.1;
  if (c.mismatches.empty()) {
    y = bilingual(cr, margin, y, 0.3, "Die Auswertung des Rohdatenprotokolls ergibt die gespeicherten Messwerte.",
                  "Replaying the raw torque log gives the stored measurement values.");
  } else {
    colour(cr, red);
    y = bilingual(cr, margin, y, 0.3,
                  "Die Auswertung des Rohdatenprotokolls ergibt nicht die gespeicherten Messwerte "
                  "(Protokoll bearbeitet oder gekürzt):",
                  "Replaying the raw torque log does not give the stored measurement values (log edited or cut):");
    font(cr, 0.25, false);
    // Three messages at most, so that the chart keeps its room: 5 mismatches give three lines and
    // "… 2 more".
    const std::size_t shown = std::min<std::size_t>(c.mismatches.size(), 3);
    for (std::size_t i = 0; i < shown; ++i) {
      text(cr, margin + 0.5, y, c.mismatches[i]);
      y += 0.32;
    }
    if (c.mismatches.size() > shown) {
      text(cr, margin + 0.5, y, "… " + std::to_string(c.mismatches.size() - shown) + " more");
      y += 0.32;
    }
    colour(cr, black);
  }
  // The fixed minimum puts the chart at the same height on ordinary pages. Without mismatches y is
  // 6.62 here, so 7.6 applies and the chart is 10.8 high. With 5 mismatches y is 7.9, and the
  // chart starts at 8.5 and shrinks accordingly.
  const double chart_top = std::max(y + 0.6, 7.6);
  draw_run_overview(cr, c, margin + 0.8, chart_top, page_w - 2 * margin - 0.8, page_h - chart_top - 2.6);

  // Legend.
  const double ly = page_h - 1.1;
  // box chooses between a filled patch, for shaded stretches of the chart, and a dot, for measured
  // values.
  struct key {
    rgb col;
    bool box;
    const char *de, *en;
  };
  const key keys[] = {
      {tare_blue, true, "Nullstellung", "Zeroing"},
      {preload_yellow, true, "Vorbelastung", "Preloading"},
      {nominal_green, false, "Messwert", "Measured value"},
      {red, false, "außerhalb Toleranz oder Zeitfenster", "out of tolerance or time window"},
  };
  double lx = margin;
  for (const key& k : keys) {
    if (k.box) {
      colour(cr, k.col);
      cairo_rectangle(cr, lx, ly - 0.3, 0.5, 0.4);
      cairo_fill(cr);
    } else {
      dot(cr, lx + 0.25, ly - 0.1, 0.08, k.col);
    }
    colour(cr, black);
    bilingual(cr, lx + 0.7, ly, 0.25, k.de, k.en);
    font(cr, 0.25, false);
    lx += 1.5 + std::max(text_width(cr, k.de), (font(cr, 0.25, true), text_width(cr, k.en)));
  }
}

// page and pages count the whole document including the first page, which carries no such header.
void draw_value_page_header(cairo_t* cr, const run_curves& c, int page, int pages) {
  colour(cr, black);
  bilingual(cr, margin, 1.2, 0.35, "Kalibrierlauf " + std::to_string(c.run->id) + ": Messwerte",
            "Calibration run " + std::to_string(c.run->id) + ": measured values");
  font(cr, 0.3, false);
  const std::string n = "Seite " + std::to_string(page) + " / " + std::to_string(pages);
  text(cr, page_w - margin - text_width(cr, n), 1.2, n);
}

int value_pages(const run_curves& c) {
  const int per_page = grid_cols * grid_rows;
  // Rounds up: 9 values need one page, 10 need two, and none need no page.
  return int((c.values.size() + per_page - 1) / per_page);
}

void draw_value_grid(cairo_t* cr, const run_curves& c, int page_index) {
  const int per_page = grid_cols * grid_rows;
  const double cell_w = (page_w - 2 * margin) / grid_cols;
  // 2.3 cm are kept free for the page header and 0.6 cm at the bottom. A cell is then about 8.9 by
  // 6.03 cm.
  const double cell_h = (page_h - 2.3 - 0.6) / grid_rows;
  for (int k = 0; k < per_page; ++k) {
    const std::size_t i = std::size_t(page_index * per_page + k);
    // The last page may be only partly filled.
    if (i >= c.values.size()) break;
    // Cells fill row by row: k = 4 is the middle column of the second row.
    const double x = margin + (k % grid_cols) * cell_w;
    const double y = 2.3 + (k / grid_cols) * cell_h;
    draw_value_chart(cr, c, c.values[i], x, y, cell_w - 0.4, cell_h - 0.3);
  }
}

// The file a complete file takes the place of (see file_to_replace), or ""
// with problem set when the target may not be written.
std::string final_name_of(const std::string& path, existing_file policy, std::string& problem) {
  // Only replacing needs the lookup; under the other policies the path is used as it stands.
  if (policy == existing_file::replace) return file_to_replace(path, problem);
  return path;
}

// A new "<final>.part" beside the file, created exclusively, and closed again
// for cairo to write by name. Returns "" with problem set when it cannot be made.
std::string new_part_file(const std::string& final_name, const std::string& path, std::string& problem) {
  std::string temp;
  const int fd = create_new_file(final_name + ".part", temp);
  // errno has to be read before another call can change it, so the message is built at once.
  if (fd < 0) {
    problem = "cannot create " + path + ": " + std::strerror(errno);
    return "";
  }
  ::close(fd);
  return temp;
}

// Gives the complete temp file the name path as policy says; returns "" or
// what went wrong (temp is removed then). file, when given, is set to the
// name used.
std::string name_part_file(const std::string& temp, const std::string& path, const std::string& final_name,
                           existing_file policy, std::string* file) {
  std::string name = path;
  if (name_complete_file(temp, name, final_name, policy)) {
    if (file) *file = name;
    return "";
  }
  // Kept before std::remove, which may overwrite errno.
  const int error = errno;
  std::remove(temp.c_str());
  // An existing file under the refuse policy is an expected outcome and gets its own message
  // instead of the system's text.
  if (error == EEXIST && policy == existing_file::refuse) return path + " exists and is not replaced";
  return "cannot create " + path + ": " + std::strerror(error);
}

// Finishes a surface and returns "" or what went wrong.
std::string finish(cairo_t* cr, cairo_surface_t* surface, const std::string& file) {
  // The order matters. The context's status must be read before it is destroyed, and the surface's
  // only after finishing, because that is when the remaining PDF output is written and a full disk
  // may show up. A drawing error takes precedence over a later one. Both objects are released on
  // every path, so the caller must not use them again.
  cairo_status_t status = cairo_status(cr);
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) return "cannot write " + file + ": " + cairo_status_to_string(status);
  return "";
}

std::string write_png(const std::string& file, int width_px, int height_px, double px_per_cm,
                      const std::function<void(cairo_t*)>& draw, existing_file policy) {
  std::string problem;
  const std::string final_name = final_name_of(file, policy, problem);
  if (!problem.empty()) return problem;
  const std::string temp = new_part_file(final_name, file, problem);
  if (temp.empty()) return problem;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width_px, height_px);
  cairo_t* cr = cairo_create(surface);
  // A new image surface starts out black, so the white page has to be painted before anything
  // else.
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_scale(cr, px_per_cm, px_per_cm);
  draw(cr);
  // A drawing error is checked first, so that no picture is written from a context that has
  // stopped drawing.
  cairo_status_t status = cairo_status(cr);
  if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_write_to_png(surface, temp.c_str());
  // Saved before the destroy calls can change it; it is used only when cairo reports a write
  // error.
  const int error = errno;
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    std::remove(temp.c_str());
    return "cannot write " + file + ": " +
           (status == CAIRO_STATUS_WRITE_ERROR ? std::strerror(error) : cairo_status_to_string(status));
  }
  // Null because the name finally used is not reported back for PNG files.
  return name_part_file(temp, file, final_name, policy, nullptr);
}

}  // namespace

void judge_values(const test_object& tool, std::vector<value_curve>& values) {
  // Series as the certificate's tables form them: a change of direction starts a new one.
  measurement series_run;
  series_run.to = tool;
  // One item per value in the same order, so an index into series_run is also an index into
  // values.
  for (const value_curve& v : values) series_run.add_measurement_item("", v.nominal, v.measured, v.rise_time);
  for (const auto& [first, last] : certificate::split_into_series(series_run)) {
    const series_judgement judged = judge_ISO6789_series(series_run, first, last);
    for (unsigned i = first; i <= last; ++i) {
      // The judgement counts from the start of its series while i counts through the run: in a
      // series from 5 to 9, value 7 takes entry 2.
      const value_judgement& j = judged.values[i - first];
      values[i].reference = j.reference;
      values[i].out_of_tolerance = !j.within_tolerance;
      values[i].timing_violated = !j.timing_ok;
    }
  }
}

// Painted from back to front: shaded steps, axes, step numbers, zero line, curve, and last the
// dots. What comes later covers what came before, so moving the shading down would hide the grid.
void draw_run_overview(cairo_t* cr, const run_curves& c, double x, double y, double w, double h) {
  cairo_save(cr);
  // At least one second, so that an empty or very short log still gives the time axis a length.
  const double total_s = std::max(1.0, double(c.torque.size()) / samples_per_second);
  // Starting both at 0 keeps the zero line inside the chart even if the torque has one sign
  // throughout.
  double lo = 0, hi = 0;
  for (double v : c.torque) {
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  // The minimum of 0.5 Nm gives a flat curve a usable range. A run from 0 to 100 Nm gets an axis
  // from -5 to 105.
  const double pad = std::max(0.05 * (hi - lo), 0.5);
  const plot p{x, y, w, h, 0, total_s, lo - pad, hi + pad};
  auto t_of = [](std::size_t i) { return double(i) / samples_per_second; };

  // Tare and preload steps shaded, every step's start as a thin line with its number.
  for (std::size_t i = 0; i < c.steps.size(); ++i) {
    const double a = p.X(t_of(c.steps[i].first_sample)), b = p.X(t_of(step_end(c, i)));
    if (c.steps[i].kind != step_kind::measurement) {
      colour(cr, c.steps[i].kind == step_kind::tare ? tare_blue : preload_yellow);
      cairo_rectangle(cr, a, p.y, b - a, p.h);
      cairo_fill(cr);
    }
  }
  // Samples the replay did not reach are greyed out up to the right edge.
  if (c.samples_replayed < c.torque.size()) {
    colour(cr, unread_grey);
    const double a = p.X(t_of(c.samples_replayed));
    cairo_rectangle(cr, a, p.y, p.x + p.w - a, p.h);
    cairo_fill(cr);
  }
  draw_axes(cr, p, 0.28);
  font(cr, 0.2, false);
  double last_label_end = -1;
  for (std::size_t i = 0; i < c.steps.size(); ++i) {
    const double a = p.X(t_of(c.steps[i].first_sample));
    colour(cr, faint);
    cairo_set_line_width(cr, 0.008);
    cairo_move_to(cr, a, p.y);
    cairo_line_to(cr, a, p.y + p.h);
    cairo_stroke(cr);
    const std::string n = std::to_string(i + 1);
    // A number that would run into the previous one is left out, though its line is still drawn.
    // The end position moves only when a number is printed, so short steps in a row thin out their
    // numbers instead of overlapping.
    if (a + 0.04 > last_label_end) {
      colour(cr, black);
      text(cr, a + 0.04, p.y + 0.28, n);
      last_label_end = a + 0.04 + text_width(cr, n) + 0.05;
    }
  }
  // Zero line, the run, the values.
  colour(cr, grid_grey);
  cairo_set_line_width(cr, 0.015);
  cairo_move_to(cr, p.x, p.Y(0));
  cairo_line_to(cr, p.x + p.w, p.Y(0));
  cairo_stroke(cr);
  colour(cr, curve_blue);
  cairo_set_line_width(cr, 0.012);
  draw_samples(cr, p, c.torque, 0, c.torque.empty() ? 0 : c.torque.size() - 1, 0);
  for (const value_curve& v : c.values) {
    const std::size_t k = value_sample(c, v);
    if (k < c.torque.size()) dot(cr, p.X(t_of(k)), p.Y(c.torque[k]), 0.07, is_bad(v) ? red : nominal_green);
  }
  cairo_restore(cr);
}

// First picks the samples worth showing, then a value range that holds them with the limits, and
// only then draws. The ranges must be final before the plot is built, since all that follows is
// placed through it.
void draw_value_chart(cairo_t* cr, const run_curves& c, const value_curve& v, double x, double y, double w,
                      double h) {
  cairo_save(cr);
  const bool bad = is_bad(v);
  const double s = v.nominal < 0 ? -1 : 1;
  // Title: number, nominal and measured value.
  colour(cr, bad ? red : black);
  const std::string nominal = torque_text(c, v.nominal), measured = torque_text(c, v.measured);
  bilingual(cr, x, y + 0.3, 0.26, "Nr. " + std::to_string(v.number) + "   Nennwert " + nominal + "   Messwert " + measured,
            "No. " + std::to_string(v.number) + "   nominal value " + nominal + "   measured value " + measured);

  // The samples shown: from a little before the load of the first try to a
  // little after the accepted try's load.
  std::size_t first = v.rejected.empty() ? v.accepted.first : v.rejected.front().first;
  std::size_t last = std::min(v.accepted.last, c.torque.empty() ? 0 : c.torque.size() - 1);
  // Torque below 5 % of the nominal value counts as unloaded: for 100 Nm, less than 5 Nm.
  const double quiet = 0.05 * std::fabs(v.nominal);
  const std::size_t margin_samples = std::size_t(0.4 * samples_per_second);
  // Set to opposite ends on purpose: if no sample is loaded they stay crossed, and the whole range
  // is shown.
  std::size_t load_first = last, load_last = first;
  for (std::size_t i = first; i <= last && i < c.torque.size(); ++i)
    if (std::fabs(c.torque[i]) >= quiet) {
      load_first = std::min(load_first, i);
      load_last = std::max(load_last, i);
    }
  if (load_first <= load_last) {
    // The comparison protects the unsigned subtraction, which would wrap to a huge index close to
    // the start of the log.
    first = std::max(first, load_first > margin_samples ? load_first - margin_samples : 0);
    last = std::min(last, load_last + margin_samples);
  }
  double lo = 0, hi = 0;
  for (std::size_t i = first; i <= last && i < c.torque.size(); ++i) {
    lo = std::min(lo, c.torque[i]);
    hi = std::max(hi, c.torque[i]);
  }
  // A tolerance of 1 would divide by zero below. Outside 0 to 1 both limits equal the reference,
  // and the band has no height.
  const bool band = c.tolerance > 0 && c.tolerance < 1;
  // The limits divide the reference instead of multiplying it, so they are not symmetric: a
  // reference of 100 with a tolerance of 0.04 gives about 96.15 to 104.17.
  const double band_a = band ? v.reference / (1 + c.tolerance) : v.reference;
  const double band_b = band ? v.reference / (1 - c.tolerance) : v.reference;
  // Widens the range so that the limits and the nominal value stay visible even if the curve is
  // far from them.
  for (double b : {band_a, band_b, v.nominal}) {
    lo = std::min(lo, b);
    hi = std::max(hi, b);
  }
  const double pad = std::max(0.08 * (hi - lo), 1e-6);
  const double t0 = double(first) / samples_per_second;
  // At least 0.1 s, so that a try of a single sample does not give a time axis without length.
  const double t1 = std::max(double(last) / samples_per_second, t0 + 0.1);
  // Leaves 1 cm on the left for value labels, 1 cm above for the title, and 0.9 cm below for the
  // time labels and caption.
  const plot p{x + 1.0, y + 1.0, w - 1.2, h - 1.9, t0, t1, lo - pad, hi + pad};

  // Permissible band, nominal value, 80 % level.
  colour(cr, band_green);
  // Which limit is higher on the page depends on the sign of the reference, so the top edge is the
  // smaller y and the height an absolute difference.
  cairo_rectangle(cr, p.x, std::min(p.Y(band_a), p.Y(band_b)), p.w, std::fabs(p.Y(band_a) - p.Y(band_b)));
  cairo_fill(cr);
  draw_axes(cr, p, 0.2);
  dashed_line(cr, p.x, p.Y(v.reference), p.x + p.w, p.Y(v.reference), nominal_green);
  font(cr, 0.2, false);
  colour(cr, nominal_green);
  text(cr, p.x + p.w - text_width(cr, "Xa") - 0.05, p.Y(v.reference) - 0.06, "Xa");
  // For a click the level refers to the measured value, which matches the rule
  // eighty_percent_sample uses to find the start of the rise; otherwise it refers to the nominal
  // value.
  const double level80 = 0.8 * (v.click ? v.measured : v.nominal);
  dashed_line(cr, p.x, p.Y(level80), p.x + p.w, p.Y(level80), faint);
  colour(cr, black);
  text(cr, p.x + 0.05, p.Y(level80) - 0.06, "80 %");

  // Rejected tries faint, the accepted one in the value's colour.
  cairo_set_line_width(cr, 0.012);
  for (const attempt& a : v.rejected) {
    colour(cr, faint, 0.55);
    // Cut to the part shown, since a curve outside the time range would run over the frame.
    draw_samples(cr, p, c.torque, std::max(a.first, first), std::min(a.last, last), 0);
  }
  colour(cr, bad ? red : curve_blue);
  cairo_set_line_width(cr, 0.02);
  draw_samples(cr, p, c.torque, std::max(v.accepted.first, first), last, 0);

  // Trigger or peak, and the rise time of a click beside it.
  const std::size_t k = value_sample(c, v);
  if (k < c.torque.size()) {
    const double px = p.X(double(k) / samples_per_second), py = p.Y(c.torque[k]);
    dot(cr, px, py, 0.06, bad ? red : black);
    colour(cr, bad ? red : black);
    double label_x = px + 0.12;
    // Too close to the right edge, the label moves to the left of the dot.
    if (label_x + 1.4 > p.x + p.w) label_x = px - 1.5;
    // Labels go on the side of the dot away from the chart's edge.
    const double label_y = s > 0 ? py + 0.05 : py - 0.85;
    // A negative rise time is not shown.
    if (v.click && v.rise_time >= 0) {
      // The bar runs along the 80 % level from this sample to the value's own. It only illustrates
      // the rise: the printed number is v.rise_time, not the length of the bar.
      const std::size_t k80 = eighty_percent_sample(c, v, k);
      const double x80 = p.X(double(k80) / samples_per_second);
      cairo_set_line_width(cr, 0.015);
      cairo_move_to(cr, x80, p.Y(level80));
      cairo_line_to(cr, px, p.Y(level80));
      cairo_move_to(cr, x80, p.Y(level80) - 0.08);
      cairo_line_to(cr, x80, p.Y(level80) + 0.08);
      cairo_stroke(cr);
      char rise[32];
      std::snprintf(rise, sizeof rise, "%.2f s", v.rise_time);
      font(cr, 0.24, false);
      // Placed 0.57 below the label's first line, which leaves room for both languages above it.
      text(cr, label_x, label_y + 0.57, rise);
    }
    colour(cr, bad ? red : black);
    bilingual(cr, label_x, label_y, 0.18, v.click ? "Auslösung" : "Spitzenwert", v.click ? "Trigger" : "Peak");
  }
  if (!v.mismatch.empty()) {
    colour(cr, red);
    bilingual(cr, p.x + 0.1, p.y + p.h - 0.45, 0.2, "gespeichert: " + v.mismatch, "stored: " + v.mismatch);
  }
  cairo_restore(cr);
}

std::string write_pdf(const run_curves& c, const std::string& file, existing_file policy, std::string* written) {
  std::string problem;
  const std::string final_name = final_name_of(file, policy, problem);
  if (!problem.empty()) return problem;
  const std::string part = new_part_file(final_name, file, problem);
  if (part.empty()) return problem;
  cairo_surface_t* surface = cairo_pdf_surface_create(part.c_str(), page_w * certificate::points_per_cm,
                                                      page_h * certificate::points_per_cm);
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, certificate::points_per_cm, certificate::points_per_cm);
  draw_first_page(cr, c);
  const int pages = value_pages(c);
  for (int i = 0; i < pages; ++i) {
    // Ends the page before, so it comes ahead of each value page and not after it; the last page
    // is emitted when the surface is finished.
    cairo_show_page(cr);
    // The first page is number 1, so value pages start at 2: ten values give "2 / 3" and "3 / 3".
    draw_value_page_header(cr, c, i + 2, pages + 1);
    draw_value_grid(cr, c, i);
  }
  problem = finish(cr, surface, file);
  if (!problem.empty()) {
    std::remove(part.c_str());
    return problem;
  }
  return name_part_file(part, file, final_name, policy, written);
}

// write_pngs relies on this order: entry 0 is the run, and entry i + 1 belongs to value i. Numbers
// are padded to two digits, as in value_07.png, and grow beyond that when needed. Names come from
// v.number, so equal numbers would give equal names.
std::vector<std::string> png_file_names(const run_curves& c, const std::string& dir) {
  std::vector<std::string> names = {dir + "/run.png"};
  for (const value_curve& v : c.values) {
    char name[32];
    std::snprintf(name, sizeof name, "/value_%02d.png", v.number);
    names.push_back(dir + name);
  }
  return names;
}

std::string write_pngs(const run_curves& c, const std::string& dir, existing_file policy) {
  struct stat st;
  // st is filled only when stat succeeds, so the result is tested first. stat follows symbolic
  // links, so a link to a directory is accepted.
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return "cannot write PNG files to " + dir + ": no such directory";
  const std::vector<std::string> names = png_file_names(c, dir);
  std::string problem = write_png(names[0], int(page_w * 50), int(page_h * 50), 50,
                                  [&](cairo_t* cr) { draw_first_page(cr, c); }, policy);
  // Stops at the first failure and returns its message; pictures finished before that stay in
  // place.
  for (std::size_t i = 0; i < c.values.size() && problem.empty(); ++i) {
    const value_curve& v = c.values[i];
    // 900 by 600 pixels at 100 per centimetre make a sheet of 9 by 6 cm, which the chart fills up
    // to 0.1 cm from the right and bottom edges.
    problem = write_png(names[i + 1], 900, 600, 100, [&](cairo_t* cr) { draw_value_chart(cr, c, v, 0.3, 0.1, 8.6, 5.8); },
                        policy);
  }
  return problem;
}

}  // namespace curves
