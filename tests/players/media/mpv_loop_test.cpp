// A looping session on the real engine: each end of the media is told as a pass and playback goes
// on from the start, with no "ended", from disk and over HTTP.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "players/media/media_fixture.h"

namespace vyn::testing {
namespace {

using MpvLoopTest = MediaFixture;

// Catches a looping engine that ends anyway (a UI would seek and play again, with a gap and two
// events), one that stops at the start of the next pass, passes that are not counted, and a loop
// left on once the UI turned it off.
TEST_F(MpvLoopTest, EachEndIsAPassAndPlaybackGoesOnFromTheStart) {
  int64_t view = 0;
  for (const std::string& url : {mediaClips().mp4, server().url("/clip.mp4")}) {
    SCOPED_TRACE(url);
    createView(++view);
    call(view, "setLoop", Value(ValueMap{{Value("loop"), Value(true)}}));
    call(view, "setPlaybackSpeed", Value(ValueMap{{Value("speed"), Value(2.0)}}));
    load(view, url);
    const UiEvent first = waitFor(view, "looped");
    EXPECT_EQ(first.integer("loopCount"), 1);
    EXPECT_GE(first.integer("positionMs"), 1900);
    const UiEvent second = waitFor(view, "looped");
    EXPECT_EQ(second.integer("loopCount"), 2);
    // Between the passes, playback ran from the start again.
    bool sawTheStart = false;
    for (const UiEvent& e : events(view)) {
      if (e.time > first.time && e.time < second.time && e.type() == "progress" &&
          e.integer("positionMs") < 1500) {
        sawTheStart = true;
      }
    }
    EXPECT_TRUE(sawTheStart);
    const std::vector<std::string> heard = types(view);
    EXPECT_EQ(std::count(heard.begin(), heard.end(), "ended"), 0);
    EXPECT_EQ(std::count(heard.begin(), heard.end(), "firstFrame"), 1);

    call(view, "setLoop", Value(ValueMap{{Value("loop"), Value(false)}}));
    waitFor(view, "ended");
    call(view, "dispose");
    destroyView(view);
  }
}

}  // namespace
}  // namespace vyn::testing
