// Drawing the tool type pictures as the tool panel does on every repaint: a
// picture box about 400 pixels wide, line width 0.002 picture widths.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include "cairo_print_devices.h"

namespace {

constexpr int box_width = 400, box_height = 130;

void bm_repaint_picture_box(benchmark::State& state) {
  const int id = static_cast<int>(state.range(0));
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, box_width, box_height);
  cairo_t* cr = cairo_create(surface);
  for (auto _ : state) {
    cairo_save(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_translate(cr, 5, 5);
    cairo_scale(cr, box_width - 10, box_width - 10);
    cairo_set_line_width(cr, 0.002);
    cairo_set_source_rgb(cr, 0, 0, 0);
    benchmark::DoNotOptimize(cairo_print_id(cr, id));
    cairo_restore(cr);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}
BENCHMARK(bm_repaint_picture_box)->DenseRange(0, 11)->Unit(benchmark::kMicrosecond);

// The certificate's use: 14 cm wide on a PDF page, drawn into a recording.
void bm_certificate_picture(benchmark::State& state) {
  const int id = static_cast<int>(state.range(0));
  for (auto _ : state) {
    cairo_surface_t* surface = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, 14.0 * 72 / 2.54, 14.0 * 72 / 2.54);
    cairo_set_line_width(cr, 0.03 / 14);
    benchmark::DoNotOptimize(cairo_print_id(cr, id));
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
}
BENCHMARK(bm_certificate_picture)->DenseRange(0, 11, 11)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
