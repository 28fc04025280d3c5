#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "host/task_loop.h"
#include "platform/native_view.h"
#include "players/picture_placement.h"
#include "players/sim/sim_player.h"
#include "players/sim/test_picture.h"
#include "support/surfaces.h"

namespace vyn {
namespace {

using testing::sameSurface;

// A background no test picture contains.
const Color kTeal = Color::fromRGBA(0, 0.5, 0.5, 1);
const Pixel kTealPixel = Pixel::of(kTeal);

std::shared_ptr<NativeView> viewOf(int32_t width, int32_t height) {
  auto view = std::make_shared<NativeView>(Rect{0, 0, double(width), double(height)});
  view->setBackgroundColor(kTeal);
  return view;
}

// What a view of the surface's size shows for the picture, placed by `mode`.
Surface expectedPicture(const Surface& like, const TestPicture& picture, int32_t mode) {
  Surface expected(like.width, like.height);
  picture.drawInto(expected, kTealPixel, mode);
  return expected;
}

int countOf(const Surface& s, Pixel p, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  int n = 0;
  for (int32_t y = y0; y < y1; ++y) {
    for (int32_t x = x0; x < x1; ++x) n += s.at(x, y) == p;
  }
  return n;
}

// The columns of the progress strip's played share, on a row inside the strip.
int playedColumns(const Surface& s, int32_t row) {
  return countOf(s, TestPicture::kPlayed, 0, row, s.width, row + 1);
}

// Catches a fill that leaves bars or a fit that crops, a picture off centre, and placements
// that divide by an empty side.
TEST(PicturePlacementTest, FillCoversAndFitLetterboxes) {
  struct Case {
    const char* name;
    int32_t surfaceWidth, surfaceHeight, pictureWidth, pictureHeight, mode;
    std::optional<Placement> expected;
  };
  const Case kCases[] = {
      {"wide into 4:3, fit", 320, 240, 1280, 720, kRenderModeFit, Placement{0, 30, 320, 180}},
      {"wide into 4:3, fill", 320, 240, 1280, 720, kRenderModeFill,
       Placement{-53.333333, 0, 426.666667, 240}},
      {"tall into wide, fit", 320, 180, 360, 640, kRenderModeFit,
       Placement{109.375, 0, 101.25, 180}},
      {"tall into wide, fill", 320, 180, 360, 640, kRenderModeFill,
       Placement{0, -194.444444, 320, 568.888889}},
      {"same shape", 640, 360, 1280, 720, kRenderModeFit, Placement{0, 0, 640, 360}},
      {"any other mode fits", 320, 240, 1280, 720, 7, Placement{0, 30, 320, 180}},
      {"empty surface", 0, 240, 1280, 720, kRenderModeFit, std::nullopt},
      {"empty picture", 320, 240, 1280, 0, kRenderModeFill, std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::optional<Placement> got =
        placePicture(c.surfaceWidth, c.surfaceHeight, c.pictureWidth, c.pictureHeight, c.mode);
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (!got) continue;
    EXPECT_NEAR(got->x, c.expected->x, 1e-5);
    EXPECT_NEAR(got->y, c.expected->y, 1e-5);
    EXPECT_NEAR(got->width, c.expected->width, 1e-5);
    EXPECT_NEAR(got->height, c.expected->height, 1e-5);
  }
}

// A sim player on a loop, drawing into views the test makes.
class SimPictureTest : public ::testing::Test {
 protected:
  SimPictureTest() : player_(std::make_unique<SimPlayer>(clock_)) {}

  void start(const std::string& url) {
    ASSERT_EQ(player_->startVodPlay(url), 0);
    loop_.runUntilIdle();
  }
  void runTo(int64_t time) { loop_.advance(time - loop_.now()); }

  TaskLoop loop_;
  std::shared_ptr<SimClock> clock_ = std::make_shared<SimClock>(loop_);
  std::unique_ptr<SimPlayer> player_;
};

// Catches letterbox bars that are not the view's background, a fill that leaves any background
// showing, and a fit that crops or stretches where the aspect ratios differ.
TEST_F(SimPictureTest, FitLeavesBarsOfTheBackgroundAndFillNone) {
  struct Case {
    const char* name;
    int32_t viewWidth, viewHeight, sourceWidth, sourceHeight, mode;
    int32_t barRows;     // background rows above and below the picture, each
    int32_t barColumns;  // background columns left and right of it, each
  };
  const Case kCases[] = {
      {"wide source, 4:3 view, fit", 320, 240, 1280, 720, kRenderModeFit, 30, 0},
      {"wide source, 4:3 view, fill", 320, 240, 1280, 720, kRenderModeFill, 0, 0},
      {"tall source, wide view, fit", 320, 180, 360, 640, kRenderModeFit, 0, 109},
      {"tall source, wide view, fill", 320, 180, 360, 640, kRenderModeFill, 0, 0},
      {"same shape, fit", 640, 360, 1280, 720, kRenderModeFit, 0, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto view = viewOf(c.viewWidth, c.viewHeight);
    player_->setupVideoWidget(view, 0);
    player_->setRenderMode(c.mode);
    start("sim://c?prepare=0&width=" + std::to_string(c.sourceWidth) +
          "&height=" + std::to_string(c.sourceHeight));
    const Surface& s = view->surface();
    const int32_t w = s.width;
    const int32_t h = s.height;
    const int32_t barArea = 2 * (c.barRows * w + c.barColumns * h);
    EXPECT_EQ(countOf(s, kTealPixel, 0, 0, w, h), barArea);
    EXPECT_EQ(countOf(s, kTealPixel, 0, 0, w, c.barRows), c.barRows * w);
    EXPECT_EQ(countOf(s, kTealPixel, 0, h - c.barRows, w, h), c.barRows * w);
    EXPECT_EQ(countOf(s, kTealPixel, 0, 0, c.barColumns, h), c.barColumns * h);
    EXPECT_EQ(countOf(s, kTealPixel, w - c.barColumns, 0, w, h), c.barColumns * h);
    player_->stopPlay();
    player_->removeVideoWidget();
  }
}

// Catches a picture drawn before the first frame, one that does not move with the position or
// moves between frames, a pause, seek or stall that is not shown at once, and a picture left
// up after a stop.
TEST_F(SimPictureTest, PictureTellsThePositionAndTheState) {
  auto view = viewOf(320, 180);
  player_->setupVideoWidget(view, 0);
  player_->setRenderMode(kRenderModeFit);
  player_->setNumber(3);
  start("sim://c?prepare=200&duration=4000&stall=2500:300");
  const Surface background(320, 180, kTealPixel);
  EXPECT_TRUE(sameSurface(view->surface(), background));  // preparing: no frame yet

  runTo(200);  // first frame and playing
  const auto picture = [](double positionMs, TestPicture::Mark mark) {
    return TestPicture(1280, 720, positionMs, 4000, 3, mark);
  };
  EXPECT_EQ(view->surface(),
            expectedPicture(background, picture(0, TestPicture::Mark::kPlaying), kRenderModeFit));
  runTo(1200);  // frames every 40 ms from 200
  EXPECT_TRUE(sameSurface(
      view->surface(),
      expectedPicture(background, picture(1000, TestPicture::Mark::kPlaying), kRenderModeFit)));
  EXPECT_EQ(playedColumns(view->surface(), 170), 80);
  runTo(1230);  // between frames the picture holds
  EXPECT_EQ(playedColumns(view->surface(), 170), 80);
  runTo(1240);
  EXPECT_EQ(playedColumns(view->surface(), 170), 83);  // 320 * 1040 / 4000, centres inside

  player_->pause();  // shown at once, then still
  const Surface paused =
      expectedPicture(background, picture(1040, TestPicture::Mark::kPaused), kRenderModeFit);
  EXPECT_TRUE(sameSurface(view->surface(), paused));
  runTo(3000);
  EXPECT_TRUE(sameSurface(view->surface(), paused));

  player_->seek(2.0f);
  EXPECT_EQ(view->surface(),
            expectedPicture(background, picture(2000, TestPicture::Mark::kPaused), kRenderModeFit));
  player_->setRenderMode(kRenderModeFill);
  EXPECT_TRUE(sameSurface(
      view->surface(),
      expectedPicture(background, picture(2000, TestPicture::Mark::kPaused), kRenderModeFill)));

  player_->resume();
  runTo(3500);  // the stall at 2500 began at 3500
  EXPECT_TRUE(sameSurface(
      view->surface(),
      expectedPicture(background, picture(2500, TestPicture::Mark::kWaiting), kRenderModeFill)));

  player_->stopPlay();
  EXPECT_TRUE(sameSurface(view->surface(), background));
  runTo(4000);
  EXPECT_TRUE(sameSurface(view->surface(), background));
}

// Catches a prepared player without autoplay that has no frame until resumed, does not show the
// frame it holds in a view set up later (at once, at the start position, paused), or keeps
// drawing while it waits.
TEST_F(SimPictureTest, WithoutAutoPlayTheFirstFrameIsHeldAndShownWhereverItIsSetUp) {
  player_->setIsAutoPlay(false);
  player_->setStartTime(1.0);
  player_->setNumber(2);
  player_->setRenderMode(kRenderModeFit);
  start("sim://c?prepare=200&duration=4000&width=640&height=360");
  runTo(1000);
  EXPECT_EQ(player_->state(), SimPlayer::State::kPrepared);
  EXPECT_FALSE(loop_.hasPending());

  auto view = viewOf(320, 240);
  const Surface background(320, 240, kTealPixel);
  player_->setupVideoWidget(view, 0);
  const Surface held = expectedPicture(
      background, TestPicture(640, 360, 1000, 4000, 2, TestPicture::Mark::kPaused), kRenderModeFit);
  EXPECT_TRUE(sameSurface(view->surface(), held));
  runTo(3000);
  EXPECT_TRUE(sameSurface(view->surface(), held));
  EXPECT_FALSE(loop_.hasPending());

  player_->resume();
  runTo(3040);
  EXPECT_TRUE(sameSurface(
      view->surface(),
      expectedPicture(background, TestPicture(640, 360, 1040, 4000, 2, TestPicture::Mark::kPlaying),
                      kRenderModeFit)));
}

// Catches a player that keeps drawing into a view it was taken off, or moved away from, or
// that leaves its picture behind there, and one whose frames outlive it.
TEST_F(SimPictureTest, StopsDrawingWhenTakenOffMovedOrGone) {
  auto first = viewOf(320, 180);
  auto second = viewOf(160, 90);
  const Surface firstBackground(320, 180, kTealPixel);
  const Surface secondBackground(160, 90, kTealPixel);
  player_->setupVideoWidget(first, 0);
  start("sim://c?prepare=0&duration=60000");
  runTo(500);
  EXPECT_NE(first->surface(), firstBackground);

  player_->setupVideoWidget(second, 0);
  EXPECT_TRUE(sameSurface(first->surface(), firstBackground));
  EXPECT_NE(second->surface(), secondBackground);
  runTo(1000);
  EXPECT_TRUE(sameSurface(first->surface(), firstBackground));
  EXPECT_EQ(playedColumns(second->surface(), 85), 3);  // 160 * 1000 / 60000 = 2.7

  player_->removeVideoWidget();
  EXPECT_TRUE(sameSurface(second->surface(), secondBackground));
  runTo(2000);
  EXPECT_TRUE(sameSurface(second->surface(), secondBackground));
  EXPECT_TRUE(sameSurface(first->surface(), firstBackground));

  player_->setupVideoWidget(first, 0);
  EXPECT_NE(first->surface(), firstBackground);  // drawn at once, mid-play
  player_.reset();
  EXPECT_TRUE(sameSurface(first->surface(), firstBackground));
  EXPECT_FALSE(loop_.hasPending());
}

}  // namespace
}  // namespace vyn
