#include "plugin/player_view.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/message_codec.h"
#include "plugin/plugin.h"
#include "plugin/plugin_fixture.h"
#include "session/session_store.h"

namespace vyn::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class PlayerViewTest : public PluginFixture {
 protected:
  VynTencentPlayerView& playerView(int64_t viewId) {
    auto* view = dynamic_cast<VynTencentPlayerView*>(host().view(viewId));
    if (view == nullptr) throw std::logic_error("no player view " + std::to_string(viewId));
    return *view;
  }
};

// The operations a view's creation makes on a fresh player, as the session and the view make
// them; `root` is the view's surface.
std::vector<PlayerOp> freshBindOps(const std::shared_ptr<NativeView>& root) {
  return {
      {"create"},
      {"setVodDelegate", {Value(true)}},
      {"setEnableHWAcceleration", {Value(true)}},
      {"setRenderMode", {Value(int32_t{1})}},
      {"setAudioPlayoutVolume", {Value(int32_t{100})}},
      {"removeVideoWidget"},
      {"setupVideoWidget", {Value(int32_t{0})}, std::nullopt, root},
      {"setRenderMode", {Value(int32_t{1})}},
  };
}

// Catches a factory registered under another type id, or none at all.
TEST_F(PlayerViewTest, RegistrationServesOnlyThePlayerViewType) {
  EXPECT_FALSE(host().createView(1, "vyn_tencent_player/other", std::nullopt, {}).ok());
  EXPECT_TRUE(host().createView(1, "vyn_tencent_player/view", std::nullopt, {}).ok());
}

// Catches a wrong order or a missing step in the binding of a new view, a snapshot with more or
// fewer keys, and a first event on another channel.
TEST_F(PlayerViewTest, CreationBindsAFreshSessionAndReportsOneProgress) {
  createView(7001);
  VynTencentPlayerView& view = playerView(7001);
  EXPECT_EQ(view.channel()->name(), "vyn_tencent_player/view_7001");
  EXPECT_EQ(view.controllerId(), 7001);
  EXPECT_EQ(storedSession(7001), view.session());
  EXPECT_EQ(view.view(), view.view());
  EXPECT_EQ(view.view()->frame(), (Rect{0, 0, 320, 180}));

  EXPECT_EQ(player().commands(), freshBindOps(view.view()));
  EXPECT_THAT(events(7001), ElementsAre(snapshot("progress")));
  EXPECT_EQ(allEvents().size(), 1u);
}

// Catches a channel named after the controller id, or a negative id losing its sign.
TEST_F(PlayerViewTest, ChannelIsNamedAfterTheViewId) {
  createView(-3, withController(7002));
  EXPECT_EQ(playerView(-3).channel()->name(), "vyn_tencent_player/view_-3");
  EXPECT_THAT(events(-3), ElementsAre(snapshot("progress")));
}

// Catches creation arguments read with the wrong kinds, a colour built from the wrong bits or in
// the wrong order, and the opaque default used where 0 means transparent.
TEST_F(PlayerViewTest, CreationArgumentsGiveControllerIdAndColour) {
  const Color kBlack = Color::blackColor();
  const Color kWhite = Color::fromRGBA(1, 1, 1, 1);
  const auto map = [](const char* key, Value value) {
    return std::optional<Value>(Value(ValueMap{{Value(key), std::move(value)}}));
  };
  const struct {
    const char* name;
    std::optional<Value> args;
    bool controllerIsViewId;  // else the controller id is 9100 + the case's index
    Color colour;
  } kCases[] = {
      {"none", std::nullopt, true, kBlack},
      {"null", Value(), true, kBlack},
      {"a list", Value(ValueList{Value(int32_t{1})}), true, kBlack},
      {"a text", Value("controllerId"), true, kBlack},
      {"a map with a non-text key",
       Value(ValueMap{{Value(int32_t{1}), Value(int32_t{2})},
                      {Value("backgroundColor"), Value(int32_t{0})}}),
       true, kBlack},
      {"controllerId as text", map("controllerId", Value("9101")), true, kBlack},
      {"backgroundColor 0", map("backgroundColor", Value(int32_t{0})), true,
       Color::fromRGBA(0, 0, 0, 0)},
      {"backgroundColor -1", map("backgroundColor", Value(int32_t{-1})), true, kWhite},
      {"backgroundColor 0xFFFFFFFF", map("backgroundColor", Value(int64_t{0xFFFFFFFF})), true,
       kWhite},
      {"backgroundColor beyond 32 bits", map("backgroundColor", Value(int64_t{0x1FFFFFFFF})), true,
       kWhite},
      {"backgroundColor 0x80FF0000", map("backgroundColor", Value(int64_t{0x80FF0000})), true,
       Color::fromRGBA(1, 0, 0, 128 / 255.0)},
      {"backgroundColor as a float", map("backgroundColor", Value(255.9)), true,
       Color::fromRGBA(0, 0, 1, 0)},
      {"backgroundColor as text", map("backgroundColor", Value("red")), true, kBlack},
      {"backgroundColor as a boolean", map("backgroundColor", Value(true)), true, kBlack},
  };
  int64_t viewId = 9000;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ++viewId;
    createView(viewId, c.args);
    EXPECT_EQ(playerView(viewId).controllerId(), viewId);
    EXPECT_EQ(playerView(viewId).view()->backgroundColor(), c.colour);
  }

  const struct {
    const char* name;
    Value controllerId;
    int64_t expected;
  } kIds[] = {
      {"int32", Value(int32_t{42}), 42},
      {"int64", Value(int64_t{1} << 40), int64_t{1} << 40},
      {"float truncated", Value(-7.9), -7},
      {"float beyond int64 saturates", Value(1e300), std::numeric_limits<int64_t>::max()},
      {"NaN gives 0", Value(std::nan("")), 0},
  };
  for (const auto& c : kIds) {
    SCOPED_TRACE(c.name);
    ++viewId;
    createView(viewId, Value(ValueMap{{Value("controllerId"), c.controllerId}}));
    EXPECT_EQ(playerView(viewId).controllerId(), c.expected);
    EXPECT_EQ(storedSession(c.expected), playerView(viewId).session());
    destroyView(viewId);
  }
}

// Catches a teardown that stops playback, drops the session from the store, or keeps the root or
// the channel alive through the session or the handler.
TEST_F(PlayerViewTest, DestroyUnbindsWithoutStopping) {
  createView(7010);
  std::shared_ptr<TencentPlayerSession> session = storedSession(7010);
  std::weak_ptr<NativeView> root = playerView(7010).view();
  std::weak_ptr<MethodChannel> channel = playerView(7010).channel();
  player().clearOps();

  destroyView(7010);
  EXPECT_EQ(player().commands(), (std::vector<PlayerOp>{{"removeVideoWidget"}}));
  EXPECT_EQ(storedSession(7010), session);
  EXPECT_TRUE(root.expired());
  EXPECT_TRUE(channel.expired());
  EXPECT_FALSE(session->released());
  // Unbound: the player still calls the session back, and nothing reaches any channel.
  clearEvents();
  EXPECT_TRUE(player().firePlayEvent(2004));
  run();
  EXPECT_THAT(allEvents(), IsEmpty());

  // The channel is gone: a call on it reaches nothing and gets the empty reply.
  player().clearOps();
  const UiReply reply = call(7010, "play");
  EXPECT_TRUE(std::holds_alternative<MethodNotImplemented>(reply.response));
  EXPECT_THAT(player().commands(), IsEmpty());
}

// Catches a later view that does not take the session over, and an earlier view's teardown that
// undoes the later binding.
TEST_F(PlayerViewTest, SecondViewTakesOverAndFirstTeardownLeavesIt) {
  createView(7020, withController(7029));
  createView(7021, withController(7029));
  EXPECT_EQ(playerCount(), 1u);
  VynTencentPlayerView& b = playerView(7021);
  EXPECT_EQ(playerView(7020).session(), b.session());
  EXPECT_EQ(player().commands().back(), (PlayerOp{"setRenderMode", {Value(int32_t{1})}}));
  const std::vector<PlayerOp> ops = player().commands();
  EXPECT_EQ(ops[ops.size() - 2],
            (PlayerOp{"setupVideoWidget", {Value(int32_t{0})}, std::nullopt, b.view()}));
  EXPECT_THAT(events(7020), ElementsAre(snapshot("progress")));
  EXPECT_THAT(events(7021), ElementsAre(snapshot("progress")));
  player().clearOps();
  clearEvents();

  destroyView(7020);
  EXPECT_THAT(player().commands(), IsEmpty());

  // Events still go to B, and only to B.
  EXPECT_TRUE(player().firePlayEvent(2004));
  run();
  EXPECT_THAT(allEvents(), ElementsAre(snapshot("playing")));
  EXPECT_THAT(events(7021), ElementsAre(snapshot("playing")));
}

// Catches a rebinding that forgets the session's fill mode or keeps its state from reaching the
// new view.
TEST_F(PlayerViewTest, ViewAfterTheFirstIsGoneRebindsAndReappliesRenderMode) {
  createView(7030, withController(7039));
  std::shared_ptr<TencentPlayerSession> session = storedSession(7039);
  call(7030, "setFillMode", Value(ValueMap{{Value("fill"), Value(true)}}));
  call(7030, "setPlaybackSpeed", Value(ValueMap{{Value("speed"), Value(2.0)}}));
  destroyView(7030);
  player().clearOps();

  createView(7031, withController(7039));
  VynTencentPlayerView& b = playerView(7031);
  EXPECT_EQ(b.session(), session);
  EXPECT_EQ(
      player().commands(),
      (std::vector<PlayerOp>{{"removeVideoWidget"},
                             {"setupVideoWidget", {Value(int32_t{0})}, std::nullopt, b.view()},
                             {"setRenderMode", {Value(int32_t{0})}}}));
  EXPECT_THAT(events(7031), ElementsAre(snapshot("progress", 0, 0, 0, 2.0)));
}

// Catches a disposed session found again by a later view.
TEST_F(PlayerViewTest, ViewAfterDisposeGetsAFreshSession) {
  createView(7040);
  std::shared_ptr<TencentPlayerSession> old = storedSession(7040);
  call(7040, "setFillMode", Value(ValueMap{{Value("fill"), Value(true)}}));
  call(7040, "dispose");
  destroyView(7040);

  createView(7041, withController(7040));
  std::shared_ptr<TencentPlayerSession> fresh = storedSession(7040);
  ASSERT_NE(fresh, nullptr);
  EXPECT_NE(fresh, old);
  EXPECT_FALSE(fresh->released());
  EXPECT_EQ(playerCount(), 2u);
  EXPECT_EQ(lastPlayer().commands(), freshBindOps(playerView(7041).view()));
}

// Catches conversions of the player's readings that round wrongly, take the product in double
// precision, or fail on times that do not fit; and a speed reported other than widened exactly.
TEST_F(PlayerViewTest, SnapshotConvertsReadings) {
  const float kInf = std::numeric_limits<float>::infinity();
  const struct {
    const char* name;
    float position, duration, buffered;
    float speed;
    int64_t positionMs, durationMs, bufferedMs;
    double reportedSpeed;
  } kCases[] = {
      {"zero, negative, NaN", 0.0f, -1.0f, std::nanf(""), 1.0f, 0, 0, 0, 1.0},
      {"plain", 2.5f, 60.0f, 10.25f, 0.25f, 2500, 60000, 10250, 0.25},
      {"halves away from zero", 0.0005f, 0.0015f, 1.0005f, 3.0f, 1, 2, 1000, 3.0},
      {"speed held as a float", 1.0f, 1.0f, 1.0f, 1.1f, 1000, 1000, 1000,
       1.10000002384185791015625},
      {"infinite and huge times saturate", kInf, 1e30f, -kInf, 1.0f,
       std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::max(), 0, 1.0},
  };
  int64_t viewId = 7100;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ++viewId;
    createView(viewId);
    RecordingPlayerState& p = lastPlayer();
    p.setCurrentPlaybackTime(c.position);
    p.setDuration(c.duration);
    p.setPlayableDuration(c.buffered);
    playerView(viewId).session()->setSpeed(c.speed);
    run();
    clearEvents();
    p.clearOps();

    playerView(viewId).session()->event("progress");
    run();
    EXPECT_THAT(events(viewId), ElementsAre(snapshot("progress", c.positionMs, c.durationMs,
                                                     c.bufferedMs, c.reportedSpeed)));
    EXPECT_EQ(opNames(p.ops()),
              (std::vector<std::string>{"currentPlaybackTime", "duration", "playableDuration"}));
  }
}

// Catches extras that do not win over the snapshot, or that are dropped.
TEST_F(PlayerViewTest, ExtrasOverlayTheSnapshot) {
  createView(7200);
  lastPlayer().setCurrentPlaybackTime(3.0f);
  clearEvents();
  const ValueMap extras{{Value("type"), Value("renamed")},
                        {Value("buffering"), Value(true)},
                        {Value("positionMs"), Value(int64_t{5})},
                        {Value("other"), Value(ValueList{Value(), Value(1.5)})}};
  playerView(7200).session()->event("progress", extras);
  run();
  ValueMap expected = snapshot("renamed", 5);
  expected.set("buffering", Value(true));
  expected.set("other", Value(ValueList{Value(), Value(1.5)}));
  EXPECT_THAT(events(7200), ElementsAre(expected));
}

// Catches a released session that still queries the player or sends, and an unbound session that
// delivers later what it dropped.
TEST_F(PlayerViewTest, ReleasedOrUnboundSessionSendsNothing) {
  createView(7300);
  std::shared_ptr<TencentPlayerSession> session = storedSession(7300);
  destroyView(7300);
  clearEvents();
  session->event("progress");
  run();
  EXPECT_THAT(allEvents(), IsEmpty());

  createView(7301, withController(7300));
  EXPECT_THAT(allEvents(), ElementsAre(snapshot("progress")));
  clearEvents();

  session->release();
  session->release();
  player().clearOps();
  session->event("error", {{Value("message"), Value("x")}});
  run();
  EXPECT_THAT(allEvents(), IsEmpty());
  EXPECT_THAT(player().ops(), IsEmpty());
}

// Catches a release that does its vendor calls in another order, twice, or leaves the links.
TEST_F(PlayerViewTest, ReleaseDetachesStopsAndUnlinksOnce) {
  createView(7400);
  std::shared_ptr<TencentPlayerSession> session = storedSession(7400);
  player().clearOps();
  session->release();
  session->release();
  EXPECT_EQ(player().commands(),
            (std::vector<PlayerOp>{
                {"setVodDelegate", {Value(false)}}, {"stopPlay"}, {"removeVideoWidget"}}));
  EXPECT_FALSE(player().firePlayEvent(2004));
  clearEvents();
  session->event("progress");
  run();
  EXPECT_THAT(allEvents(), IsEmpty());

  // The view's own teardown then finds nothing of its own to undo.
  player().clearOps();
  destroyView(7400);
  EXPECT_THAT(player().commands(), IsEmpty());
}

// Catches two views with different controller ids sharing a session or a player.
TEST_F(PlayerViewTest, DifferentControllerIdsAreIndependent) {
  createView(7500);
  createView(7501);
  EXPECT_EQ(playerCount(), 2u);
  EXPECT_NE(storedSession(7500), storedSession(7501));
  EXPECT_THAT(events(7500), ElementsAre(snapshot("progress")));
  EXPECT_THAT(events(7501), ElementsAre(snapshot("progress")));
}

// Catches a process-wide store that is not one instance.
TEST(SessionStoreTest, SharedIsOneStore) {
  EXPECT_EQ(VynTencentPlayerPlugin::sharedStore(), VynTencentPlayerPlugin::sharedStore());
  EXPECT_NE(VynTencentPlayerPlugin::sharedStore(), nullptr);
}

// Catches a store that loses, replaces or keeps a session against its three operations.
TEST(SessionStoreTest, FindAddAndRemove) {
  TencentPlayerSessionStore store;
  RecordingPlayerFactory players;
  int made = 0;
  const auto make = [&] {
    ++made;
    return std::make_shared<TencentPlayerSession>(players.maker()());
  };
  EXPECT_EQ(store.find(3), nullptr);
  const std::shared_ptr<TencentPlayerSession> a = store.findOrAdd(3, make);
  EXPECT_EQ(store.findOrAdd(3, make), a);
  EXPECT_EQ(made, 1);
  EXPECT_EQ(store.find(3), a);
  EXPECT_EQ(store.size(), 1u);
  EXPECT_EQ(store.remove(3), a);
  EXPECT_EQ(store.remove(3), nullptr);
  EXPECT_EQ(store.size(), 0u);
  EXPECT_NE(store.findOrAdd(3, make), a);
}

}  // namespace
}  // namespace vyn::testing
