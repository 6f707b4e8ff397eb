// The tool panel's picture of a tool type/class (0 "IA" ... 11 "IIG").
#pragma once

#include "cairo_box.h"

class cairo_device_box : public cairo_box {
public:
  int id = -1;          // picture index; -1: no picture
  double border = 0.1;  // margin as a fraction of the width

  cairo_device_box(int x, int y, int w, int h, const char* l = nullptr);
  void update_id(int id_);
  void cairo_draw() override;
};
