// Reading back what a shown FLTK window has on screen, in window coordinates.
#pragma once

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>
#include <X11/Xutil.h>
#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>

struct rgb {
  unsigned r, g, b;
  bool operator==(const rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

inline rgb fltk_rgb(Fl_Color c) {
  unsigned char r, g, b;
  Fl::get_color(c, r, g, b);
  return {r, g, b};
}

// A snapshot of the window's pixels.
class window_pixels {
public:
  explicit window_pixels(Fl_Window* w) {
    Fl::flush();
    XSync(fl_display, False);
    image_ = XGetImage(fl_display, fl_xid(w), 0, 0, w->w(), w->h(), AllPlanes, ZPixmap);
  }
  ~window_pixels() {
    if (image_) XDestroyImage(image_);
  }
  window_pixels(const window_pixels&) = delete;
  window_pixels& operator=(const window_pixels&) = delete;

  bool ok() const { return image_ != nullptr; }
  rgb at(int x, int y) const {
    const unsigned long p = XGetPixel(image_, x, y);
    return {static_cast<unsigned>((p >> 16) & 0xff), static_cast<unsigned>((p >> 8) & 0xff),
            static_cast<unsigned>(p & 0xff)};
  }
  // Bounding box of the pixels inside (x, y, w, h) that satisfy the test.
  struct box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    bool empty() const { return right < 0; }
  };
  // Writes the snapshot as a PNG file, for a look; false when it could not.
  bool write_png(const std::string& file) const {
    if (!image_) return false;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, image_->width, image_->height);
    unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < image_->height; ++y)
      for (int x = 0; x < image_->width; ++x) {
        const rgb c = at(x, y);
        reinterpret_cast<uint32_t*>(data + y * stride)[x] = (c.r << 16) | (c.g << 8) | c.b;
      }
    cairo_surface_mark_dirty(s);
    const bool written = cairo_surface_write_to_png(s, file.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(s);
    return written;
  }
  box find(int x, int y, int w, int h, const std::function<bool(rgb)>& test) const {
    box b;
    for (int j = y; j < y + h; ++j)
      for (int i = x; i < x + w; ++i)
        if (test(at(i, j))) {
          b.left = std::min(b.left, i);
          b.right = std::max(b.right, i);
          b.top = std::min(b.top, j);
          b.bottom = std::max(b.bottom, j);
        }
    return b;
  }

private:
  XImage* image_ = nullptr;
};

// Lets FLTK map and paint what is pending.
inline void settle_display() {
  Fl::flush();
  for (int i = 0; i < 20; ++i) Fl::wait(0.02);
  Fl::flush();
}
