// A feed as an app drives it, on simulated players: sessions prepared on the sessions channel
// before their views exist, and views that bind them later, showing the prepared picture at once
// and hearing what the session did while no view was bound.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/tx_vod_player.h"
#include "players/picture_placement.h"
#include "players/sim/sim_player.h"
#include "players/sim/test_picture.h"
#include "plugin/sim_plugin_fixture.h"
#include "support/surfaces.h"

namespace vyn::testing {
namespace {

constexpr int64_t kTealArgb = 0xFF008080;
constexpr Pixel kTeal{0, 128, 128, 255};

using FeedTest = SimPluginFixture;
using Mark = TestPicture::Mark;

ValueMap prepareArgs(int64_t controllerId, const std::string& url) {
  return ValueMap{{Value("controllerId"), Value(controllerId)}, {Value("url"), Value(url)}};
}

const Value& entry(const ValueMap& event, std::string_view key) {
  static const Value kMissing("(missing)");
  const Value* v = event.find(key);
  return v != nullptr ? *v : kMissing;
}

// Catches a prepared session whose view starts blank (waiting for a frame that the prepared
// player already holds), one that played while prepared, and a view that does not hear "ready",
// the size and "firstFrame" right after its first "progress", in that order.
TEST_F(FeedTest, AViewAfterPrepareShowsTheFrameAndHearsTheSessionsStateInOrder) {
  ValueMap args = prepareArgs(7, "sim://next?duration=4000&width=640&height=360&prepare=200");
  args.set("startPositionMs", Value(int32_t{1000}));
  ASSERT_TRUE(std::holds_alternative<Value>(callSessions("prepare", args).response));
  advance(2000);
  ASSERT_EQ(players_.size(), 1u);
  EXPECT_EQ(players_[0]->state(), SimPlayer::State::kPrepared);

  // Checked straight after the binding, before the loop runs a single task.
  auto view = create(1, 7, kTealArgb);
  const TestPicture held(640, 360, 1000, 4000, 1, Mark::kPaused);
  EXPECT_TRUE(sameSurface(view->surface(), pictureIn(*view, held, kTeal, kRenderModeFit)));
  run();
  const std::vector<ValueMap> got = events(1);
  ASSERT_EQ(typesOf(got),
            (std::vector<std::string>{"progress", "ready", "diagnostic", "firstFrame"}));
  EXPECT_EQ(entry(got[0], "positionMs"), Value(int64_t{1000}));
  EXPECT_EQ(entry(got[0], "durationMs"), Value(int64_t{4000}));
  EXPECT_EQ(entry(got[2], "videoWidth"), Value(int64_t{640}));
  EXPECT_EQ(entry(got[2], "videoHeight"), Value(int64_t{360}));
  EXPECT_EQ(entry(got[3], "positionMs"), Value(int64_t{1000}));

  // Played from there on "play", with no first frame again.
  call(1, "play");
  advance(1000);
  const std::vector<ValueMap> after = events(1);
  EXPECT_EQ(typesOf(std::vector<ValueMap>(after.begin() + 4, after.end())),
            (std::vector<std::string>{"playing", "playing", "progress"}));
  EXPECT_EQ(entry(after.back(), "positionMs"), Value(int64_t{2000}));
}

// Catches a failed prepare whose "error" is lost because no view was bound when it came: the
// view that binds later hears it, with its code, after its first "progress", and shows no frame.
TEST_F(FeedTest, APrepareThatFailsDeliversItsErrorToTheViewThatBindsLater) {
  const struct {
    const char* name;
    const char* url;
    int32_t code;
  } kCases[] = {
      {"a server this machine cannot reach", "https://media.example/next.m3u8",
       vod_event::kNetDisconnect},
      {"a file that does not exist", "sim://gone?fail=-2303", vod_event::kFileNotFound},
  };
  int64_t viewId = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ++viewId;
    callSessions("prepare", prepareArgs(100 + viewId, c.url));
    advance(1000);
    auto view = create(viewId, 100 + viewId, kTealArgb);
    run();
    const std::vector<ValueMap> got = events(viewId);
    ASSERT_EQ(typesOf(got), (std::vector<std::string>{"progress", "error"}));
    EXPECT_EQ(entry(got[1], "errorCode"), Value(int64_t{c.code}));
    EXPECT_TRUE(sameSurface(view->surface(), backgroundOf(*view, kTeal)));
  }
}

// Catches the end of a session let go mid-play lost while no view was bound: its next view
// hears "ended" after a "progress" at the end.
TEST_F(FeedTest, ASessionLetGoWhilePlayingThatEndsUnboundGivesItsNextViewEnded) {
  create(1, 9, kTealArgb);
  load(1, "sim://clip?duration=2000&prepare=0");
  advance(500);
  destroy(1);
  advance(3000);
  create(2, 9, kTealArgb);
  run();
  const std::vector<ValueMap> got = events(2);
  ASSERT_EQ(typesOf(got), (std::vector<std::string>{"progress", "ended"}));
  EXPECT_EQ(entry(got[0], "positionMs"), Value(int64_t{2000}));
  EXPECT_EQ(entry(got[1], "positionMs"), Value(int64_t{2000}));
}

// Catches a second prepare that replaces what the first prepared (a second player, a restart,
// the other source's duration).
TEST_F(FeedTest, ASecondPrepareOfTheSameControllerChangesNothing) {
  callSessions("prepare", prepareArgs(7, "sim://a?duration=4000&prepare=100"));
  advance(500);
  callSessions("prepare", prepareArgs(7, "sim://b?duration=9000&prepare=100"));
  advance(500);
  EXPECT_EQ(players_.size(), 1u);
  create(1, 7, kTealArgb);
  run();
  const std::vector<ValueMap> got = events(1);
  ASSERT_EQ(typesOf(got),
            (std::vector<std::string>{"progress", "ready", "diagnostic", "firstFrame"}));
  EXPECT_EQ(entry(got[0], "durationMs"), Value(int64_t{4000}));
}

// Catches a dispose on the channel that leaves a prepared session, or its player, at work:
// nothing is left on the loop of it, and a view on the id gets a new session, whose player is the
// one the pool kept, with nothing of its last source: no picture, no readings, no event.
TEST_F(FeedTest, DisposeOnTheChannelReleasesAPreparedSessionAndItsPlayerStartsClean) {
  callSessions("prepare", prepareArgs(7, "sim://a?duration=4000&width=640&height=360"));
  advance(1000);  // prepared: its first frame held, its size known
  callSessions("dispose", ValueMap{{Value("controllerId"), Value(int32_t{7})}});
  EXPECT_EQ(store_->size(), 0u);
  ASSERT_EQ(alive_.size(), 1u);
  EXPECT_FALSE(alive_[0].expired()) << "kept in the pool";
  EXPECT_EQ(players_[0]->state(), SimPlayer::State::kIdle);
  EXPECT_FALSE(host_->loop().hasPending());

  auto view = create(1, 7, kTealArgb);
  advance(1000);
  EXPECT_EQ(players_.size(), 1u);
  const std::vector<ValueMap> got = events(1);
  EXPECT_EQ(typesOf(got), std::vector<std::string>{"progress"});
  EXPECT_EQ(entry(got[0], "durationMs"), Value(int64_t{0}));
  EXPECT_EQ(players_[0]->width(), 0);
  EXPECT_TRUE(sameSurface(view->surface(), backgroundOf(*view, kTeal)));
}

}  // namespace
}  // namespace vyn::testing
