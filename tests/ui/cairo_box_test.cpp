// The tool picture box: where the picture lands in the window, read from
// the pixels of the shown box.
#include <FL/Fl_Double_Window.H>
#include <gtest/gtest.h>

#include <cmath>

#include "cairo_device_box.h"
#include "pixels.h"
#include "x_environment.h"
#include "../common/release_font_caches.h"

namespace {

::testing::Environment* const x = ::testing::AddGlobalTestEnvironment(new x_environment);

// The box of the tool panel, in a window of its own.
struct picture_box : ::testing::Test {
  Fl_Double_Window win{420, 450};
  cairo_device_box* box = nullptr;
  void SetUp() override {
    box = new cairo_device_box(22, 289, 365, 135, "Klassifizierung");
    win.end();
    win.show();
  }
  void TearDown() override { win.hide(); }
};

bool inked(rgb p) { return p.r < 235 && p.g < 235 && p.b < 235; }

TEST_F(picture_box, WithoutAPictureOnlyTheWhiteFrameShows) {
  EXPECT_EQ(box->id, -1);
  EXPECT_DOUBLE_EQ(box->border, 0.1);
  settle_display();
  window_pixels px(&win);
  ASSERT_TRUE(px.ok());
  EXPECT_TRUE(px.find(23, 290, 363, 133, inked).empty()) << "the inside is white";
  EXPECT_EQ(px.at(22, 300), (rgb{0, 0, 0}));
  EXPECT_EQ(px.at(386, 300), (rgb{0, 0, 0}));
  EXPECT_EQ(px.at(200, 289), (rgb{0, 0, 0}));
  EXPECT_EQ(px.at(200, 423), (rgb{0, 0, 0}));
}

TEST_F(picture_box, EachPictureSitsAtTheMarginsAndScalesWithTheWidth) {
  // The pictures' heights in unit-box widths, in type/class order.
  const double heights[12] = {0.282004, 0.273077, 0.250481, 0.264185, 0.264185, 0.234195,
                              0.243634, 0.234195, 0.172869, 0.172869, 0.172869, 0.246727};
  const double s = 365 * 0.8;  // 292 pixels
  const double left = 22 + 0.1 * s, top = 289 + 0.1 * s;
  for (int id = 0; id < 12; ++id) {
    SCOPED_TRACE(id);
    box->update_id(id);
    settle_display();
    window_pixels px(&win);
    ASSERT_TRUE(px.ok());
    const auto ink = px.find(23, 290, 363, 133, inked);
    ASSERT_FALSE(ink.empty());
    EXPECT_NEAR(ink.left, left, 1.5);
    EXPECT_NEAR(ink.top, top, 1.5);
    EXPECT_NEAR(ink.right, left + s, 1.5);
    EXPECT_NEAR(ink.bottom, top + heights[id] * s, 1.5);
    // Unequal margins: 0.08 w on the left, 0.12 w on the right.
    EXPECT_NEAR(22 + 365 - (ink.right + 1), 43.8, 1.5);
  }
}

TEST_F(picture_box, NoPictureAfterMinusOne) {
  box->update_id(3);
  settle_display();
  box->update_id(-1);
  settle_display();
  window_pixels px(&win);
  ASSERT_TRUE(px.ok());
  EXPECT_TRUE(px.find(23, 290, 363, 133, inked).empty());
}

}  // namespace
