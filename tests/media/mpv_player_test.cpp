// The engine behind the vendor player, through the unchanged plugin in the headless host on the
// real clock, against real files and a loopback HTTP server.
#include "media/mpv_player.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/media_fixture.h"

namespace vyn::testing {
namespace {

using ::testing::ElementsAre;

// The types with each run of "progress" ticks taken as one, which the engine's timing varies.
std::vector<std::string> collapsed(const std::vector<std::string>& types) {
  std::vector<std::string> out;
  for (const std::string& t : types) {
    if (t == "progress" && !out.empty() && out.back() == "progress") continue;
    out.push_back(t);
  }
  return out;
}

using MpvPlayerTest = MediaFixture;

// Catches events out of the vendor's order, a missing or half-new size, an end reported with the
// readings already dropped (zeros), or a position beyond the duration.
TEST_F(MpvPlayerTest, ClipPlaysToTheEndInTheVendorsOrder) {
  createView(1);
  load(1, mediaClips().mp4);
  const UiEvent ended = waitFor(1, "ended");

  EXPECT_THAT(collapsed(types(1)), ElementsAre("progress", "buffering", "ready", "diagnostic",
                                               "firstFrame", "playing", "progress", "ended"));
  const std::vector<UiEvent> all = events(1);
  for (const UiEvent& e : all) {
    if (e.type() == "ready") {
      EXPECT_EQ(e.integer("durationMs"), 2000);
    }
    if (e.type() == "diagnostic") {
      EXPECT_EQ(e.integer("videoWidth"), 160);
      EXPECT_EQ(e.integer("videoHeight"), 120);
    }
  }
  EXPECT_EQ(ended.integer("durationMs"), 2000);
  EXPECT_GE(ended.integer("positionMs"), 1900);
  EXPECT_LE(ended.integer("positionMs"), 2000);
  EXPECT_EQ(ended.integer("bufferedPositionMs"), ended.integer("durationMs"));
}

}  // namespace
}  // namespace vyn::testing
