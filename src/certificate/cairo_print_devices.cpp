#include "cairo_print_devices.h"

#include <string>

#include "cairo_print_devices_art.h"
#include "records.h"

namespace {

using tool_picture_art::part;

// Strokes every polyline of a picture and returns its height.
template <std::size_t N>
double draw(cairo_t* cr, const part (&parts)[N], double height) {
  for (const part& p : parts) {
    for (std::size_t first = 0; first < p.count; first += p.per_stroke) {
      cairo_move_to(cr, p.points[first].x, p.points[first].y);
      for (std::size_t i = first + 1; i < first + p.per_stroke; ++i)
        cairo_line_to(cr, p.points[i].x, p.points[i].y);
      cairo_stroke(cr);
    }
  }
  return height;
}

}  // namespace

#define WZK_TOOL_PICTURE(function, art) \
  double function(cairo_t* cr) { return draw(cr, tool_picture_art::art::parts, tool_picture_art::art::height); }

WZK_TOOL_PICTURE(cairo_print_Typ1_KlasseA, typ1_klassea)
WZK_TOOL_PICTURE(cairo_print_Typ1_KlasseB, typ1_klasseb)
WZK_TOOL_PICTURE(cairo_print_Typ1_KlasseC, typ1_klassec)
WZK_TOOL_PICTURE(cairo_print_Typ1_KlasseD, typ1_klassed)
WZK_TOOL_PICTURE(cairo_print_Typ1_KlasseE, typ1_klassee)
WZK_TOOL_PICTURE(cairo_print_Typ2_KlasseA, typ2_klassea)
WZK_TOOL_PICTURE(cairo_print_Typ2_KlasseB, typ2_klasseb)
WZK_TOOL_PICTURE(cairo_print_Typ2_KlasseC, typ2_klassec)
WZK_TOOL_PICTURE(cairo_print_Typ2_KlasseD, typ2_klassed)
WZK_TOOL_PICTURE(cairo_print_Typ2_KlasseE, typ2_klassee)
WZK_TOOL_PICTURE(cairo_print_Typ2_KlasseF, typ2_klassef)
WZK_TOOL_PICTURE(cairo_print_Typ2_KlasseG, typ2_klasseg)

#undef WZK_TOOL_PICTURE

// In the order of the type/class ids.
static double (*const pictures[12])(cairo_t*) = {
    cairo_print_Typ1_KlasseA, cairo_print_Typ1_KlasseB, cairo_print_Typ1_KlasseC, cairo_print_Typ1_KlasseD,
    cairo_print_Typ1_KlasseE, cairo_print_Typ2_KlasseA, cairo_print_Typ2_KlasseB, cairo_print_Typ2_KlasseC,
    cairo_print_Typ2_KlasseD, cairo_print_Typ2_KlasseE, cairo_print_Typ2_KlasseF, cairo_print_Typ2_KlasseG,
};

double cairo_print_id(cairo_t* cr, int id) {
  if (id < 0 || id >= 12) return 0.0;
  return pictures[id](cr);
}

double cairo_print_str(cairo_t* cr, const char* tc) {
  if (tc == nullptr) return 0.0;
  return cairo_print_id(cr, type_class_id(tc));
}
