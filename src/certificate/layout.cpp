#include "layout.h"

#include <fontconfig/fontconfig.h>

#include <cstdio>
#include <cstring>

namespace certificate {

// True when fontconfig has a face of exactly this family (not a substitute).
static bool font_installed(const char* family) {
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(family));
  if (!pattern) return false;
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  bool found = false;
  FcChar8* matched = nullptr;
  if (match && FcPatternGetString(match, FC_FAMILY, 0, &matched) == FcResultMatch)
    found = std::strcmp(reinterpret_cast<const char*>(matched), family) == 0;
  if (match) FcPatternDestroy(match);
  FcPatternDestroy(pattern);
  return found;
}

// The certificate is set in Georgia. Where Georgia is missing, fontconfig's
// default serif is usually wider and would push the long English lines off
// the page, so the narrower Liberation Serif takes its place when installed.
const char* face_name() {
  static const char* const face =
      font_installed("Georgia") || !font_installed("Liberation Serif") ? "Georgia" : "Liberation Serif";
  return face;
}

void select_normal(cairo_t* cr) {
  cairo_select_font_face(cr, face_name(), CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
}

void select_bold(cairo_t* cr) {
  cairo_select_font_face(cr, face_name(), CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
}

double font_height(cairo_t* cr) {
  cairo_font_extents_t fe;
  cairo_font_extents(cr, &fe);
  return fe.height;
}

void show_text_at(cairo_t* cr, double x, double y, const std::string& text) {
  cairo_move_to(cr, x, y);
  if (is_valid_utf8(text))
    cairo_show_text(cr, text.c_str());
  else
    cairo_show_text(cr, valid_utf8(text).c_str());
}

}  // namespace certificate

using namespace certificate;

double cairo_print_text(cairo_t* cr, double left, double top, const std::string& text) {
  const double h = font_height(cr);
  std::size_t start = 0;
  for (;;) {
    std::size_t end = text.find('\n', start);
    show_text_at(cr, left, top, text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    top += h;
    if (end == std::string::npos) return top;
    start = end + 1;
  }
}

double cairo_print_two_columns(cairo_t* cr, double c1, double c2, double top, const std::string& c1_lang1,
                               const std::string& c1_lang2, const std::string& c2_lang) {
  select_normal(cr);
  const double h = font_height(cr);  // measured in the normal face, before switching to bold
  if (!c1_lang1.empty()) show_text_at(cr, c1, top, c1_lang1);
  if (!c2_lang.empty()) show_text_at(cr, c2, top, c2_lang);
  top += h;
  select_bold(cr);
  if (!c1_lang2.empty()) show_text_at(cr, c1, top, c1_lang2);
  return top + 1.5 * h;
}

double cairo_print_legend(cairo_t* cr, double c1, double c2, double top, const std::string& formula,
                          const std::string& lang1, const std::string& lang2) {
  select_normal(cr);
  const double h = font_height(cr);
  show_text_at(cr, c1, top, formula);
  show_text_at(cr, c2, top, lang1);
  top += h;
  select_bold(cr);
  show_text_at(cr, c2, top, lang2);
  return top + 1.5 * h;
}

double cairo_horizontal_line(cairo_t* cr, double c1, double top) {
  cairo_set_line_width(cr, 0.02);
  cairo_move_to(cr, c1, top);
  cairo_line_to(cr, c1 + rule_length, top);
  cairo_stroke(cr);
  return top + 1;
}

void cairo_centered_text(cairo_t* cr, double x, double y, const std::string& str) {
  const std::string text = is_valid_utf8(str) ? str : valid_utf8(str);
  cairo_text_extents_t te;
  cairo_text_extents(cr, text.c_str(), &te);
  cairo_move_to(cr, x - (te.width / 2 + te.x_bearing), y - (te.height / 2 + te.y_bearing));
  cairo_show_text(cr, text.c_str());
}

void print_page_number(cairo_t* cr, int num) {
  char buf[20];
  std::snprintf(buf, sizeof buf, "Seite %i / 5", num);
  cairo_centered_text(cr, 10, 28, buf);
}

std::string FloatToStr(double val, const char* unit, int digits) {
  constexpr std::size_t max_length = 49;
  char buf[max_length + 1];
  if (digits < 0)
    std::snprintf(buf, sizeof buf, "%g", val);
  else
    std::snprintf(buf, sizeof buf, "%.*f", digits, val);
  std::string s = buf;
  if (unit != nullptr && unit[0] != '\0') {
    s += ' ';
    s += unit;
  }
  if (s.size() > max_length) {
    std::size_t cut = max_length;
    // Never split a multi-byte character of the unit ("°C").
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
    s.resize(cut);
  }
  return s;
}
