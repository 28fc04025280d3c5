// The engine's picture in the view: a clip of four coloured quadrants, made by ffmpeg, read back
// from the view's surface.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/native_view.h"
#include "players/media/media_fixture.h"
#include "players/media/quadrant_clips.h"

namespace vyn::testing {
namespace {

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

// Catches a rotated clip that aborts the process (the engine's renderer fails an assertion on
// a quarter turn), one shown as stored or turned the wrong way, a size told as stored (a feed
// lays a portrait clip out as landscape), and fit or fill placing the turned picture by the
// stored shape.
TEST_F(MpvPictureTest, RotatedClipIsTurnedAsDisplayedInFitAndFill) {
  struct Case {
    int32_t tag;
    const Corners* corners;
    bool fill;
    int32_t shownWidth, shownHeight;  // the size as displayed
    int32_t xs[2], ys[2];             // points inside each quadrant of the view's picture
    int32_t tealColumns, tealRows;    // background beside the picture, on each side
  };
  // In a 320 × 320 view: fitted, a portrait picture has bars left and right, a landscape one
  // above and below; filled, it covers the view.
  const Case kCases[] = {
      {90, &kTag90, false, 180, 320, {90, 230}, {60, 260}, 70, 0},
      {180, &kTag180, false, 320, 180, {60, 260}, {90, 230}, 0, 70},
      {270, &kTag270, false, 180, 320, {90, 230}, {60, 260}, 70, 0},
      {90, &kTag90, true, 180, 320, {5, 314}, {5, 314}, 0, 0},
      {180, &kTag180, true, 320, 180, {5, 314}, {5, 314}, 0, 0},
      {270, &kTag270, true, 180, 320, {5, 314}, {5, 314}, 0, 0},
  };
  int64_t viewId = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE("rotate=" + std::to_string(c.tag) + (c.fill ? ", fill" : ", fit"));
    const std::string clip = rotatedClip(c.tag);
    ASSERT_FALSE(clip.empty()) << "ffmpeg could not make the clip";
    ++viewId;
    auto view = createView(viewId, {0, 0, 320, 320},
                           Value(ValueMap{{Value("backgroundColor"), Value(kTealArgb)}}));
    call(viewId, "setFillMode", Value(ValueMap{{Value("fill"), Value(c.fill)}}));
    load(viewId, clip, false);
    waitFor(viewId, "firstFrame");

    bool sized = false;
    for (const UiEvent& e : events(viewId)) {
      if (e.type() != "diagnostic") continue;
      sized = true;
      EXPECT_EQ(e.integer("videoWidth"), c.shownWidth);
      EXPECT_EQ(e.integer("videoHeight"), c.shownHeight);
      EXPECT_EQ(e.integer("EVT_PARAM1"), c.shownWidth);
      EXPECT_EQ(e.integer("EVT_PARAM2"), c.shownHeight);
    }
    EXPECT_TRUE(sized) << "no size told";
    const Surface& s = view->surface();
    EXPECT_TRUE(showsCorners(s, c.xs, c.ys, *c.corners));
    EXPECT_EQ(countOf(s, kTeal), 2 * (c.tealColumns * s.height + c.tealRows * s.width));
    call(viewId, "dispose");
  }
}

// Catches a turn left over from the source before (the engine keeps its filters from one
// source to the next), a source whose start waits for ever on the engine's hook because the
// one before was replaced while the engine waited there, and a dispose that hangs there.
TEST_F(MpvPictureTest, ASourceReplacedAtItsStartKeepsNothingOfItsTurn) {
  const std::string turned = rotatedClip(90);
  ASSERT_FALSE(turned.empty()) << "ffmpeg could not make the clip";
  const int32_t xs[2] = {60, 260};
  const int32_t ys[2] = {30, 150};
  auto view = createView(1, {0, 0, 320, 180},
                         Value(ValueMap{{Value("backgroundColor"), Value(kTealArgb)}}));
  call(1, "setFillMode", Value(ValueMap{{Value("fill"), Value(true)}}));
  load(1, turned, false);
  load(1, quadrantClip(), false);
  waitFor(1, "firstFrame");
  EXPECT_TRUE(showsCorners(view->surface(), xs, ys, kStored));
  const std::vector<UiEvent> all = events(1);
  const auto size = std::find_if(all.rbegin(), all.rend(),
                                 [](const UiEvent& e) { return e.type() == "diagnostic"; });
  ASSERT_NE(size, all.rend());
  EXPECT_EQ(size->integer("videoWidth"), 320);
  EXPECT_EQ(size->integer("videoHeight"), 180);

  // And back: the plain clip replaced at its start by the turned one, filling the same view.
  load(1, quadrantClip(), false);
  load(1, turned, false);
  waitFor(1, "firstFrame");
  EXPECT_TRUE(showsCorners(view->surface(), xs, ys, kTag90));

  // Disposed while its engine may still wait at the hook.
  createView(2);
  load(2, turned);
  call(2, "dispose");
}

// Catches a filled picture of an extreme shape left black or showing the background (its
// whole scaled picture, 160,000 pixels wide here, would be rendered and cropped, so it was
// refused), a fill that shows the whole picture squeezed instead of its middle, and one too
// extreme for the engine to fill a view with (its arithmetic would overflow) that shows
// nothing instead of the picture fitted.
TEST_F(MpvPictureTest, VeryWideClipFillsTheViewWithItsMiddle) {
  // 4000 × 16, the quadrants in the middle 64 columns; in a 360 × 640 view, 40 times its size,
  // the middle 9 columns show.
  const std::string wide = quadrantClip(4000, 16, 64);
  ASSERT_FALSE(wide.empty()) << "ffmpeg could not make the clip";
  auto view = createView(1, {0, 0, 360, 640},
                         Value(ValueMap{{Value("backgroundColor"), Value(kTealArgb)}}));
  call(1, "setFillMode", Value(ValueMap{{Value("fill"), Value(true)}}));
  load(1, wide, false);
  waitFor(1, "firstFrame");
  const int32_t xs[2] = {5, 354};
  const int32_t ys[2] = {5, 634};
  EXPECT_TRUE(showsCorners(view->surface(), xs, ys, kStored));
  EXPECT_EQ(countOf(view->surface(), kTeal), 0);

  // 8000 × 16 filling 1080 × 1920: 960,000 pixels wide. Fitted, it is a line two pixels thick
  // across the middle of the view, yellow at its ends.
  const std::string wider = quadrantClip(8000, 16, 64);
  ASSERT_FALSE(wider.empty()) << "ffmpeg could not make the clip";
  auto big = createView(2, {0, 0, 1080, 1920},
                        Value(ValueMap{{Value("backgroundColor"), Value(kTealArgb)}}));
  call(2, "setFillMode", Value(ValueMap{{Value("fill"), Value(true)}}));
  load(2, wider, false);
  waitFor(2, "firstFrame");
  const Surface& s = big->surface();
  EXPECT_TRUE(near(s.at(20, 959), kYellow));
  EXPECT_TRUE(near(s.at(1059, 960), kYellow));
  EXPECT_EQ(s.at(540, 900), kTeal);
  EXPECT_GE(countOf(s, kTeal), s.width * (s.height - 4));
}

}  // namespace
}  // namespace vyn::testing
