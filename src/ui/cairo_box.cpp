#include "cairo_box.h"

#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <cairo-xlib.h>

cairo_box::cairo_box(int x, int y, int w, int h, const char* l) : Fl_Box(x, y, w, h, l) {}

cairo_surface_t* cairo_box::set_surface(int wo, int ho) {
  // fl_window is the drawable of the current repaint (the back buffer of a
  // double-buffered window), whose origin is the window's.
  return cairo_xlib_surface_create(fl_display, fl_window, fl_visual->visual, wo, ho);
}

void cairo_box::draw() {
  fl_color(FL_WHITE);
  fl_rectf(x(), y(), w(), h());
  fl_color(FL_BLACK);
  fl_rect(x(), y(), w(), h());

  const Fl_Window* win = window();
  surface = set_surface(win ? win->w() : parent()->w(), win ? win->h() : parent()->h());
  cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_new_path(cr);
  cairo_draw();
  cairo_destroy(cr);
  cr = nullptr;
  cairo_surface_destroy(surface);
  surface = nullptr;
}
