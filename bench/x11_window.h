// Looking at a program's window from outside, for the window benchmarks.
#pragma once

#include <unistd.h>

#include <stdexcept>

#include "spawn_in.h"
#include "../tests/ui/xvfb_server.h"
// After the server: Xlib defines macros (None, Status) that other headers use as names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <string>

namespace bench_x11 {

using bench::spawn_in;

// The X server of a benchmark program, started on first use.
inline xvfb_server& server() {
  static xvfb_server s;
  static const std::string started = s.start();
  if (!started.empty()) throw std::runtime_error(started);
  return s;
}

// A connection to the benchmark's server, which may still be settling after its start.
inline Display* open_display() {
  Display* d = XOpenDisplay(server().display().c_str());
  for (int i = 0; i < 50 && !d; ++i) {
    usleep(100000);
    d = XOpenDisplay(server().display().c_str());
  }
  if (!d) throw std::runtime_error("no display " + server().display());
  return d;
}


// The window below w whose title is `title` (or starts with it, when
// prefix is set), or 0.
inline Window find_window(Display* d, Window w, const std::string& title, bool prefix) {
  char* name = nullptr;
  if (XFetchName(d, w, &name) && name) {
    const bool match = prefix ? std::string(name).rfind(title, 0) == 0 : title == name;
    XFree(name);
    if (match) return w;
  }
  Window root, parent, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &n)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < n && !found; ++i) found = find_window(d, children[i], title, prefix);
  if (children) XFree(children);
  return found;
}

// What the pixel at (x, y) of the window shows, as 0xRRGGBB; -1 if unreadable.
inline long pixel(Display* d, Window w, int x, int y) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable) return -1;
  XImage* img = XGetImage(d, w, x, y, 1, 1, AllPlanes, ZPixmap);
  if (!img) return -1;
  const long p = static_cast<long>(XGetPixel(img, 0, 0) & 0xffffff);
  XDestroyImage(img);
  return p;
}

}  // namespace bench_x11
