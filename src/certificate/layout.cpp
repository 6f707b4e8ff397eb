#include "layout.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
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

double text_width(cairo_t* cr, const std::string& text) {
  cairo_text_extents_t te;
  cairo_text_extents(cr, text.c_str(), &te);
  return std::max(te.x_advance, te.x_bearing + te.width);
}

namespace {

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The length of the longest start of word, whole characters and at least
// one, no wider than width.
std::size_t longest_fitting_start(cairo_t* cr, const std::string& word, double width) {
  std::vector<std::size_t> ends;  // where each character ends
  for (std::size_t i = 1; i <= word.size(); ++i)
    if (i == word.size() || !is_continuation_byte(word[i])) ends.push_back(i);
  std::size_t fits = 0, too_wide = ends.size();  // indices into ends; the first always goes
  while (too_wide - fits > 1) {
    const std::size_t mid = fits + (too_wide - fits) / 2;
    if (text_width(cr, word.substr(0, ends[mid])) <= width)
      fits = mid;
    else
      too_wide = mid;
  }
  return ends[fits];
}

// Adds the lines of one paragraph (no "\n") to lines. One that fits stays
// as it is; in one that is broken, runs of blanks between words become one.
void wrap_paragraph(cairo_t* cr, const std::string& paragraph, double width, std::vector<std::string>& lines) {
  if (text_width(cr, paragraph) <= width) {
    lines.push_back(paragraph);
    return;
  }
  std::string line;
  std::size_t at = 0;
  while (at < paragraph.size()) {
    const std::size_t start = paragraph.find_first_not_of(' ', at);
    if (start == std::string::npos) break;
    at = std::min(paragraph.find(' ', start), paragraph.size());
    std::string word = paragraph.substr(start, at - start);
    const std::string joined = line.empty() ? word : line + " " + word;
    if (text_width(cr, joined) <= width) {
      line = joined;
      continue;
    }
    if (!line.empty()) lines.push_back(line);
    // A word wider than a whole line is broken between characters.
    while (word.size() > 1 && text_width(cr, word) > width) {
      const std::size_t cut = longest_fitting_start(cr, word, width);
      if (cut >= word.size()) break;
      lines.push_back(word.substr(0, cut));
      word.erase(0, cut);
    }
    line = word;
  }
  lines.push_back(line);  // the last line, or the one empty line of a blank paragraph
}

}  // namespace

std::vector<std::string> wrapped_lines(cairo_t* cr, const std::string& text, double width) {
  const std::string valid = is_valid_utf8(text) ? text : valid_utf8(text);
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = valid.find('\n', start);
    wrap_paragraph(cr, valid.substr(start, end == std::string::npos ? std::string::npos : end - start), width,
                   lines);
    if (end == std::string::npos) return lines;
    start = end + 1;
  }
}

std::vector<std::string> at_most_lines(cairo_t* cr, std::vector<std::string> lines, std::size_t max_lines,
                                       double width) {
  max_lines = std::max<std::size_t>(max_lines, 1);
  if (lines.size() <= max_lines) return lines;
  lines.resize(max_lines);
  std::string& last = lines.back();
  const std::string ellipsis = "\u2026";
  while (!last.empty() && text_width(cr, last + ellipsis) > width) {
    // One whole character off the end.
    while (!last.empty() && is_continuation_byte(last.back())) last.pop_back();
    if (!last.empty()) last.pop_back();
  }
  while (!last.empty() && last.back() == ' ') last.pop_back();
  last += ellipsis;
  return lines;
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

double cairo_print_wrapped(cairo_t* cr, double left, double top, const std::string& text, double width) {
  const double h = font_height(cr);
  for (const std::string& line : wrapped_lines(cr, text, width)) {
    show_text_at(cr, left, top, line);
    top += h;
  }
  return top;
}

double cairo_print_two_columns(cairo_t* cr, double c1, double c2, double top, const std::string& c1_lang1,
                               const std::string& c1_lang2, const std::string& c2_lang, std::size_t max_value_lines) {
  select_normal(cr);
  const double h = font_height(cr);  // measured in the normal face, before switching to bold
  if (!c1_lang1.empty()) show_text_at(cr, c1, top, c1_lang1);
  std::size_t value_lines = 1;
  if (!c2_lang.empty()) {
    const double width = c1 + rule_length - c2;
    const std::vector<std::string> lines = at_most_lines(cr, wrapped_lines(cr, c2_lang, width), max_value_lines, width);
    for (std::size_t i = 0; i < lines.size(); ++i) show_text_at(cr, c2, top + double(i) * h, lines[i]);
    value_lines = lines.size();
  }
  select_bold(cr);
  if (!c1_lang2.empty()) show_text_at(cr, c1, top + h, c1_lang2);
  // The English label's line, or the value's last when it is lower.
  const double last_line = top + double(std::max<std::size_t>(value_lines - 1, 1)) * h;
  return last_line + 1.5 * h;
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
