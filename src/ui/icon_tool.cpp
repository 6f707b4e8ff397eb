// Writes the station's icon as a PNG file: wzk_gui_icon FILE SIZE
#include <cstdio>
#include <cstdlib>

#include "app_icon.h"

int main(int argc, char** argv) {
  const int size = argc == 3 ? std::atoi(argv[2]) : 0;
  if (size < 16 || size > 1024) {
    std::fprintf(stderr, "usage: wzk_gui_icon FILE SIZE (16 to 1024 pixels)\n");
    return 2;
  }
  if (!write_app_icon_png(argv[1], size)) {
    std::fprintf(stderr, "wzk_gui_icon: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
