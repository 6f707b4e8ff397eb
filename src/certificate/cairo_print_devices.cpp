// The twelve tool type pictures: each strokes its constant polylines from
// cairo_print_devices_art.h (generated from cairo_print_devices_art.py).
#include "cairo_print_devices.h"

#include <string>

#include "cairo_print_devices_art.h"
#include "records.h"

namespace {

using tool_picture_art::part;

// Strokes every polyline of a picture and returns its height.
template <std::size_t N>
double draw(cairo_t* cr, const part (&parts)[N], double height) {
  // A part keeps its points in one flat array that is cut into runs of per_stroke points. The
  // inner loop reads a full run without looking at count, so count must be a multiple of
  // per_stroke, and per_stroke must not be 0. With count 6 and per_stroke 2, the runs start at
  // points 0, 2 and 4.
  for (const part& p : parts) {
    for (std::size_t first = 0; first < p.count; first += p.per_stroke) {
      // Moving instead of drawing a line here keeps a run unconnected to the one before it.
      cairo_move_to(cr, p.points[first].x, p.points[first].y);
      for (std::size_t i = first + 1; i < first + p.per_stroke; ++i)
        cairo_line_to(cr, p.points[i].x, p.points[i].y);
      // Stroking also clears the path, so the next run starts from an empty one.
      cairo_stroke(cr);
    }
  }
  return height;
}

}  // namespace

namespace art = tool_picture_art;

double cairo_print_Typ1_KlasseA(cairo_t* cr) { return draw(cr, art::typ1_klassea::parts, art::typ1_klassea::height); }
double cairo_print_Typ1_KlasseB(cairo_t* cr) { return draw(cr, art::typ1_klasseb::parts, art::typ1_klasseb::height); }
double cairo_print_Typ1_KlasseC(cairo_t* cr) { return draw(cr, art::typ1_klassec::parts, art::typ1_klassec::height); }
double cairo_print_Typ1_KlasseD(cairo_t* cr) { return draw(cr, art::typ1_klassed::parts, art::typ1_klassed::height); }
double cairo_print_Typ1_KlasseE(cairo_t* cr) { return draw(cr, art::typ1_klassee::parts, art::typ1_klassee::height); }
double cairo_print_Typ2_KlasseA(cairo_t* cr) { return draw(cr, art::typ2_klassea::parts, art::typ2_klassea::height); }
double cairo_print_Typ2_KlasseB(cairo_t* cr) { return draw(cr, art::typ2_klasseb::parts, art::typ2_klasseb::height); }
double cairo_print_Typ2_KlasseC(cairo_t* cr) { return draw(cr, art::typ2_klassec::parts, art::typ2_klassec::height); }
double cairo_print_Typ2_KlasseD(cairo_t* cr) { return draw(cr, art::typ2_klassed::parts, art::typ2_klassed::height); }
double cairo_print_Typ2_KlasseE(cairo_t* cr) { return draw(cr, art::typ2_klassee::parts, art::typ2_klassee::height); }
double cairo_print_Typ2_KlasseF(cairo_t* cr) { return draw(cr, art::typ2_klassef::parts, art::typ2_klassef::height); }
double cairo_print_Typ2_KlasseG(cairo_t* cr) { return draw(cr, art::typ2_klasseg::parts, art::typ2_klasseg::height); }

// In the order of the type/class ids.
static double (*const pictures[12])(cairo_t*) = {
    cairo_print_Typ1_KlasseA, cairo_print_Typ1_KlasseB, cairo_print_Typ1_KlasseC, cairo_print_Typ1_KlasseD,
    cairo_print_Typ1_KlasseE, cairo_print_Typ2_KlasseA, cairo_print_Typ2_KlasseB, cairo_print_Typ2_KlasseC,
    cairo_print_Typ2_KlasseD, cairo_print_Typ2_KlasseE, cairo_print_Typ2_KlasseF, cairo_print_Typ2_KlasseG,
};

double cairo_print_id(cairo_t* cr, int id) {
  // The check must stay ahead of the lookup: the table has entries 0 to 11, and id 12 would read
  // past its end.
  if (id < 0 || id >= 12) return 0.0;
  return pictures[id](cr);
}

double cairo_print_str(cairo_t* cr, const char* tc) {
  if (tc == nullptr) return 0.0;
  // A text that is no code draws nothing because its id falls outside 0 to 11 and is turned away
  // by cairo_print_id.
  return cairo_print_id(cr, type_class_id(tc));
}
