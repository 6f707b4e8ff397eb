// Torque curves of a calibration run: the whole run on one time axis with its
// steps marked, and one small chart per measured value with its nominal value,
// permissible band, 80 % level, trigger or peak and (for click tools) rise
// time. The charts are drawn from the samples of the run's raw torque log and
// the positions a replay of the run found for its steps and values; they go
// to a PDF document (German labels with English below) or to PNG files.
#pragma once

#include <cairo.h>

#include <cstddef>
#include <string>
#include <vector>

#include "new_file.h"
#include "records.h"

namespace curves {

// Samples of the raw torque log are taken at this rate.
constexpr double samples_per_second = 900;

enum class step_kind { tare, preload, measurement };

// Where a step of the plan began in the sample sequence.
struct step_mark {
  std::size_t first_sample;
  step_kind kind;
};

// One try at a measured value: samples first..last (inclusive).
struct attempt {
  std::size_t first;
  std::size_t last;
};

// A measured value of the replayed run and what the chart shows of it.
struct value_curve {
  int number = 0;                // 1-based, in the order the values were taken
  double nominal = 0;            // Xa of the step
  double reference = 0;          // Xa it is judged against (the series mean for tools measured at their set value)
  double measured = 0;           // the replayed value (indicated value, Xr)
  double rise_time = -1;         // seconds; -1 when the step does not measure it
  bool click = false;            // a click-type step
  bool out_of_tolerance = false;
  bool timing_violated = false;
  attempt accepted{0, 0};
  std::vector<attempt> rejected; // values measured again, drawn faint
  std::string mismatch;          // how the stored value differs; empty when equal
};

struct run_curves {
  const measurement* run = nullptr;  // the stored run (tool, operator, torque tester, times)
  double tolerance = 0;              // permissible relative deviation
  int digits = 2;                    // decimals of torques
  std::vector<double> torque;        // every sample of the raw log, in order
  std::size_t samples_replayed = 0;  // how many of them the replay took in
  std::vector<step_mark> steps;
  std::vector<value_curve> values;
  std::vector<std::string> mismatches;  // why the replayed values differ from the stored ones
};

// Judges the values as the certificate does: against the tool's tolerance,
// with the series mean as Xa for tools measured at their set value, and the
// click time window for type II tools. Fills reference, out_of_tolerance and
// timing_violated.
void judge_values(const test_object& tool, std::vector<value_curve>& values);

// The whole run with its steps marked, into the box (x, y, w, h) in the
// context's user units (centimetres on the PDF page).
void draw_run_overview(cairo_t* cr, const run_curves& c, double x, double y, double w, double h);

// One measured value's chart into the box (x, y, w, h).
void draw_value_chart(cairo_t* cr, const run_curves& c, const value_curve& v, double x, double y, double w,
                      double h);

// Writes the PDF: a first page with the run and the overview (and the note
// when the replayed values differ from the stored ones), then the charts.
// The file appears only when complete; a file of its name is refused ("FILE
// exists and is not replaced"), numbered or replaced as policy says.
// Returns "" or why the file could not be written; written, when given, is
// set to the name used.
std::string write_pdf(const run_curves& c, const std::string& file, existing_file policy,
                      std::string* written = nullptr);

// The PNG files write_pngs writes into dir: run.png, then value_NN.png per value.
std::vector<std::string> png_file_names(const run_curves& c, const std::string& dir);

// Writes run.png (the overview) and value_NN.png per value into dir, which
// must exist, each as write_pdf writes its file. Returns "" or why a file
// could not be written.
std::string write_pngs(const run_curves& c, const std::string& dir, existing_file policy);

}  // namespace curves
