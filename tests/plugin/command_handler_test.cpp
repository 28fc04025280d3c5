#include "plugin/command_handler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "plugin/player_view.h"
#include "plugin/plugin_fixture.h"
#include "session/session_store.h"
#include "session/source_loading.h"
#include "support/start_ops.h"

namespace vyn::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// A one-entry argument map.
Value one(const char* key, Value value) { return Value(ValueMap{{Value(key), std::move(value)}}); }

// An argument map with a non-text key next to the real one: as a whole it is no argument map.
Value withNonTextKey(const char* key, Value value) {
  return Value(ValueMap{{Value(int32_t{1}), Value(int32_t{1})}, {Value(key), std::move(value)}});
}

ValueMap bufferingExtras() { return ValueMap{{Value("buffering"), Value(true)}}; }

// What a release does to the player, in order.
const std::vector<PlayerOp>& releaseOps() {
  static const std::vector<PlayerOp> kOps{
      {"setVodDelegate", {Value(false)}}, {"stopPlay"}, {"removeVideoWidget"}};
  return kOps;
}

using CommandHandlerTest = PluginFixture;

// Catches a command wired to the wrong vendor operation or event type, a snapshot that ignores
// the player's readings, and a "stop" that leaves firstFrameSent set, so that the next source's
// first frame would go unreported.
TEST_F(CommandHandlerTest, PlayPauseAndStopCallThePlayerAndReportTheNewState) {
  const struct {
    const char* method;
    PlayerOp op;
    const char* eventType;
    bool firstFrameSentAfter;
  } kCases[] = {
      {"play", {"resume"}, "playing", true},
      {"pause", {"pause"}, "paused", true},
      {"stop", {"stopPlay"}, "paused", false},
  };
  int64_t viewId = 1000;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.method);
    RecordingPlayerState& p = freshView(++viewId);
    p.setCurrentPlaybackTime(2.5f);
    p.setDuration(60.0f);
    p.setPlayableDuration(10.25f);
    ASSERT_TRUE(p.firePlayEvent(2003));
    run();
    p.clearOps();
    clearEvents();

    // The arguments of these commands are never read.
    EXPECT_TRUE(isEmptySuccess(call(viewId, c.method, one("speed", Value(2.0)))));
    EXPECT_EQ(p.commands(), std::vector<PlayerOp>{c.op});
    EXPECT_THAT(events(viewId), ElementsAre(snapshot(c.eventType, 2500, 60000, 10250)));
    // The vendor's next first frame is reported again only where the command cleared the flag.
    clearEvents();
    ASSERT_TRUE(p.firePlayEvent(2003));
    run();
    EXPECT_EQ(events(viewId).size(), c.firstFrameSentAfter ? 0u : 1u);
  }
}

// Catches commands that look at earlier state: a "play" refused before any load or after "stop",
// or a second "pause" that is swallowed.
TEST_F(CommandHandlerTest, CommandsActWhateverCameBefore) {
  RecordingPlayerState& p = freshView(1010);
  for (const char* method : {"play", "stop", "play", "pause", "pause"}) {
    EXPECT_TRUE(isEmptySuccess(call(1010, method)));
  }
  EXPECT_EQ(p.commands(),
            (std::vector<PlayerOp>{{"resume"}, {"stopPlay"}, {"resume"}, {"pause"}, {"pause"}}));
  EXPECT_THAT(events(1010),
              ElementsAre(snapshot("playing"), snapshot("paused"), snapshot("playing"),
                          snapshot("paused"), snapshot("paused")));
}

// Catches a "play" after "stop" that only resumes (the vendor's stop forgets the source, so nothing
// would play while "playing" is reported), one that starts another source, where the stop left
// it, with the load's autoplay off or without its headers, and a restart that a refusing player
// still reports as playing.
TEST_F(CommandHandlerTest, PlayAfterStopStartsTheLastSourceAgainFromItsStart) {
  RecordingPlayerState& p = freshView(1020);
  const Value load(ValueMap{{Value("url"), Value("https://a.example/v.mp4")},
                            {Value("headers"), Value(ValueMap{{Value("Cookie"), Value("k=1")}})},
                            {Value("autoplay"), Value(false)},
                            {Value("startPositionMs"), Value(int32_t{4000})}});
  ASSERT_TRUE(isEmptySuccess(call(1020, "load", load)));
  ASSERT_TRUE(isEmptySuccess(call(1020, "stop")));
  p.clearOps();
  clearEvents();

  ASSERT_TRUE(isEmptySuccess(call(1020, "play")));
  EXPECT_EQ(p.commands(), ExpectedStart("https://a.example/v.mp4", {{"Cookie", "k=1"}}).ops());
  EXPECT_THAT(events(1020), ElementsAre(snapshot("playing")));

  // Playing again, a "play" is a resume; a later stop and a refused restart report the error.
  p.clearOps();
  clearEvents();
  ASSERT_TRUE(isEmptySuccess(call(1020, "play")));
  EXPECT_EQ(p.commands(), std::vector<PlayerOp>{{"resume"}});
  ASSERT_TRUE(isEmptySuccess(call(1020, "stop")));
  p.setStartResult(-1);
  clearEvents();
  ASSERT_TRUE(isEmptySuccess(call(1020, "play")));
  EXPECT_THAT(events(1020),
              ElementsAre(snapshot("error", 0, 0, 0, 1.0,
                                   ValueMap{{Value("message"), Value("腾讯内核启动失败(-1)")}})));
}

// What "play" does to the player after each way a session can come to have nothing to resume,
// and after the ways back: a restart (the load's source from 0, autoplay on) or a resume.
// Catches a "play" that reports "playing" after a refused start while the player holds nothing,
// an end that a restart does not clear (every later "play" would start again from 0), and a
// seek from the end that restarts rather than plays on from where it went.
TEST_F(CommandHandlerTest, PlayRestartsOnlyWhereResumingWouldPlayNothing) {
  const struct {
    const char* name;
    std::vector<const char*> before;  // commands, or "end" for the player's end of the media
    bool refuseTheLoad;
    bool restarts;
  } kCases[] = {
      {"playing", {}, false, false},
      {"after stop", {"stop"}, false, true},
      {"at the end", {"end"}, false, true},
      {"after a restart at the end", {"end", "play"}, false, false},
      {"after a seek from the end", {"end", "seekTo"}, false, false},
      {"after a refused start", {}, true, true},
  };
  int64_t viewId = 1100;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    RecordingPlayerState& p = freshView(++viewId);
    p.setStartResult(c.refuseTheLoad ? -1 : 0);
    call(viewId, "load", one("url", Value("https://a.example/v.mp4")));
    p.setStartResult(0);
    for (const char* step : c.before) {
      if (std::string_view(step) == "end") {
        ASSERT_TRUE(p.firePlayEvent(2006));
        run();
      } else {
        call(viewId, step);
      }
    }
    p.clearOps();
    clearEvents();
    ASSERT_TRUE(isEmptySuccess(call(viewId, "play")));
    const std::vector<std::string> ops = opNames(p.commands());
    EXPECT_EQ(!ops.empty() && ops.back() == "startVodPlay", c.restarts)
        << ::testing::PrintToString(ops);
    EXPECT_EQ(ops == std::vector<std::string>{"resume"}, !c.restarts);
    EXPECT_THAT(events(viewId), ElementsAre(snapshot("playing")));
  }
}

// Catches a speed read from the wrong kinds, a default that goes through the clamp or keeps the
// old speed, clamp bounds that are off or let NaN through, a speed kept in double precision, and
// a "progress" sent before the new speed is stored.
TEST_F(CommandHandlerTest, SetPlaybackSpeedClampsStoresAndReportsProgress) {
  const struct {
    const char* name;
    Value args;
    double speed;
  } kCases[] = {
      {"no arguments", Value(), 1.0},
      {"empty map", Value(ValueMap{}), 1.0},
      {"speed missing", one("rate", Value(2.0)), 1.0},
      {"digits as text", one("speed", Value("2")), 1.0},
      {"a boolean", one("speed", Value(true)), 1.0},
      {"null", one("speed", Value()), 1.0},
      {"arguments as a list", Value(ValueList{Value(2.0)}), 1.0},
      {"map with a non-text key", withNonTextKey("speed", Value(2.0)), 1.0},
      {"below the range", one("speed", Value(0.1)), 0.25},
      {"zero", one("speed", Value(int32_t{0})), 0.25},
      {"negative", one("speed", Value(-1.0)), 0.25},
      {"above the range, as int32", one("speed", Value(int32_t{5})), 3.0},
      {"lower bound", one("speed", Value(0.25)), 0.25},
      {"upper bound", one("speed", Value(3.0)), 3.0},
      {"inside, as int64", one("speed", Value(int64_t{2})), 2.0},
      {"held as a 32-bit float", one("speed", Value(1.1)), 1.10000002384185791015625},
      {"NaN", one("speed", Value(kNaN)), 0.25},
      {"positive infinity", one("speed", Value(kInf)), 3.0},
      {"negative infinity", one("speed", Value(-kInf)), 0.25},
      {"beyond the float range", one("speed", Value(1e300)), 3.0},
  };
  int64_t viewId = 1100;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    RecordingPlayerState& p = freshView(++viewId);
    call(viewId, "setPlaybackSpeed", one("speed", Value(1.5)));
    p.clearOps();
    clearEvents();

    EXPECT_TRUE(isEmptySuccess(call(viewId, "setPlaybackSpeed", c.args)));
    EXPECT_EQ(p.commands(), (std::vector<PlayerOp>{{"setRate", {Value(c.speed)}}}));
    EXPECT_THAT(events(viewId), ElementsAre(snapshot("progress", 0, 0, 0, c.speed)));
    // The speed stays with the session: later events report it.
    clearEvents();
    call(viewId, "pause");
    EXPECT_THAT(events(viewId), ElementsAre(snapshot("paused", 0, 0, 0, c.speed)));
  }
}

// Catches a percentage taken in double precision (0.005 and 0.145 land on the other side of a
// half), halves rounded to even, a clamp that lets NaN or infinities out of 0 to 100, and a
// volume that reports an event.
TEST_F(CommandHandlerTest, SetVolumeSendsAClampedRoundedPercentage) {
  const struct {
    const char* name;
    Value args;
    int32_t percentage;
  } kCases[] = {
      {"half", one("volume", Value(0.5)), 50},
      {"12.5 rounds away from zero", one("volume", Value(0.125)), 13},
      {"0.005 is exactly a half in float arithmetic", one("volume", Value(0.005)), 1},
      {"0.145 is exactly 14.5 in float arithmetic", one("volume", Value(0.145)), 15},
      {"above 1", one("volume", Value(1.7)), 100},
      {"negative", one("volume", Value(-0.3)), 0},
      {"NaN", one("volume", Value(kNaN)), 0},
      {"positive infinity", one("volume", Value(kInf)), 100},
      {"negative infinity", one("volume", Value(-kInf)), 0},
      {"int32 0", one("volume", Value(int32_t{0})), 0},
      {"int64 1", one("volume", Value(int64_t{1})), 100},
      {"missing", one("level", Value(0.5)), 100},
      {"no arguments", Value(), 100},
      {"as text", one("volume", Value("0.5")), 100},
      {"a boolean", one("volume", Value(false)), 100},
      {"map with a non-text key", withNonTextKey("volume", Value(0.5)), 100},
  };
  int64_t viewId = 1200;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    RecordingPlayerState& p = freshView(++viewId);
    EXPECT_TRUE(isEmptySuccess(call(viewId, "setVolume", c.args)));
    EXPECT_EQ(p.commands(),
              (std::vector<PlayerOp>{{"setAudioPlayoutVolume", {Value(c.percentage)}}}));
    EXPECT_THAT(events(viewId), IsEmpty());
  }
}

// Catches a seek reported after it is made (its snapshot would show the new position), a
// negative position passed on, a fraction rounded instead of dropped, a position read from the
// wrong kinds, and an out-of-range conversion on huge or infinite positions.
TEST_F(CommandHandlerTest, SeekToReportsBufferingBeforeSeeking) {
  const struct {
    const char* name;
    Value args;
    float seconds;
  } kCases[] = {
      {"250 ms", one("positionMs", Value(int32_t{250})), 0.25f},
      {"int64", one("positionMs", Value(int64_t{90'000})), 90.0f},
      {"negative", one("positionMs", Value(int32_t{-500})), 0.0f},
      {"missing", Value(ValueMap{}), 0.0f},
      {"no arguments", Value(), 0.0f},
      {"fraction dropped", one("positionMs", Value(750.9)), 0.75f},
      {"negative fraction", one("positionMs", Value(-0.9)), 0.0f},
      {"as text", one("positionMs", Value("250")), 0.0f},
      {"a boolean", one("positionMs", Value(true)), 0.0f},
      {"map with a non-text key", withNonTextKey("positionMs", Value(int32_t{250})), 0.0f},
      {"NaN", one("positionMs", Value(kNaN)), 0.0f},
      {"int64 maximum", one("positionMs", Value(std::numeric_limits<int64_t>::max())),
       0x1p63f / 1000.0f},
      {"beyond int64", one("positionMs", Value(kInf)), 0x1p63f / 1000.0f},
  };
  int64_t viewId = 1300;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    RecordingPlayerState& p = freshView(++viewId);
    p.setCurrentPlaybackTime(5.0f);
    EXPECT_TRUE(isEmptySuccess(call(viewId, "seekTo", c.args)));
    EXPECT_EQ(opNames(p.ops()), (std::vector<std::string>{"currentPlaybackTime", "duration",
                                                          "playableDuration", "seek"}));
    EXPECT_EQ(p.commands(),
              (std::vector<PlayerOp>{{"seek", {Value(static_cast<double>(c.seconds))}}}));
    EXPECT_THAT(events(viewId),
                ElementsAre(snapshot("buffering", 5000, 0, 0, 1.0, bufferingExtras())));
  }
}

// Catches a fill flag read from the wrong kinds, a missing flag that keeps the old mode, the two
// render modes swapped, and an event where none belongs.
TEST_F(CommandHandlerTest, SetFillModeStoresTheFlagAndSetsTheRenderMode) {
  const struct {
    const char* name;
    Value args;
    bool fill;
  } kCases[] = {
      {"true", one("fill", Value(true)), true},
      {"false", one("fill", Value(false)), false},
      {"missing", Value(ValueMap{}), false},
      {"no arguments", Value(), false},
      {"as text", one("fill", Value("true")), false},
      {"a number", one("fill", Value(int32_t{1})), false},
      {"map with a non-text key", withNonTextKey("fill", Value(true)), false},
  };
  int64_t viewId = 1400;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    RecordingPlayerState& p = freshView(++viewId);
    call(viewId, "setFillMode", one("fill", Value(!c.fill)));
    p.clearOps();
    EXPECT_TRUE(isEmptySuccess(call(viewId, "setFillMode", c.args)));
    const PlayerOp renderMode{"setRenderMode", {Value(int32_t{c.fill ? 0 : 1})}};
    EXPECT_EQ(p.commands(), std::vector<PlayerOp>{renderMode});
    EXPECT_THAT(events(viewId), IsEmpty());
    // The flag stays with the session: a load applies it again.
    p.clearOps();
    call(viewId, "load", one("url", Value("https://a.example/v.mp4")));
    ExpectedStart start("https://a.example/v.mp4");
    start.renderMode = c.fill ? 0 : 1;
    EXPECT_EQ(p.commands(), start.ops());
  }
}

// Catches a reply that carries a value, comes twice, or reaches the UI before the command's
// events (the UI would see the command done before the state it caused).
TEST_F(CommandHandlerTest, EveryCommandRepliesOnceWithNoValueAfterItsEvents) {
  const struct {
    const char* method;
    Value args;
    size_t events;
  } kCases[] = {
      {"load", one("url", Value("https://a.example/v.mp4")), 1},
      {"load", Value(ValueList{}), 1},
      {"play", Value(), 1},
      {"pause", Value(), 1},
      {"stop", Value(), 1},
      {"seekTo", one("positionMs", Value(int32_t{10})), 1},
      {"setPlaybackSpeed", one("speed", Value(2.0)), 1},
      {"setVolume", one("volume", Value(0.5)), 0},
      {"setFillMode", one("fill", Value(true)), 0},
      {"dispose", Value(), 0},
  };
  int64_t viewId = 1500;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.method);
    freshView(++viewId);
    ui().invoke(channelOf(viewId), c.method, c.args);
    run();
    const std::vector<UiRecord>& records = ui().records();
    ASSERT_EQ(records.size(), c.events + 1);
    for (size_t i = 0; i < c.events; ++i) {
      EXPECT_TRUE(std::holds_alternative<UiInvocation>(records[i])) << "record " << i;
    }
    const UiReply* reply = std::get_if<UiReply>(&records.back());
    ASSERT_NE(reply, nullptr);
    EXPECT_TRUE(isEmptySuccess(*reply));
  }
}

// Catches method names matched loosely (by case, prefix or with trailing bytes), and an unknown
// name that still reaches the player or the store.
TEST_F(CommandHandlerTest, OtherMethodNamesAreNotImplementedAndDoNothing) {
  const std::string kNames[] = {
      "Play",
      "PLAY",
      "seek",
      "seekto",
      "SeekTo",
      "Dispose",
      "dispose ",
      "",
      "loadUrl",
      "setvolume",
      std::string("play\0", 5),
  };
  RecordingPlayerState& p = freshView(1600);
  const std::shared_ptr<TencentPlayerSession> session = storedSession(1600);
  for (const std::string& name : kNames) {
    SCOPED_TRACE(describe(Value(name)));
    const UiReply reply = call(1600, name, one("positionMs", Value(int32_t{250})));
    EXPECT_TRUE(std::holds_alternative<MethodNotImplemented>(reply.response));
  }
  EXPECT_THAT(p.ops(), IsEmpty());
  EXPECT_THAT(events(1600), IsEmpty());
  EXPECT_EQ(storedSession(1600), session);
  EXPECT_FALSE(session->released());
}

// Catches a dispose that leaves the session in the store, releases in another order or twice,
// keeps the session's links, or reports an event.
TEST_F(CommandHandlerTest, DisposeTwiceReleasesOnceThenOnlyReplies) {
  RecordingPlayerState& p = freshView(1700);
  const std::shared_ptr<TencentPlayerSession> session = storedSession(1700);

  EXPECT_TRUE(isEmptySuccess(call(1700, "dispose")));
  EXPECT_EQ(storedSession(1700), nullptr);
  EXPECT_TRUE(session->released());
  EXPECT_EQ(p.commands(), releaseOps());
  // The player no longer calls the session back.
  EXPECT_FALSE(p.firePlayEvent(2004));

  p.clearOps();
  EXPECT_TRUE(isEmptySuccess(call(1700, "dispose")));
  EXPECT_THAT(p.ops(), IsEmpty());
  EXPECT_THAT(events(1700), IsEmpty());
}

// Catches commands that refuse to run on a released session, and a released session that still
// reads the player or reports.
TEST_F(CommandHandlerTest, CommandsAfterDisposeReachTheReleasedPlayerSilently) {
  const struct {
    const char* method;
    Value args;
    std::vector<std::string> ops;
  } kCases[] = {
      {"play", Value(), {"resume"}},
      {"pause", Value(), {"pause"}},
      {"stop", Value(), {"stopPlay"}},
      {"seekTo", one("positionMs", Value(int32_t{250})), {"seek"}},
      {"setPlaybackSpeed", one("speed", Value(2.0)), {"setRate"}},
      {"setVolume", one("volume", Value(0.5)), {"setAudioPlayoutVolume"}},
      {"setFillMode", one("fill", Value(true)), {"setRenderMode"}},
      {"load", one("url", Value("https://a.example/v.mp4")), ExpectedStart::names()},
      {"load", Value(), {}},
      {"dispose", Value(), {}},
  };
  int64_t viewId = 1750;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.method);
    RecordingPlayerState& p = freshView(++viewId);
    EXPECT_TRUE(isEmptySuccess(call(viewId, "dispose")));
    p.clearOps();

    EXPECT_TRUE(isEmptySuccess(call(viewId, c.method, c.args)));
    EXPECT_EQ(opNames(p.ops()), c.ops);
    EXPECT_THAT(events(viewId), IsEmpty());
  }
}

// Catches a dispose that acts on the view's own session rather than the one the store holds
// under its controller id, and a new view that finds a released session again.
TEST_F(CommandHandlerTest, DisposeActsOnTheSessionTheStoreHoldsForTheControllerId) {
  createView(1801, withController(1800));  // A
  createView(1802, withController(1800));  // B
  ASSERT_EQ(playerCount(), 1u);
  const std::shared_ptr<TencentPlayerSession> first = storedSession(1800);
  RecordingPlayerState& firstPlayer = player(0);
  firstPlayer.clearOps();
  clearEvents();

  EXPECT_TRUE(isEmptySuccess(call(1801, "dispose")));
  EXPECT_EQ(storedSession(1800), nullptr);
  EXPECT_TRUE(first->released());
  EXPECT_EQ(firstPlayer.commands(), releaseOps());

  // B still holds the released session: its commands reach that player and nothing is reported.
  firstPlayer.clearOps();
  EXPECT_TRUE(isEmptySuccess(call(1802, "play")));
  EXPECT_EQ(firstPlayer.ops(), (std::vector<PlayerOp>{{"resume"}}));
  EXPECT_THAT(allEvents(), IsEmpty());

  // Each new view gets a fresh session, and a dispose on A or B releases it.
  int64_t viewId = 1802;
  for (int64_t disposer : {1802, 1801}) {
    SCOPED_TRACE(disposer);
    createView(++viewId, withController(1800));
    const std::shared_ptr<TencentPlayerSession> fresh = storedSession(1800);
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, first);
    EXPECT_FALSE(fresh->released());
    EXPECT_THAT(events(viewId), ElementsAre(snapshot("progress")));
    RecordingPlayerState& freshPlayer = lastPlayer();
    freshPlayer.clearOps();
    firstPlayer.clearOps();
    clearEvents();

    EXPECT_TRUE(isEmptySuccess(call(disposer, "dispose")));
    EXPECT_EQ(storedSession(1800), nullptr);
    EXPECT_TRUE(fresh->released());
    EXPECT_EQ(freshPlayer.commands(), releaseOps());
    EXPECT_THAT(firstPlayer.ops(), IsEmpty());

    // The new view's session is now silent too.
    freshPlayer.clearOps();
    EXPECT_TRUE(isEmptySuccess(call(viewId, "pause")));
    EXPECT_EQ(freshPlayer.ops(), (std::vector<PlayerOp>{{"pause"}}));
    EXPECT_THAT(allEvents(), IsEmpty());
  }
  EXPECT_EQ(playerCount(), 3u);
}

// Catches a handler that replies later or more than once, one that keeps its view alive, and
// one that still acts or replies once its view is gone.
TEST_F(CommandHandlerTest, HandlerRepliesBeforeReturningAndIgnoresCallsOnceItsViewIsGone) {
  std::shared_ptr<VynTencentPlayerView> view = VynTencentPlayerView::create(
      Rect{0, 0, 320, 180}, 1900, nullptr, host().registrar().messenger(), context());
  const std::weak_ptr<VynTencentPlayerView> weak = view;
  const MethodCallHandler handler = makeCommandHandler(weak);
  const std::shared_ptr<TencentPlayerSession> session = storedSession(1900);
  ASSERT_NE(session, nullptr);
  RecordingPlayerState& p = lastPlayer();

  const struct {
    const char* method;
    bool notImplemented;
  } kLive[] = {{"pause", false}, {"Pause", true}};
  for (const auto& c : kLive) {
    SCOPED_TRACE(c.method);
    std::vector<MethodResponse> replies;
    handler(MethodCall{c.method, Value()},
            [&](MethodResponse response) { replies.push_back(std::move(response)); });
    ASSERT_EQ(replies.size(), 1u);
    if (c.notImplemented) {
      EXPECT_TRUE(std::holds_alternative<MethodNotImplemented>(replies[0]));
    } else {
      const Value* value = std::get_if<Value>(&replies[0]);
      ASSERT_NE(value, nullptr);
      EXPECT_TRUE(value->isNull());
    }
  }

  view.reset();
  ASSERT_TRUE(weak.expired());
  p.clearOps();
  for (const char* method : {"load", "play", "pause", "stop", "seekTo", "setPlaybackSpeed",
                             "setVolume", "setFillMode", "dispose", "unknown"}) {
    SCOPED_TRACE(method);
    int replies = 0;
    handler(MethodCall{method, one("url", Value("https://a.example/v.mp4"))},
            [&](MethodResponse) { ++replies; });
    EXPECT_EQ(replies, 0);
  }
  EXPECT_THAT(p.ops(), IsEmpty());
  EXPECT_EQ(storedSession(1900), session);
  EXPECT_FALSE(session->released());

  // A handler made for no view at all behaves the same.
  int replies = 0;
  makeCommandHandler({})(MethodCall{"play", Value()}, [&](MethodResponse) { ++replies; });
  EXPECT_EQ(replies, 0);
  run();
}

}  // namespace
}  // namespace vyn::testing
