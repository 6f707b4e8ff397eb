// Asks an X window to close as a window manager's close box does: it sends
// the window a WM_DELETE_WINDOW message (DISPLAY's server): xclose WINDOW_ID.
// The test server runs no window manager, so the tests close windows with it.
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: xclose WINDOW_ID\n");
    return 2;
  }
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "xclose: cannot open the display\n");
    return 1;
  }
  const Window w = std::strtoul(argv[1], nullptr, 0);
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  const bool sent = XSendEvent(d, w, False, NoEventMask, &e) != 0;
  XSync(d, False);
  XCloseDisplay(d);
  if (!sent) {
    std::fprintf(stderr, "xclose: no window %s\n", argv[1]);
    return 1;
  }
  return 0;
}
