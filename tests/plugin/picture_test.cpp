// The picture as an app would see it: the plugin in a headless host with simulated players that
// draw into the views' surfaces, driven over the views' channels.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "players/picture_placement.h"
#include "players/sim/sim_player.h"
#include "players/sim/test_picture.h"
#include "plugin/sim_plugin_fixture.h"
#include "support/surfaces.h"

namespace vyn {
namespace {

using testing::backgroundOf;
using testing::pictureIn;
using testing::sameSurface;

// Backgrounds no test picture contains, as the UI sends them (ARGB) and as pixels.
constexpr int64_t kTealArgb = 0xFF008080;
constexpr Pixel kTeal{0, 128, 128, 255};
constexpr int64_t kPlumArgb = 0xFF604060;
constexpr Pixel kPlum{96, 64, 96, 255};

using PictureTest = testing::SimPluginFixture;

// Whether the surface shows the seven bars where an unclipped, fitted picture has them.
bool showsBars(const Surface& s) {
  for (size_t k = 0; k < TestPicture::kBars.size(); ++k) {
    const auto x = static_cast<int32_t>((static_cast<double>(k) + 0.5) / 7 * s.width);
    if (s.at(x, s.height * 6 / 10) != TestPicture::kBars[k]) return false;
  }
  return true;
}

using Mark = TestPicture::Mark;

// Catches a picture left in, or still drawn into, a view that an earlier widget of the same
// controller id holds after a later one bound the session, and a teardown of that earlier view
// that takes the picture from the later one.
TEST_F(PictureTest, PictureIsInTheViewBoundLastAndNotTheOneBefore) {
  auto first = create(1, 501, kTealArgb);
  load(1, "sim://a?prepare=0&duration=10000");
  advance(500);
  EXPECT_TRUE(showsBars(first->surface()));

  auto second = create(2, 501, kPlumArgb, Rect{0, 0, 480, 270});
  EXPECT_TRUE(sameSurface(first->surface(), backgroundOf(*first, kTeal)));
  EXPECT_TRUE(showsBars(second->surface()));
  advance(1000);
  EXPECT_TRUE(sameSurface(first->surface(), backgroundOf(*first, kTeal)));
  destroy(1);
  advance(1000);
  EXPECT_TRUE(showsBars(second->surface()));
  call(2, "pause");
  EXPECT_TRUE(sameSurface(second->surface(),
                          pictureIn(*second, TestPicture(1280, 720, 2500, 10000, 1, Mark::kPaused),
                                    kPlum, kRenderModeFit)));
}

// Catches a rebuilt view that stays blank until the next frame or the next event, and a rebind
// that restarts playback (a picture at the start, or of a new player).
TEST_F(PictureTest, RebuiltViewShowsThePictureAtOnceWithPlaybackGoingOn) {
  create(1, 502, kTealArgb);
  load(1, "sim://a?prepare=200&duration=4000");
  advance(1500);
  destroy(1);
  advance(600);  // the session plays on, unbound, to 1900 ms

  // Checked straight after the binding, before the loop runs a single task.
  auto rebuilt = create(2, 502, kPlumArgb, Rect{0, 0, 640, 360});
  EXPECT_TRUE(sameSurface(rebuilt->surface(),
                          pictureIn(*rebuilt, TestPicture(1280, 720, 1900, 4000, 1, Mark::kPlaying),
                                    kPlum, kRenderModeFit)));
  EXPECT_EQ(players_.size(), 1u);
  run();
  advance(1000);
  EXPECT_TRUE(showsBars(rebuilt->surface()));
  call(2, "pause");
  EXPECT_TRUE(sameSurface(rebuilt->surface(),
                          pictureIn(*rebuilt, TestPicture(1280, 720, 2900, 4000, 1, Mark::kPaused),
                                    kPlum, kRenderModeFit)));
}

// Catches a fill mode that does not reach the picture, or reaches it only at the next load.
TEST_F(PictureTest, FillModeCropsAndFitLetterboxesInTheView) {
  auto view = create(1, 503, kTealArgb, Rect{0, 0, 320, 240});
  load(1, "sim://a?prepare=0&duration=10000");
  call(1, "pause");
  const TestPicture still(1280, 720, 0, 10000, 1, Mark::kPaused);
  EXPECT_TRUE(sameSurface(view->surface(), pictureIn(*view, still, kTeal, kRenderModeFit)));
  EXPECT_EQ(view->surface().at(160, 10), kTeal);  // the bar above the picture

  call(1, "setFillMode", ValueMap{{Value("fill"), Value(true)}});
  EXPECT_TRUE(sameSurface(view->surface(), pictureIn(*view, still, kTeal, kRenderModeFill)));
  EXPECT_NE(view->surface().at(160, 10), kTeal);
}

// Catches a player that goes on drawing into a view after dispose released its session, or
// after the view was torn down while its session plays on.
TEST_F(PictureTest, NothingMoreIsDrawnAfterDisposeOrTeardown) {
  struct Case {
    const char* name;
    bool dispose;  // else the host lets the view go
  };
  const Case kCases[] = {{"dispose", true}, {"teardown", false}};
  int64_t controllerId = 510;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto view = create(1, ++controllerId, kTealArgb);
    load(1, "sim://a?prepare=0&duration=10000");
    advance(500);
    ASSERT_TRUE(showsBars(view->surface()));
    if (c.dispose) {
      call(1, "dispose");
    } else {
      destroy(1);
    }
    EXPECT_TRUE(sameSurface(view->surface(), backgroundOf(*view, kTeal)));
    advance(2000);
    EXPECT_TRUE(sameSurface(view->surface(), backgroundOf(*view, kTeal)));
    if (c.dispose) destroy(1);
  }
}

// Catches sessions that draw into each other's views, or share one picture.
TEST_F(PictureTest, TwoViewsOnTwoSessionsShowTheirOwnPictures) {
  auto wide = create(1, 521, kTealArgb);
  auto square = create(2, 522, kPlumArgb, Rect{0, 0, 200, 200});
  load(1, "sim://a?prepare=0&duration=4000");
  load(2, "sim://b?prepare=0&duration=10000&width=640&height=480");
  call(2, "setFillMode", ValueMap{{Value("fill"), Value(true)}});
  advance(1000);
  call(1, "pause");
  call(2, "pause");
  EXPECT_TRUE(sameSurface(
      wide->surface(), pictureIn(*wide, TestPicture(1280, 720, 1000, 4000, 1, Mark::kPaused), kTeal,
                                 kRenderModeFit)));
  EXPECT_TRUE(sameSurface(square->surface(),
                          pictureIn(*square, TestPicture(640, 480, 1000, 10000, 2, Mark::kPaused),
                                    kPlum, kRenderModeFill)));
}

}  // namespace
}  // namespace vyn
