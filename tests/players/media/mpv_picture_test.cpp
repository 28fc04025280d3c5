// The engine's picture in the view: a clip of four coloured quadrants, made by ffmpeg, read back
// from the view's surface.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/native_view.h"
#include "players/media/media_fixture.h"
#include "players/media/media_server.h"

namespace vyn::testing {
namespace {

// Red, lime, blue and white quadrants, 320 × 180 (16:9), two seconds at 25 frames a second.
const std::string& quadrantClip() {
  static const std::string path = [] {
    const std::string file = mediaClips().dir + "/quadrants.mp4";
    const std::string make =
        "ffmpeg -nostdin -hide_banner -loglevel error -y -filter_complex "
        "\"color=c=red:s=160x90:d=2:r=25[a];color=c=lime:s=160x90:d=2:r=25[b];"
        "color=c=blue:s=160x90:d=2:r=25[c];color=c=white:s=160x90:d=2:r=25[d];"
        "[a][b]hstack[t];[c][d]hstack[u];[t][u]vstack,format=yuv420p\" "
        "-c:v libx264 -preset ultrafast -t 2 " +
        file;
    return std::system(make.c_str()) == 0 ? file : std::string();
  }();
  return path;
}

constexpr Pixel kRed{255, 0, 0, 255};
constexpr Pixel kLime{0, 255, 0, 255};
constexpr Pixel kBlue{0, 0, 255, 255};
constexpr Pixel kWhite{255, 255, 255, 255};
// The views' background (0xFF008080), a colour the clip does not have.
constexpr int64_t kTealArgb = 0xFF008080;
constexpr Pixel kTeal{0, 128, 128, 255};

// Within what the clip's 4:2:0 colour keeps of a colour, away from the quadrants' edges.
::testing::AssertionResult near(Pixel actual, Pixel expected) {
  auto off = [](uint8_t a, uint8_t b) { return a > b ? a - b : b - a; };
  if (off(actual.red, expected.red) <= 24 && off(actual.green, expected.green) <= 24 &&
      off(actual.blue, expected.blue) <= 24 && actual.alpha == 255) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "rgba(" << int{actual.red} << ", " << int{actual.green} << ", " << int{actual.blue}
         << ", " << int{actual.alpha} << ")";
}

int countOf(const Surface& s, Pixel p) {
  int n = 0;
  for (int32_t y = 0; y < s.height; ++y) {
    for (int32_t x = 0; x < s.width; ++x) n += s.at(x, y) == p;
  }
  return n;
}

using MpvPictureTest = MediaFixture;

// Catches a picture that is not drawn, drawn upside down, mirrored or with red and blue
// swapped, stretched instead of letterboxed, bars in the engine's black instead of the view's
// background, a fill that leaves bars, and a "firstFrame" that comes before the picture does.
TEST_F(MpvPictureTest, ClipShowsItsColoursInTheRightPlaces) {
  ASSERT_FALSE(quadrantClip().empty()) << "ffmpeg could not make the clip";
  struct Point {
    int32_t x, y;
    Pixel color;
  };
  struct Case {
    const char* name;
    Rect frame;
    bool fill;
    int32_t barRows;  // background rows above and below the picture, each
    Point points[4];
  };
  const Case kCases[] = {
      {"fit in 4:3",
       {0, 0, 320, 240},
       false,
       30,
       {{80, 75, kRed}, {240, 75, kLime}, {80, 165, kBlue}, {240, 165, kWhite}}},
      {"fill a square",
       {0, 0, 240, 240},
       true,
       0,
       {{5, 5, kRed}, {234, 5, kLime}, {5, 234, kBlue}, {234, 234, kWhite}}},
  };
  int64_t viewId = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ++viewId;
    auto view =
        createView(viewId, c.frame, Value(ValueMap{{Value("backgroundColor"), Value(kTealArgb)}}));
    call(viewId, "setFillMode", Value(ValueMap{{Value("fill"), Value(c.fill)}}));
    EXPECT_EQ(countOf(view->surface(), kTeal), view->surface().width * view->surface().height);
    load(viewId, quadrantClip(), false);
    waitFor(viewId, "firstFrame");

    const Surface& s = view->surface();
    for (const Point& p : c.points) {
      EXPECT_TRUE(near(s.at(p.x, p.y), p.color)) << "at (" << p.x << ", " << p.y << ")";
    }
    EXPECT_EQ(countOf(s, kTeal), 2 * c.barRows * s.width);
    for (int32_t y = 0; y < c.barRows; ++y) {
      EXPECT_EQ(s.at(0, y), kTeal);
      EXPECT_EQ(s.at(s.width - 1, s.height - 1 - y), kTeal);
    }

    call(viewId, "dispose");
    EXPECT_EQ(countOf(view->surface(), kTeal), s.width * s.height);
    runFor(200);
    EXPECT_EQ(countOf(view->surface(), kTeal), s.width * s.height);
  }
}

}  // namespace
}  // namespace vyn::testing
