// Writes a PNG of an X window (the root window by default) of the display in
// DISPLAY: xshot FILE [WINDOW_ID]. The tests look at the window through it.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Copies the window's pixels from the X server into a cairo image of the same size and has cairo
// encode that as the PNG; it exits with 2 on wrong usage and 1 when a checked step fails.
int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: xshot FILE [WINDOW_ID]\n");
    return 2;
  }
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "xshot: cannot open the display\n");
    return 1;
  }
  // Base 0 accepts the ID in decimal or as 0x hexadecimal.
  const Window w = argc == 3 ? std::strtoul(argv[2], nullptr, 0) : DefaultRootWindow(d);
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a)) {
    std::fprintf(stderr, "xshot: no window %s\n", argv[2]);
    return 1;
  }
  XImage* img = XGetImage(d, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
  if (!img) {
    std::fprintf(stderr, "xshot: cannot read the window\n");
    return 1;
  }
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, a.width, a.height);
  unsigned char* data = cairo_image_surface_get_data(s);
  // Bytes per row as cairo lays them out, so rows are found by it and not by the width.
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      const unsigned long p = XGetPixel(img, x, y);
      // The mask's trailing zeros are the channel's shift: with a green mask of 0xff00, pixel
      // 0x123456 gives 0x3400 >> 8 = 0x34.
      const unsigned r = (p & img->red_mask) >> __builtin_ctzl(img->red_mask);
      const unsigned g = (p & img->green_mask) >> __builtin_ctzl(img->green_mask);
      const unsigned b = (p & img->blue_mask) >> __builtin_ctzl(img->blue_mask);
      reinterpret_cast<uint32_t*>(data + y * stride)[x] = (r << 16) | (g << 8) | b;
    }
  // Cairo has to be told of pixels written directly into its buffer before it uses the surface
  // again.
  cairo_surface_mark_dirty(s);
  const bool ok = cairo_surface_write_to_png(s, argv[1]) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(s);
  XDestroyImage(img);
  XCloseDisplay(d);
  if (!ok) std::fprintf(stderr, "xshot: cannot write %s\n", argv[1]);
  return ok ? 0 : 1;
}
