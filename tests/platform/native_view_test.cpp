#include "platform/native_view.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace vyn {
namespace {

// Catches a surface whose size does not follow the frame (truncated instead of rounded, a
// negative or NaN side taken as huge) and one that grows without bound with a wild frame.
TEST(NativeViewTest, SurfaceIsTheSizeOfTheFrame) {
  struct Case {
    const char* name;
    Rect frame;
    int32_t width;
    int32_t height;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case kCases[] = {
      {"plain", {0, 0, 320, 180}, 320, 180},
      {"offset frame", {50, 60, 64, 36}, 64, 36},
      {"fractions round", {0, 0, 99.6, 10.4}, 100, 10},
      {"empty", {0, 0, 0, 0}, 0, 0},
      {"negative", {0, 0, -5, 20}, 0, 20},
      {"not a number", {0, 0, nan, 20}, 0, 20},
      {"huge", {0, 0, 1e12, 2}, NativeView::kMaxSurfaceSide, 2},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    NativeView view(c.frame);
    EXPECT_EQ(view.surface().width, c.width);
    EXPECT_EQ(view.surface().height, c.height);
    EXPECT_EQ(view.surface().bytes.size(),
              static_cast<size_t>(c.width) * static_cast<size_t>(c.height) * 4);
  }
}

// Catches a view that shows anything but its background before a player draws, a colour
// change that leaves old pixels, and a player's picture that stays after the background is
// given back.
TEST(NativeViewTest, ShowsItsBackgroundUntilAPlayerDraws) {
  NativeView view(Rect{0, 0, 4, 3});
  EXPECT_EQ(view.surface().at(0, 0), (Pixel{0, 0, 0, 0}));  // clear by default
  EXPECT_EQ(Pixel::of(view.backgroundColor()), (Pixel{0, 0, 0, 0}));
  EXPECT_EQ(view.surface().bytes, std::vector<uint8_t>(4 * 3 * 4, 0));  // every pixel

  view.setBackgroundColor(Color::fromRGBA(1, 0.5, 0, 1));
  const Pixel orange{255, 128, 0, 255};
  for (int32_t y = 0; y < 3; ++y) {
    for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(view.surface().at(x, y), orange);
  }

  view.surface().set(3, 2, Pixel{1, 2, 3, 255});
  EXPECT_EQ(view.surface().at(3, 2), (Pixel{1, 2, 3, 255}));
  view.showBackground();
  EXPECT_EQ(view.surface(), Surface(4, 3, orange));
}

}  // namespace
}  // namespace vyn
