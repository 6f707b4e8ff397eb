// The twelve tool type pictures, drawn with real cairo.
//
// To see each path as the picture hands it to cairo, this executable
// interposes cairo_stroke: the wrapper copies the current path with
// cairo_copy_path, notes the stroke settings in force, and then calls
// cairo's own cairo_stroke, so everything is still drawn for real.
#include <cairo.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "cairo_print_devices.h"

namespace {

struct captured_stroke {
  std::vector<cairo_path_data_type_t> kinds;  // one per path element
  std::vector<double> coords;                 // x, y of every point, user space
  double line_width;
  int dash_count;
  cairo_matrix_t matrix;
  cairo_pattern_t* source;
};

std::vector<captured_stroke>* capture = nullptr;

void record(cairo_t* cr) {
  captured_stroke s;
  cairo_path_t* path = cairo_copy_path(cr);
  for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
    const cairo_path_data_t* d = &path->data[i];
    s.kinds.push_back(d->header.type);
    for (int p = 1; p < d->header.length; ++p) {
      s.coords.push_back(d[p].point.x);
      s.coords.push_back(d[p].point.y);
    }
  }
  cairo_path_destroy(path);
  s.line_width = cairo_get_line_width(cr);
  s.dash_count = cairo_get_dash_count(cr);
  cairo_get_matrix(cr, &s.matrix);
  s.source = cairo_get_source(cr);
  capture->push_back(std::move(s));
}

}  // namespace

extern "C" void cairo_stroke(cairo_t* cr) {
  using stroke_fn = void (*)(cairo_t*);
  static const stroke_fn real = reinterpret_cast<stroke_fn>(dlsym(RTLD_NEXT, "cairo_stroke"));
  if (capture != nullptr) record(cr);
  real(cr);
}

namespace {

// cairo keeps paths in 24.8 fixed point device units. Drawing at this scale
// (a power of two, so the way back to user space is exact) puts the rounding
// below 1e-9 picture widths while 1.0 still fits the fixed-point range.
constexpr double fine_scale = 4194304.0;  // 2^22

struct picture_case {
  const char* code;
  int id;
  double (*draw)(cairo_t*);
  double height;
};

const picture_case pictures[] = {
    {"IA", 0, cairo_print_Typ1_KlasseA, 0.282004},  {"IB", 1, cairo_print_Typ1_KlasseB, 0.273077},
    {"IC", 2, cairo_print_Typ1_KlasseC, 0.250481},  {"ID", 3, cairo_print_Typ1_KlasseD, 0.264185},
    {"IE", 4, cairo_print_Typ1_KlasseE, 0.264185},  {"IIA", 5, cairo_print_Typ2_KlasseA, 0.234195},
    {"IIB", 6, cairo_print_Typ2_KlasseB, 0.243634}, {"IIC", 7, cairo_print_Typ2_KlasseC, 0.234195},
    {"IID", 8, cairo_print_Typ2_KlasseD, 0.172869}, {"IIE", 9, cairo_print_Typ2_KlasseE, 0.172869},
    {"IIF", 10, cairo_print_Typ2_KlasseF, 0.172869}, {"IIG", 11, cairo_print_Typ2_KlasseG, 0.246727},
};

void PrintTo(const picture_case& c, std::ostream* os) { *os << c.code; }

// A context on an unbounded recording surface, scaled by fine_scale.
struct recording {
  cairo_surface_t* surface = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr);
  cairo_t* cr = cairo_create(surface);
  recording() { cairo_scale(cr, fine_scale, fine_scale); }
  ~recording() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
};

struct drawn {
  double returned;
  std::vector<captured_stroke> strokes;
};

template <typename F>
drawn capture_strokes(cairo_t* cr, F&& call) {
  std::vector<captured_stroke> strokes;
  capture = &strokes;
  double h = call(cr);
  capture = nullptr;
  return {h, std::move(strokes)};
}

class tool_picture : public testing::TestWithParam<picture_case> {};

TEST_P(tool_picture, returns_its_height_and_spans_exactly_the_unit_box) {
  const picture_case& c = GetParam();
  recording rec;
  drawn d = capture_strokes(rec.cr, c.draw);
  EXPECT_EQ(d.returned, c.height);
  ASSERT_FALSE(d.strokes.empty());
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (const captured_stroke& s : d.strokes)
    for (std::size_t i = 0; i < s.coords.size(); i += 2) {
      x0 = std::min(x0, s.coords[i]);
      x1 = std::max(x1, s.coords[i]);
      y0 = std::min(y0, s.coords[i + 1]);
      y1 = std::max(y1, s.coords[i + 1]);
    }
  EXPECT_NEAR(x0, 0.0, 1e-9);
  EXPECT_NEAR(x1, 1.0, 1e-9);
  EXPECT_NEAR(y0, 0.0, 1e-9);
  EXPECT_NEAR(y1, c.height, 1e-9);
}

TEST_P(tool_picture, strokes_every_polyline_of_straight_segments) {
  recording rec;
  drawn d = capture_strokes(rec.cr, GetParam().draw);
  for (const captured_stroke& s : d.strokes) {
    ASSERT_GE(s.kinds.size(), 2u) << "a stroke needs a move and at least one line";
    EXPECT_EQ(s.kinds.front(), CAIRO_PATH_MOVE_TO);
    for (std::size_t i = 1; i < s.kinds.size(); ++i)
      EXPECT_EQ(s.kinds[i], CAIRO_PATH_LINE_TO) << "element " << i;  // no curves, no second move
  }
  // Nothing is left unstroked for the caller to fill by accident.
  EXPECT_FALSE(cairo_has_current_point(rec.cr));
  EXPECT_EQ(cairo_status(rec.cr), CAIRO_STATUS_SUCCESS);
}

TEST_P(tool_picture, strokes_with_the_callers_settings_and_leaves_them_alone) {
  recording rec;
  cairo_translate(rec.cr, 0.25, 0.5);
  cairo_set_line_width(rec.cr, 0.0123);
  const double dashes[] = {0.01, 0.02};
  cairo_set_dash(rec.cr, dashes, 2, 0);
  cairo_set_source_rgb(rec.cr, 0.2, 0.4, 0.6);
  cairo_pattern_t* source = cairo_get_source(rec.cr);
  cairo_matrix_t matrix;
  cairo_get_matrix(rec.cr, &matrix);

  drawn d = capture_strokes(rec.cr, GetParam().draw);
  ASSERT_FALSE(d.strokes.empty());
  for (const captured_stroke& s : d.strokes) {
    EXPECT_EQ(s.line_width, 0.0123);
    EXPECT_EQ(s.dash_count, 2);
    EXPECT_EQ(s.source, source);
    EXPECT_EQ(std::memcmp(&s.matrix, &matrix, sizeof matrix), 0);
  }
  EXPECT_EQ(cairo_get_line_width(rec.cr), 0.0123);
  EXPECT_EQ(cairo_get_source(rec.cr), source);
  cairo_matrix_t after;
  cairo_get_matrix(rec.cr, &after);
  EXPECT_EQ(std::memcmp(&after, &matrix, sizeof matrix), 0);
}

// Renders a picture 900 pixels wide into a transparent image.
struct rendering {
  static constexpr int width = 1000, height = 400;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(surface);
  rendering() {
    cairo_translate(cr, 50, 50);
    cairo_scale(cr, 900, 900);
  }
  ~rendering() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  // Counts the inked pixels; fails when one has a colour other than pure blue.
  int blue_pixels() {
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface), inked = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        uint32_t p = *reinterpret_cast<const uint32_t*>(data + y * stride + 4 * x);
        if (p == 0) continue;
        ++inked;
        EXPECT_EQ(p & 0x00ffff00u, 0u) << "pixel " << x << "," << y << " is not blue";
      }
    return inked;
  }
};

TEST_P(tool_picture, draws_only_lines_in_the_callers_colour_and_width) {
  rendering thin, wide, none;
  for (rendering* r : {&thin, &wide, &none}) cairo_set_source_rgb(r->cr, 0, 0, 1);
  cairo_set_line_width(thin.cr, 0.002);
  cairo_set_line_width(wide.cr, 0.004);
  cairo_set_line_width(none.cr, 0.0);
  GetParam().draw(thin.cr);
  GetParam().draw(wide.cr);
  GetParam().draw(none.cr);
  int thin_ink = thin.blue_pixels(), wide_ink = wide.blue_pixels();
  EXPECT_GT(thin_ink, 1000);
  // Twice the width, about twice the ink: the picture uses the width it is given.
  EXPECT_GT(wide_ink, thin_ink * 1.5);
  EXPECT_LT(wide_ink, thin_ink * 2.5);
  // With no line width nothing at all shows: no fills, no text, no width of its own.
  EXPECT_EQ(none.blue_pixels(), 0);
}

TEST_P(tool_picture, by_code_and_by_id_draw_the_same_path) {
  const picture_case& c = GetParam();
  recording by_code, by_id;
  drawn a = capture_strokes(by_code.cr, [&](cairo_t* cr) { return cairo_print_str(cr, c.code); });
  drawn b = capture_strokes(by_id.cr, [&](cairo_t* cr) { return cairo_print_id(cr, c.id); });
  drawn direct = capture_strokes(by_id.cr, c.draw);
  EXPECT_EQ(a.returned, c.height);
  EXPECT_EQ(b.returned, c.height);
  ASSERT_EQ(a.strokes.size(), b.strokes.size());
  ASSERT_EQ(a.strokes.size(), direct.strokes.size());
  for (std::size_t i = 0; i < a.strokes.size(); ++i) {
    EXPECT_EQ(a.strokes[i].kinds, b.strokes[i].kinds) << "stroke " << i;
    EXPECT_EQ(a.strokes[i].coords, b.strokes[i].coords) << "stroke " << i;
    EXPECT_EQ(a.strokes[i].coords, direct.strokes[i].coords) << "stroke " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(all_twelve, tool_picture, testing::ValuesIn(pictures),
                         [](const testing::TestParamInfo<picture_case>& info) { return info.param.code; });

TEST(tool_pictures, every_type_class_has_a_drawing_of_its_own) {
  std::vector<std::vector<double>> seen;
  for (const picture_case& c : pictures) {
    recording rec;
    drawn d = capture_strokes(rec.cr, c.draw);
    std::vector<double> all;
    for (const captured_stroke& s : d.strokes) all.insert(all.end(), s.coords.begin(), s.coords.end());
    for (std::size_t i = 0; i < seen.size(); ++i)
      EXPECT_NE(all, seen[i]) << c.code << " repeats " << pictures[i].code;
    seen.push_back(std::move(all));
  }
}

TEST(tool_pictures, unknown_codes_draw_nothing_and_return_zero) {
  for (const char* code : {"", "iia", "ia", "I", "II", "IF", "IIH", "IA ", " IA", "IIAA", "IIa", "III"}) {
    recording rec;
    drawn d = capture_strokes(rec.cr, [&](cairo_t* cr) { return cairo_print_str(cr, code); });
    EXPECT_EQ(d.returned, 0.0) << '"' << code << '"';
    EXPECT_TRUE(d.strokes.empty()) << '"' << code << '"';
    EXPECT_FALSE(cairo_has_current_point(rec.cr));
  }
  recording rec;
  drawn d = capture_strokes(rec.cr, [](cairo_t* cr) { return cairo_print_str(cr, nullptr); });
  EXPECT_EQ(d.returned, 0.0);
  EXPECT_TRUE(d.strokes.empty());
}

TEST(tool_pictures, unknown_ids_draw_nothing_and_return_zero) {
  for (int id : {-1, 12, 13, INT_MIN, INT_MAX}) {
    recording rec;
    drawn d = capture_strokes(rec.cr, [&](cairo_t* cr) { return cairo_print_id(cr, id); });
    EXPECT_EQ(d.returned, 0.0) << id;
    EXPECT_TRUE(d.strokes.empty()) << id;
    EXPECT_FALSE(cairo_has_current_point(rec.cr));
  }
}

}  // namespace
