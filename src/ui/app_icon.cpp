/*
 * Draws the icon as vector shapes in a unit square and delivers it as an FLTK image or a PNG file.
 * Both public functions get their pixels from render, which scales the square to the wanted size
 * and returns a surface the caller must destroy. The FLTK path converts each pixel; the PNG path
 * lets cairo write the surface.
 */
#include "app_icon.h"

#include <FL/Fl_RGB_Image.H>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// The picture in a 1 x 1 box.
void draw_icon(cairo_t* cr) {
  // dial face
  cairo_arc(cr, 0.5, 0.5, 0.46, 0, 2 * M_PI);
  cairo_set_source_rgb(cr, 0.13, 0.29, 0.53);
  // Keeps the circle as the current path, so the rim is stroked along the same arc.
  cairo_fill_preserve(cr);
  cairo_set_line_width(cr, 0.04);
  cairo_set_source_rgb(cr, 0.9, 0.9, 0.9);
  cairo_stroke(cr);
  // scale ticks on the upper arc
  cairo_set_line_width(cr, 0.03);
  for (int i = 0; i <= 6; ++i) {
    // Cairo's y axis points down, so angles from pi to 2 pi run over the top: i = 0 is the left
    // end, i = 3 the top and i = 6 the right end.
    const double a = M_PI + i * M_PI / 6;
    cairo_move_to(cr, 0.5 + 0.34 * std::cos(a), 0.5 + 0.34 * std::sin(a));
    cairo_line_to(cr, 0.5 + 0.42 * std::cos(a), 0.5 + 0.42 * std::sin(a));
  }
  cairo_stroke(cr);
  // wrench: handle and open jaw
  cairo_set_source_rgb(cr, 0.95, 0.75, 0.1);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_width(cr, 0.11);
  cairo_move_to(cr, 0.24, 0.78);
  cairo_line_to(cr, 0.62, 0.40);
  cairo_stroke(cr);
  cairo_arc(cr, 0.68, 0.34, 0.14, 0, 2 * M_PI);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0.13, 0.29, 0.53);
  // Painted in the dial's blue over the wrench head, which opens the jaw.
  cairo_rectangle(cr, 0.70, 0.20, 0.1, 0.12);
  cairo_fill(cr);
  // needle
  cairo_set_source_rgb(cr, 0.85, 0.1, 0.1);
  cairo_set_line_width(cr, 0.035);
  cairo_move_to(cr, 0.5, 0.5);
  cairo_line_to(cr, 0.28, 0.24);
  cairo_stroke(cr);
}

cairo_surface_t* render(int size) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(s);
  cairo_scale(cr, size, size);
  draw_icon(cr);
  cairo_destroy(cr);
  cairo_surface_flush(s);
  return s;
}

}  // namespace

Fl_RGB_Image* make_app_icon() {
  const int n = app_icon_size;
  cairo_surface_t* s = render(n);
  const unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  // FLTK wants straight RGBA bytes; cairo holds premultiplied native-endian ARGB words.
  std::vector<unsigned char> rgba(static_cast<size_t>(n) * n * 4);
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      // Rows are stride bytes apart, which may be more than 4 * n.
      const uint32_t p = *reinterpret_cast<const uint32_t*>(data + y * stride + 4 * x);
      const unsigned a = p >> 24;
      unsigned char* o = &rgba[(static_cast<size_t>(y) * n + x) * 4];
      for (int c = 0; c < 3; ++c) {
        const unsigned v = (p >> (16 - 8 * c)) & 0xff;
        // Undoes the premultiplication: v = 64 with a = 128 gives 127. A fully transparent pixel
        // becomes 0, which avoids a division by zero.
        o[c] = static_cast<unsigned char>(a ? std::min(255u, v * 255 / a) : 0);
      }
      o[3] = static_cast<unsigned char>(a);
    }
  }
  cairo_surface_destroy(s);
  auto* image = new Fl_RGB_Image(rgba.data(), n, n, 4);
  // The pixels must outlive this function: let the image own a copy.
  Fl_RGB_Image* owned = static_cast<Fl_RGB_Image*>(image->copy());
  delete image;
  // The caller owns the returned image.
  return owned;
}

bool write_app_icon_png(const std::string& path, int size) {
  cairo_surface_t* s = render(size);
  const bool ok = cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(s);
  return ok;
}
