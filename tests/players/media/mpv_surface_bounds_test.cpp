// The engine's writes into a view's surface stay inside it. The program has an `operator new` of
// its own (guarded_new.cpp): a surface ends right before a page that may not be touched, so a
// write past its end ends the program there, where the heap would take it silently and break
// later, elsewhere, in another thread.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/native_view.h"
#include "players/media/media_fixture.h"
#include "players/media/quadrant_clips.h"

namespace vyn::testing {
namespace {

using MpvSurfaceBoundsTest = MediaFixture;

// Catches the engine's writes past a row's end (converting a picture shown at its own size, it
// writes in blocks of 16 pixels: 32 bytes past a 360-pixel row) leaving the surface below its
// last row, where a 360 × 640 view's picture fills it: a phone's portrait clip in a phone's view.
TEST_F(MpvSurfaceBoundsTest, APictureShownAtItsOwnSizeStaysInsideTheSurface) {
  struct Case {
    const char* name;
    std::string clip;
    bool fill;
    const Corners* corners;
  };
  const Case kCases[] = {
      {"portrait, fitted", quadrantClip(360, 640), false, &kStored},
      {"portrait, filling", quadrantClip(360, 640), true, &kStored},
      {"landscape turned a quarter, fitted", rotatedClip(90, 640, 360), false, &kTag90},
  };
  int64_t viewId = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.clip.empty()) << "ffmpeg could not make the clip";
    ++viewId;
    std::shared_ptr<NativeView> view =
        createView(viewId, Rect{0, 0, 360, 640},
                   Value(ValueMap{{Value("backgroundColor"), Value(kTealArgb)}}));
    call(viewId, "setFillMode", Value(ValueMap{{Value("fill"), Value(c.fill)}}));
    load(viewId, c.clip);
    waitFor(viewId, "ended");
    EXPECT_TRUE(showsCorners(view->surface(), {90, 270}, {160, 480}, *c.corners));
    EXPECT_EQ(countOf(view->surface(), kTeal), 0);
    call(viewId, "dispose");
  }
}

}  // namespace
}  // namespace vyn::testing
