// Commands whose effect depends on what the engine did before ("play" after "stop" or at the end),
// through the unchanged plugin on the real clock.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "players/media/media_fixture.h"

namespace vyn::testing {
namespace {

using MpvCommandsTest = MediaFixture;

// Catches a "play" after "stop" that only resumes the engine, which has forgotten its source: the
// view would hear "playing" while nothing plays. The source must open again and play from its
// start.
TEST_F(MpvCommandsTest, PlayAfterStopPlaysTheSourceAgainFromItsStart) {
  createView(1);
  load(1, mediaClips().mp4);
  waitFor(1, "firstFrame");
  runFor(500);
  call(1, "stop");
  call(1, "play");
  const UiEvent shown = waitFor(1, "firstFrame");
  EXPECT_LT(shown.integer("positionMs"), 500);
  const UiEvent ended = waitFor(1, "ended");
  EXPECT_GE(ended.integer("positionMs"), 1900);
}

// Catches a "play" at the end of the media that only resumes the engine: the clip must play again
// from its start.
TEST_F(MpvCommandsTest, PlayAtTheEndPlaysTheSourceAgainFromItsStart) {
  createView(1);
  load(1, mediaClips().mp4);
  waitFor(1, "ended");
  call(1, "play");
  const UiEvent shown = waitFor(1, "firstFrame");
  EXPECT_LT(shown.integer("positionMs"), 500);
  waitFor(1, "ended");
}

}  // namespace
}  // namespace vyn::testing
