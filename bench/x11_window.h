// Looking at a program's window from outside, for the window benchmarks.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <vector>

extern char** environ;

#include "../tests/ui/xvfb_server.h"
// After the server: Xlib defines macros (None, Status) that other headers use as names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <string>

namespace bench_x11 {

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

// Starts a program with its arguments in the working directory dir, its
// standard output and error in dir/stdout and dir/stderr; its pid.
inline pid_t spawn_in(const std::filesystem::path& dir, std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, (dir / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, (dir / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const std::filesystem::path here = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  std::filesystem::current_path(here);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " + args[0]);
  return pid;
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
