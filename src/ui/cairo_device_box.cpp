#include "cairo_device_box.h"

#include "cairo_print_devices.h"

cairo_device_box::cairo_device_box(int x, int y, int w, int h, const char* l) : cairo_box(x, y, w, h, l) {}

void cairo_device_box::update_id(int id_) {
  id = id_;
  redraw();
}

void cairo_device_box::cairo_draw() {
  if (id < 0) return;
  cairo_identity_matrix(cr);
  cairo_translate(cr, x(), y());
  cairo_set_line_width(cr, 0.002);
  // The picture is one unit wide: scale it to the box width less the margins.
  const double s = w() * (1 - 2 * border);
  cairo_scale(cr, s, s);
  cairo_translate(cr, border, border);
  cairo_print_id(cr, id);  // strokes each line itself
}
