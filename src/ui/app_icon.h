// The station's own icon: a torque dial with a wrench across it, drawn with
// cairo from code compiled into the program.
#pragma once

#include <string>

class Fl_RGB_Image;

constexpr int app_icon_size = 64;

// A new RGBA image of the icon, for Fl_Window::icon (the window copies it).
Fl_RGB_Image* make_app_icon();

// Writes the icon as a PNG file of size x size pixels (for the desktop entry).
bool write_app_icon_png(const std::string& path, int size);
