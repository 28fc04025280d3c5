// A player kept idle after its session went, and given to the next session, on the real engine:
// no engine is made for the new session, and the player keeps nothing of its last source.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "players/media/media_fixture.h"
#include "players/media/quadrant_clips.h"

namespace vyn::testing {
namespace {

using MpvPoolTest = MediaFixture;

Value prepareArgs(int64_t controllerId, const std::string& url) {
  return Value(ValueMap{{Value("controllerId"), Value(controllerId)}, {Value("url"), Value(url)}});
}

// Catches a player reused with its last source's turn (a portrait clip's for the next, unturned
// one), its size or held picture (the new view would show the old item until its own frame), or
// news of the old source reaching the new session; a new session that made an engine although
// one was kept; and the last source still served by the proxy (a route kept with the player).
TEST_F(MpvPoolTest, ThePlayerOfTheNextSessionKeepsNothingOfItsLastSource) {
  const std::string portrait = rotatedClip(90);
  ASSERT_FALSE(portrait.empty());
  callSessions("prepare",
               prepareArgs(1, server().url("/files/" +
                                           std::filesystem::path(portrait).filename().string())));
  createView(1, Rect{0, 0, 90, 160},
             Value(ValueMap{{Value("controllerId"), Value(int64_t{1})},
                            {Value("backgroundColor"), Value(kTealArgb)}}));
  const UiEvent turned = waitFor(1, "diagnostic");
  EXPECT_EQ(turned.integer("videoWidth"), 180);
  EXPECT_EQ(turned.integer("videoHeight"), 320);
  EXPECT_GT(proxy().servedResources(), 0u);
  destroyView(1);
  callSessions("dispose", Value(ValueMap{{Value("controllerId"), Value(int64_t{1})}}));
  const size_t made = playersMade();
  EXPECT_TRUE(runUntil([&] { return proxy().servedResources() == 0; }))
      << "the kept player's last source is still served";

  // The next item, unturned: its view shows its background, then its own size and picture.
  callSessions("prepare", prepareArgs(2, quadrantClip()));
  EXPECT_EQ(playersMade(), made) << "an engine made where one was kept";
  std::shared_ptr<NativeView> second =
      createViewNow(2, Rect{0, 0, 320, 180},
                    Value(ValueMap{{Value("controllerId"), Value(int64_t{2})},
                                   {Value("backgroundColor"), Value(kTealArgb)}}));
  EXPECT_EQ(countOf(second->surface(), kTeal), 320 * 180) << "the last item's picture shows";
  const UiEvent size = waitFor(2, "diagnostic");
  EXPECT_EQ(size.integer("videoWidth"), 320);
  EXPECT_EQ(size.integer("videoHeight"), 180);
  waitFor(2, "firstFrame");
  EXPECT_TRUE(near(second->surface().at(40, 20), kRed));
  EXPECT_TRUE(near(second->surface().at(280, 20), kLime));
  for (const UiEvent& e : events(2)) {
    if (e.type() == "diagnostic") {
      EXPECT_EQ(e.integer("videoWidth"), 320);
    }
  }
  callSessions("dispose", Value(ValueMap{{Value("controllerId"), Value(int64_t{2})}}));
}

}  // namespace
}  // namespace vyn::testing
