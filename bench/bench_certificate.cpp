// Writing the certificate of a two-direction type I run (36 steps, 30 measured
// values) against cairo alone writing the same five pages: the same texts in
// the same faces, sizes and colours at the same positions, and the same lines,
// replayed from a list without any of the station's layout logic (no record
// sections, no table evaluation, no font or text measuring).
//
// The list is recorded from one run of the station's writer: this executable
// defines cairo_show_text, cairo_stroke and cairo_show_page itself, so the
// certificate library's calls come here first; while recording, each one notes
// what it draws and all of them forward to libcairo. Both sides go through the
// same forwarding functions.
#include <benchmark/benchmark.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "database_file.h"
#include "layout.h"
#include "report.h"

namespace {

struct drawing_op {
  enum kind_t { text, stroke, page } kind;
  cairo_matrix_t matrix{};
  // text
  std::string family, str;
  cairo_font_weight_t weight = CAIRO_FONT_WEIGHT_NORMAL;
  double size = 0, red = 0, green = 0, blue = 0, x = 0, y = 0;
  // stroke
  double line_width = 0;
  std::vector<cairo_path_data_t> path;
};

bool recording = false;
std::vector<drawing_op> recorded;

// Only what goes into the document is recorded: the station also lays a
// page out on a scratch surface before it draws it, and that costs time in
// the station's benchmark but draws nothing.
bool into_document(cairo_t* cr) { return cairo_surface_get_type(cairo_get_target(cr)) == CAIRO_SURFACE_TYPE_PDF; }

template <typename Fn>
Fn next_symbol(const char* name) {
  void* f = dlsym(RTLD_NEXT, name);
  if (f == nullptr) {
    std::fprintf(stderr, "bench_certificate: no %s in libcairo\n", name);
    std::abort();
  }
  return reinterpret_cast<Fn>(f);
}

void note_text(cairo_t* cr, const char* utf8) {
  drawing_op op;
  op.kind = drawing_op::text;
  cairo_get_matrix(cr, &op.matrix);
  cairo_font_face_t* face = cairo_get_font_face(cr);
  op.family = cairo_toy_font_face_get_family(face);
  op.weight = cairo_toy_font_face_get_weight(face);
  cairo_matrix_t fm;
  cairo_get_font_matrix(cr, &fm);
  op.size = fm.xx;
  double alpha;
  cairo_pattern_get_rgba(cairo_get_source(cr), &op.red, &op.green, &op.blue, &alpha);
  cairo_get_current_point(cr, &op.x, &op.y);
  op.str = utf8;
  recorded.push_back(std::move(op));
}

void note_stroke(cairo_t* cr) {
  drawing_op op;
  op.kind = drawing_op::stroke;
  cairo_get_matrix(cr, &op.matrix);
  op.line_width = cairo_get_line_width(cr);
  cairo_path_t* path = cairo_copy_path(cr);
  op.path.assign(path->data, path->data + path->num_data);
  cairo_path_destroy(path);
  recorded.push_back(std::move(op));
}

}  // namespace

extern "C" {

void cairo_show_text(cairo_t* cr, const char* utf8) {
  static const auto real = next_symbol<void (*)(cairo_t*, const char*)>("cairo_show_text");
  if (recording && into_document(cr)) note_text(cr, utf8);
  real(cr, utf8);
}

void cairo_stroke(cairo_t* cr) {
  static const auto real = next_symbol<void (*)(cairo_t*)>("cairo_stroke");
  if (recording && into_document(cr)) note_stroke(cr);
  real(cr);
}

void cairo_show_page(cairo_t* cr) {
  static const auto real = next_symbol<void (*)(cairo_t*)>("cairo_show_page");
  if (recording) {
    drawing_op op;
    op.kind = drawing_op::page;
    recorded.push_back(std::move(op));
  }
  real(cr);
}

}  // extern "C"

namespace {

// The diagnostics of the tables and the records go nowhere during the benchmark.
struct silent_stdout {
  std::streambuf* old = std::cout.rdbuf(nullptr);
  ~silent_stdout() {
    std::cout.rdbuf(old);
    std::cout.clear();
  }
};

// Clockwise and counter-clockwise IB wrench up to 50 Nm: tare, preload, tare
// and 3 x 5 peaks per direction, 30 values, one of them outside.
void fill_run(measurement& m) {
  m.norm = "ISO6789";
  m.tp.name = "Erika Mustermann";
  m.tp.supervisor = "Max Meier";
  m.tp.uncertainty = 0.0048;
  m.tt.serial_number = "WZK-0815";
  m.tt.manufacturer = "WZK";
  m.tt.model = "DTT 200";
  m.tt.next_calibration_date = "2025-06-30";
  m.tt.calibration_date = "2024-06-30";
  m.tt.calibration_number = "K-4711";
  m.tt.max_torque = 200;
  m.tt.resolution = 0.01;
  m.tt.uncertainty_of_measurement = 0.0036;
  m.to.active = true;
  m.to.equipment_number = "PM-17";
  m.to.serial_number = "SN-IB";
  m.to.manufacturer = "Hazet";
  m.to.model = "Tork IB";
  m.to.DIN_type = "I";
  m.to.DIN_class = "B";
  m.to.dir_of_rotation = 0;
  m.to.lever_length = 0.35;
  m.to.min_torque = 10;
  m.to.max_torque = 50;
  m.to.resolution = 0.5;
  m.to.attachments = "Knarre 1/2\"";
  m.to.accuracy = 0;
  m.to.peak_trigger2_factor = 0;
  m.start_time = "2024-05-02 09:58:12";
  m.end_time = "2024-05-02 10:04:40";
  m.temperature = 21.4;
  m.humidity = 45;
  static const double scatter[5] = {0.001, -0.001, 0.0005, -0.0005, 0.0};
  for (int sign : {1, -1})
    for (double f : {0.2, 0.6, 1.0})
      for (double s : scatter) m.add_measurement_item("2024-05-02 10:00:00", sign * f * 50, sign * f * 50 * (1 + s), -1);
  m.measurement_items[0]->indicated_value = 9.5;
}

std::string bench_file(const char* name) {
  return "/tmp/bench_certificate_" + std::to_string(getpid()) + "_" + name;
}

bool same_matrix(const cairo_matrix_t& a, const cairo_matrix_t& b) {
  return a.xx == b.xx && a.yx == b.yx && a.xy == b.xy && a.yy == b.yy && a.x0 == b.x0 && a.y0 == b.y0;
}

// Replays the recorded drawing with plain cairo calls, changing matrix, face,
// size, colour and line width only where they change.
void replay(cairo_t* cr, const std::vector<drawing_op>& ops) {
  cairo_matrix_t matrix;
  cairo_get_matrix(cr, &matrix);
  const drawing_op* font = nullptr;
  double r = 0, g = 0, b = 0, line_width = -1;
  const auto set_matrix = [&](const cairo_matrix_t& m) {
    if (!same_matrix(m, matrix)) {
      matrix = m;
      cairo_set_matrix(cr, &matrix);
    }
  };
  for (const drawing_op& op : ops) {
    switch (op.kind) {
      case drawing_op::text:
        set_matrix(op.matrix);
        if (font == nullptr || font->family != op.family || font->weight != op.weight)
          cairo_select_font_face(cr, op.family.c_str(), CAIRO_FONT_SLANT_NORMAL, op.weight);
        if (font == nullptr || font->size != op.size) cairo_set_font_size(cr, op.size);
        font = &op;
        if (op.red != r || op.green != g || op.blue != b) {
          r = op.red, g = op.green, b = op.blue;
          cairo_set_source_rgb(cr, r, g, b);
        }
        cairo_move_to(cr, op.x, op.y);
        cairo_show_text(cr, op.str.c_str());
        break;
      case drawing_op::stroke: {
        set_matrix(op.matrix);
        if (op.line_width != line_width) {
          line_width = op.line_width;
          cairo_set_line_width(cr, line_width);
        }
        cairo_path_t path{CAIRO_STATUS_SUCCESS, const_cast<cairo_path_data_t*>(op.path.data()),
                          static_cast<int>(op.path.size())};
        cairo_append_path(cr, &path);
        cairo_stroke(cr);
        break;
      }
      case drawing_op::page:
        cairo_show_page(cr);
        break;
    }
  }
}

const std::vector<drawing_op>& recorded_certificate() {
  static const bool done = [] {
    measurement m;
    fill_run(m);
    silent_stdout quiet;
    recording = true;
    write_ISO6789_report(m, bench_file("recorded.pdf"), false);
    recording = false;
    std::remove(bench_file("recorded.pdf").c_str());
    return true;
  }();
  (void)done;
  return recorded;
}

void BM_certificate_station(benchmark::State& state) {
  measurement m;
  fill_run(m);
  const std::string file = bench_file("station.pdf");
  silent_stdout quiet;
  for (auto _ : state) {
    report_result r = write_ISO6789_report(m, file, false);
    benchmark::DoNotOptimize(r);
  }
  std::remove(file.c_str());
}
BENCHMARK(BM_certificate_station)->Unit(benchmark::kMillisecond);

void BM_certificate_cairo_alone(benchmark::State& state) {
  const std::vector<drawing_op>& ops = recorded_certificate();
  const std::string file = bench_file("cairo.pdf");
  for (auto _ : state) {
    cairo_surface_t* surface =
        cairo_pdf_surface_create(file.c_str(), certificate::page_width_pt, certificate::page_height_pt);
    cairo_t* cr = cairo_create(surface);
    replay(cr, ops);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  state.counters["texts"] = static_cast<double>(
      std::count_if(ops.begin(), ops.end(), [](const drawing_op& op) { return op.kind == drawing_op::text; }));
  std::remove(file.c_str());
}
BENCHMARK(BM_certificate_cairo_alone)->Unit(benchmark::kMillisecond);

// The controller's path: the run loaded from an SQLite file first.
void BM_certificate_from_database(benchmark::State& state) {
  const std::string db_file = bench_file("kalvimo.db"), file = bench_file("db.pdf");
  silent_stdout quiet;
  int id = 0;
  {
    station_database db(open_station_database(db_file));
    measurement m;
    fill_run(m);
    m.tp.save(db.get());
    m.to.save(db.get());
    m.tt.save(db.get());
    m.save(db.get());
    id = m.id;
  }
  station_database db(open_station_database(db_file));
  for (auto _ : state) {
    report_result r = create_ISO6789_report(db.get(), id, file, false);
    benchmark::DoNotOptimize(r);
  }
  std::remove(file.c_str());
  std::remove(db_file.c_str());
}
BENCHMARK(BM_certificate_from_database)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
