// The yardstick of the window's start-up benchmark: one empty FLTK window
// of the station's size, and nothing else.
#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>

int main() {
  Fl_Double_Window win(1275, 765, "minimal");
  win.end();
  win.show();
  return Fl::run();
}
