// A box whose content is drawn with cairo: each repaint fills it white with
// a black frame, opens a cairo context on the window being drawn (in window
// coordinates) and lets the subclass draw.
#pragma once

#include <FL/Fl_Box.H>
#include <cairo.h>

class cairo_box : public Fl_Box {
public:
  cairo_surface_t* surface = nullptr;  // only during a repaint
  cairo_t* cr = nullptr;

  cairo_box(int x, int y, int w, int h, const char* l = nullptr);
  void draw() override;
  virtual void cairo_draw() = 0;

protected:
  // A surface on the window FLTK is drawing into, of that window's size.
  cairo_surface_t* set_surface(int wo, int ho);
};
