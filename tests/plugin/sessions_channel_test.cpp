// The plugin's sessions channel ("prepare", "dispose") and the events a session keeps while no
// view is bound, on recording players: what reaches the players, the store and each channel.
#include "plugin/sessions_channel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/tx_vod_player.h"
#include "plugin/plugin_fixture.h"
#include "session/kept_events.h"
#include "support/command_keys.h"

namespace vyn::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using SessionsChannelTest = PluginFixture;

Value argsOf(std::initializer_list<std::pair<const char*, Value>> entries) {
  ValueMap map;
  for (const auto& [key, value] : entries) map.set(key, value);
  return Value(std::move(map));
}

Value prepareArgs(int64_t controllerId, const std::string& url = "sim://a") {
  return argsOf({{"controllerId", Value(controllerId)}, {"url", Value(url)}});
}

// The error a reply carries, or nothing when it is none.
std::optional<MethodError> errorOf(const UiReply& reply) {
  const MethodError* error = std::get_if<MethodError>(&reply.response);
  return error != nullptr ? std::optional<MethodError>(*error) : std::nullopt;
}

MethodError expectedError(const SessionsError& error) {
  return MethodError{std::string(error.code), std::string(error.message), Value(), std::nullopt};
}

// The "type" of each event, in order.
std::vector<std::string> typesOf(const std::vector<ValueMap>& events) {
  std::vector<std::string> types;
  for (const ValueMap& e : events) {
    const Value* type = e.find("type");
    types.push_back(type != nullptr && readText(*type) != nullptr ? *readText(*type) : "?");
  }
  return types;
}

// The operations a new session makes on its player before anything is asked of it.
constexpr size_t kConstructionOps = 5;  // create, delegate, decoding, render mode, volume

// Catches a bad argument that is taken for a default (a session made under the view id, a load
// without a url), an error reply without its code or message, a failed command that still
// changes the store or makes a player, and an unknown name answered as anything but not
// implemented.
TEST_F(SessionsChannelTest, BadArgumentsGetTheirErrorAndChangeNothing) {
  const struct {
    const char* name;
    const char* method;
    Value args;
    SessionsError error;
  } kCases[] = {
      {"prepare, no arguments", "prepare", Value(), kBadControllerId},
      {"prepare, a list", "prepare", Value(ValueList{Value(int32_t{7})}), kBadControllerId},
      {"prepare, no controllerId", "prepare", argsOf({{"url", Value("sim://a")}}),
       kBadControllerId},
      {"prepare, controllerId as text", "prepare",
       argsOf({{"controllerId", Value("7")}, {"url", Value("sim://a")}}), kBadControllerId},
      {"prepare, controllerId as a boolean", "prepare",
       argsOf({{"controllerId", Value(true)}, {"url", Value("sim://a")}}), kBadControllerId},
      {"prepare, no url", "prepare", argsOf({{"controllerId", Value(int32_t{7})}}), kBadUrl},
      {"prepare, a blank url", "prepare",
       argsOf({{"controllerId", Value(int32_t{7})}, {"url", Value(" \t\n")}}), kBadUrl},
      {"prepare, a url that is a number", "prepare",
       argsOf({{"controllerId", Value(int32_t{7})}, {"url", Value(int32_t{5})}}), kBadUrl},
      {"dispose, no arguments", "dispose", Value(), kBadControllerId},
      {"dispose, controllerId null", "dispose", argsOf({{"controllerId", Value()}}),
       kBadControllerId},
      {"configure, no arguments", "configure", Value(), kBadConfiguration},
      {"configure, a size as text", "configure", argsOf({{"playerPoolSize", Value("2")}}),
       kBadConfiguration},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(errorOf(callSessions(c.method, c.args)), expectedError(c.error));
    EXPECT_EQ(store().size(), 0u);
    EXPECT_EQ(playerCount(), 0u);
  }
  for (const char* method : {"Prepare", "load", "disposeAll", ""}) {
    SCOPED_TRACE(method);
    const UiReply reply = callSessions(method, prepareArgs(7));
    EXPECT_TRUE(std::holds_alternative<MethodNotImplemented>(reply.response));
    EXPECT_EQ(store().size(), 0u);
  }
  EXPECT_THAT(allEvents(), IsEmpty());
}

// Catches a prepare that plays (autoplay left on), reads its arguments by other rules than a
// load (no trim, headers or start position lost), reads the controller id by another rule than
// a view, or that reports to the UI while no view is bound.
TEST_F(SessionsChannelTest, PrepareLoadsANewSessionAsALoadWithAutoplayOff) {
  const ValueMap load{{Value("url"), Value("  https://a.example/v.mp4\n")},
                      {Value("headers"), Value(ValueMap{{Value("Referer"), Value("https://r")}})},
                      {Value("startPositionMs"), Value(1500.9)}};
  RecordingPlayerState& viewsPlayer = freshView(1);
  ValueMap withoutAutoplay = load;
  withoutAutoplay.set("autoplay", Value(false));
  call(1, "load", Value(withoutAutoplay));
  const std::vector<PlayerOp> loadOps = viewsPlayer.commands();
  clearEvents();

  ValueMap prepare = load;
  prepare.set("controllerId", Value(7.9));  // as a view reads it: 7
  prepare.set("autoplay", Value(true));     // not for a prepare
  EXPECT_TRUE(isEmptySuccess(callSessions("prepare", Value(prepare))));
  ASSERT_EQ(playerCount(), 2u);
  const std::vector<PlayerOp> ops = lastPlayer().commands();
  ASSERT_GE(ops.size(), kConstructionOps);
  EXPECT_EQ(std::vector<PlayerOp>(ops.begin() + kConstructionOps, ops.end()), loadOps);
  ASSERT_NE(storedSession(7), nullptr);
  EXPECT_TRUE(storedSession(7)->hasSource());
  // Its "buffering" is no lifecycle event: nothing is kept, nothing sent.
  EXPECT_EQ(storedSession(7)->keptEvents(), 0u);
  EXPECT_THAT(allEvents(), IsEmpty());

  // A view created later binds it as any session.
  createView(2, withController(7));
  EXPECT_EQ(playerCount(), 2u);
  EXPECT_THAT(events(2), ElementsAre(snapshot("progress")));
}

// Catches a second prepare that loads again (the new url, or the same one restarted), one that
// disturbs a session a view loaded, and a prepare of a view's session with no source that is
// not loaded or whose events do not reach that view before the reply.
TEST_F(SessionsChannelTest, PrepareLeavesASessionWithASourceAsItIs) {
  callSessions("prepare", prepareArgs(7, "sim://first"));
  RecordingPlayerState& prepared = lastPlayer();
  prepared.clearOps();
  EXPECT_TRUE(isEmptySuccess(callSessions("prepare", prepareArgs(7, "sim://second"))));
  EXPECT_THAT(prepared.commands(), IsEmpty());
  EXPECT_EQ(playerCount(), 1u);

  RecordingPlayerState& p = freshView(8);
  call(8, "load", Value(ValueMap{{Value("url"), Value("sim://played")}}));
  p.clearOps();
  clearEvents();
  EXPECT_TRUE(isEmptySuccess(callSessions("prepare", prepareArgs(8))));
  EXPECT_THAT(p.commands(), IsEmpty());
  EXPECT_THAT(allEvents(), IsEmpty());

  // A view's session that never loaded is prepared, and its view hears of it first.
  RecordingPlayerState& fresh = freshView(9);
  ui().clear();
  callSessions("prepare", prepareArgs(9));
  EXPECT_EQ(opNames(fresh.commands()).back(), "startVodPlay");
  ASSERT_EQ(ui().records().size(), 2u);
  const auto* buffering = std::get_if<UiInvocation>(&ui().records()[0]);
  ASSERT_NE(buffering, nullptr);
  EXPECT_EQ(buffering->channel, channelOf(9));
  EXPECT_TRUE(std::holds_alternative<UiReply>(ui().records()[1]));

  // A start the player refused leaves no source: the next prepare tries again.
  RecordingPlayerState& refusing = freshView(10);
  refusing.setStartResult(-1);
  callSessions("prepare", prepareArgs(10));
  EXPECT_FALSE(storedSession(10)->hasSource());
  refusing.setStartResult(0);
  refusing.clearOps();
  callSessions("prepare", prepareArgs(10));
  EXPECT_EQ(opNames(refusing.commands()).back(), "startVodPlay");
  EXPECT_TRUE(storedSession(10)->hasSource());
}

// Catches a dispose on the channel that does something else than a view's: the session left in
// the store, a player that can still call back, an error for a controller id with no session,
// a later view that finds the released session, or a player that the pool does not take back
// stopped, off its view, and for the next session.
TEST_F(SessionsChannelTest, DisposeReleasesTheSessionAsAViewsDisposeDoes) {
  callSessions("prepare", prepareArgs(7));
  std::shared_ptr<TencentPlayerSession> session = storedSession(7);
  RecordingPlayerState& p = lastPlayer();
  p.clearOps();
  EXPECT_TRUE(isEmptySuccess(callSessions("dispose", argsOf({{"controllerId", Value(7.5)}}))));
  EXPECT_EQ(store().size(), 0u);
  EXPECT_TRUE(session->released());
  EXPECT_EQ(p.commands(),
            (std::vector<PlayerOp>{
                {"setVodDelegate", {Value(false)}}, {"stopPlay"}, {"removeVideoWidget"}}));
  EXPECT_FALSE(p.firePlayEvent(vod_event::kPrepared));
  // Gone, the session gives its player back to the pool, stopped and off its view, for the next.
  p.clearOps();
  session.reset();
  EXPECT_TRUE(p.alive());
  EXPECT_EQ(p.commands(), (std::vector<PlayerOp>{{"stopPlay"}, {"removeVideoWidget"}}));

  EXPECT_TRUE(isEmptySuccess(callSessions("dispose", argsOf({{"controllerId", Value(7)}}))));
  createView(1, withController(7));
  EXPECT_EQ(playerCount(), 1u);
  EXPECT_TRUE(lastPlayer().firePlayEvent(vod_event::kPrepared));
  run();
  EXPECT_EQ(typesOf(events(1)), (std::vector<std::string>{"progress", "ready"}));

  // A bound session: its view stays, and hears nothing more.
  lastPlayer().clearOps();
  clearEvents();
  callSessions("dispose", argsOf({{"controllerId", Value(7)}}));
  EXPECT_EQ(opNames(lastPlayer().commands()),
            (std::vector<std::string>{"setVodDelegate", "stopPlay", "removeVideoWidget"}));
  call(1, "play");
  EXPECT_THAT(allEvents(), IsEmpty());
}

// Catches lifecycle events lost while unbound, kept out of order, sent before the bind's
// "progress", kept twice, or kept when they are "progress", "buffering" or "playing" (whose news
// the snapshot carries); and a kept event whose bytes are not what the session would have sent
// when it happened.
TEST_F(SessionsChannelTest, EventsMadeWhileUnboundFollowTheNextBindsProgress) {
  createView(1, withController(5));
  RecordingPlayerState& p = lastPlayer();
  p.setCurrentPlaybackTime(1.0f);
  p.setDuration(4.0f);
  // A "ready" while bound, for its bytes.
  ASSERT_TRUE(p.firePlayEvent(vod_event::kPrepared, ValueMap{{Value("EVT_MSG"), Value("ok")}}));
  run();
  const std::vector<UiInvocation> sent = ui().invocations(channelOf(1));
  ASSERT_EQ(sent.size(), 2u);
  const std::vector<uint8_t> readyBytes = sent[1].bytes;
  destroyView(1);
  clearEvents();

  ASSERT_TRUE(p.firePlayEvent(vod_event::kPrepared, ValueMap{{Value("EVT_MSG"), Value("ok")}}));
  p.setVideoSize(640, 360);
  for (int32_t code : {vod_event::kProgress, vod_event::kLoading, vod_event::kVideoSizeChanged,
                       vod_event::kFirstFrame, vod_event::kPlayBegin, vod_event::kLoadingEnd,
                       vod_event::kPlayEnd, vod_event::kNetDisconnect}) {
    ASSERT_TRUE(p.firePlayEvent(code));
  }
  ASSERT_TRUE(p.fireNetStatus(ValueMap{{Value("VIDEO_WIDTH"), Value(int32_t{320})},
                                       {Value("VIDEO_HEIGHT"), Value(int32_t{180})}}));
  // Readings move on after the events: the bind's snapshot has the new ones, the kept events
  // their own.
  p.setCurrentPlaybackTime(3.0f);
  run();
  EXPECT_THAT(allEvents(), IsEmpty());
  EXPECT_EQ(storedSession(5)->keptEvents(), 6u);

  createView(2, withController(5));
  const std::vector<ValueMap> got = events(2);
  EXPECT_EQ(typesOf(got), (std::vector<std::string>{"progress", "ready", "diagnostic", "firstFrame",
                                                    "ended", "error", "diagnostic"}));
  EXPECT_EQ(got[0], snapshot("progress", 3000, 4000));
  EXPECT_EQ(*got[1].find("positionMs"), Value(int64_t{1000}));
  EXPECT_EQ(*got[2].find("videoWidth"), Value(int64_t{640}));
  EXPECT_EQ(*got[6].find("videoWidth"), Value(int64_t{320}));
  EXPECT_EQ(*got[5].find("errorCode"), Value(int64_t{vod_event::kNetDisconnect}));
  EXPECT_EQ(ui().invocations(channelOf(2))[1].bytes, readyBytes);

  // Delivered once: the next bind has only its "progress".
  createView(3, withController(5));
  EXPECT_EQ(typesOf(events(3)), std::vector<std::string>{"progress"});
  EXPECT_EQ(storedSession(5)->keptEvents(), 0u);
}

// Catches a bound on the kept events that is missing or off by one, and one that drops the
// newest rather than the oldest.
TEST_F(SessionsChannelTest, AtMostTheLastSixteenAreKept) {
  createView(1, withController(5));
  RecordingPlayerState& p = lastPlayer();
  destroyView(1);
  constexpr int32_t kMade = static_cast<int32_t>(KeptEvents::kLimit) + 4;
  for (int32_t i = 0; i < kMade; ++i) {
    ASSERT_TRUE(p.firePlayEvent(vod_event::kPlayEnd, ValueMap{{Value("N"), Value(i)}}));
  }
  EXPECT_EQ(storedSession(5)->keptEvents(), KeptEvents::kLimit);
  createView(2, withController(5));
  const std::vector<ValueMap> got = events(2);
  ASSERT_EQ(got.size(), KeptEvents::kLimit + 1);
  for (size_t i = 1; i < got.size(); ++i) {
    EXPECT_EQ(*got[i].find("N"), Value(static_cast<int32_t>(kMade - KeptEvents::kLimit + i - 1)));
  }
}

// Catches events that reach a view the session is not bound to: an older view on the same
// controller id, while a newer one holds the session and after that one is gone.
TEST_F(SessionsChannelTest, EventsNeverReachAViewThatIsNotBound) {
  createView(1, withController(5));
  RecordingPlayerState& p = lastPlayer();
  createView(2, withController(5));
  clearEvents();
  ASSERT_TRUE(p.firePlayEvent(vod_event::kPrepared));
  run();
  EXPECT_THAT(events(1), IsEmpty());
  EXPECT_EQ(typesOf(events(2)), std::vector<std::string>{"ready"});

  destroyView(2);
  clearEvents();
  ASSERT_TRUE(p.firePlayEvent(vod_event::kPlayEnd));
  call(1, "load");  // "url required", from the older view's own command: no news, not kept
  EXPECT_THAT(allEvents(), IsEmpty());

  createView(3, withController(5));
  EXPECT_EQ(typesOf(allEvents()), (std::vector<std::string>{"progress", "ended"}));
  EXPECT_EQ(typesOf(events(3)), (std::vector<std::string>{"progress", "ended"}));
}

// Catches kept news of a source that a later load replaced reaching the next view as news of
// the new one, and a released session that keeps anything.
TEST_F(SessionsChannelTest, ALoadOrADisposeForgetsWhatWasKept) {
  createView(1, withController(5));
  RecordingPlayerState& p = lastPlayer();
  createView(2, withController(5));
  destroyView(2);
  ASSERT_TRUE(p.firePlayEvent(vod_event::kPlayEnd));
  call(1, "load", Value(ValueMap{{Value("url"), Value("sim://next")}}));
  EXPECT_EQ(storedSession(5)->keptEvents(), 0u);
  ASSERT_TRUE(p.firePlayEvent(vod_event::kPrepared));
  createView(3, withController(5));
  EXPECT_EQ(typesOf(events(3)), (std::vector<std::string>{"progress", "ready"}));

  destroyView(3);
  ASSERT_TRUE(p.firePlayEvent(vod_event::kPlayEnd));
  std::shared_ptr<TencentPlayerSession> session = storedSession(5);
  callSessions("dispose", argsOf({{"controllerId", Value(5)}}));
  EXPECT_EQ(session->keptEvents(), 0u);
}

// Catches kept news of a source that "stop" let go reaching the next view (a stopped source's
// news never arrive), and a command's own complaint ("url required" for a load from an older
// view) kept as if the source had failed.
TEST_F(SessionsChannelTest, OnlyTheNewsOfTheSourceNowAreKept) {
  createView(1, withController(5));
  RecordingPlayerState& p = lastPlayer();
  call(1, "load", argsOf({{"url", Value("sim://a")}}));
  createView(2, withController(5));
  destroyView(2);
  ASSERT_TRUE(p.firePlayEvent(vod_event::kPrepared));
  ASSERT_TRUE(p.firePlayEvent(vod_event::kPlayEnd));
  call(1, "stop");
  call(1, "load", argsOf({{"url", Value(" ")}}));
  EXPECT_EQ(storedSession(5)->keptEvents(), 0u);
  createView(3, withController(5));
  EXPECT_EQ(typesOf(events(3)), (std::vector<std::string>{"progress"}));
}

// Catches a prepare whose arguments are checked only when it has something to load: a bad url
// is refused whatever the session holds, and a good one leaves a session with a source alone.
TEST_F(SessionsChannelTest, APrepareIsCheckedWhateverTheSessionHolds) {
  ASSERT_FALSE(errorOf(callSessions("prepare", prepareArgs(5, "sim://a"))));
  const std::vector<PlayerOp> before = lastPlayer().commands();
  EXPECT_EQ(errorOf(callSessions("prepare", prepareArgs(5, " "))), expectedError(kBadUrl));
  EXPECT_FALSE(errorOf(callSessions("prepare", prepareArgs(5, "sim://b"))));
  EXPECT_EQ(lastPlayer().commands(), before);
}

// Catches a key in the channel's table that its command does not read: a value other than the
// default under that key alone must change what the command does to the store or the players.
TEST_F(SessionsChannelTest, EveryListedArgumentKeyChangesWhatItsCommandDoes) {
  const ValueMap base{{Value("controllerId"), Value(int32_t{1})}, {Value("url"), Value("sim://a")}};
  const struct {
    const char* method;
    const char* key;
    Value value;
  } kCases[] = {
      {"prepare", "controllerId", Value(int32_t{2})},
      {"prepare", "url", Value("sim://b")},
      {"prepare", "headers", Value(ValueMap{{Value("Referer"), Value("https://example.test")}})},
      {"prepare", "startPositionMs", Value(int32_t{500})},
      {"prepare", "prepareBufferMs", Value(int32_t{200})},
      {"prepare", "bufferAheadMs", Value(int32_t{8000})},
      {"prepare", "cacheKey", Value("item-7")},
      {"dispose", "controllerId", Value(int32_t{2})},
      {"configure", "playerPoolSize", Value(int32_t{0})},
  };
  MethodKeys tried;
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.key);
    tried.emplace(c.method, c.key);
    ValueMap given = base;
    given.set(c.key, c.value);
    if (std::string_view(c.method) == "prepare") {
      // What the player was asked, or which session was made.
      callSessions("prepare", Value(base));
      const std::vector<PlayerOp> withDefault = lastPlayer().commands();
      callSessions("dispose", argsOf({{"controllerId", Value(int32_t{1})}}));
      callSessions("prepare", Value(given));
      const std::vector<PlayerOp> withKey = lastPlayer().commands();
      EXPECT_TRUE(withKey != withDefault || storedSession(2) != nullptr);
      callSessions("dispose", argsOf({{"controllerId", Value(int32_t{1})}}));
      callSessions("dispose", argsOf({{"controllerId", Value(int32_t{2})}}));
    } else if (std::string_view(c.method) == "configure") {
      // With no idle player kept, the next session's player is a new one.
      const size_t before = playerCount();
      callSessions("configure", Value(given));
      callSessions("prepare", prepareArgs(1));
      callSessions("dispose", argsOf({{"controllerId", Value(int32_t{1})}}));
      callSessions("prepare", prepareArgs(1));
      EXPECT_EQ(playerCount(), before + 2);
      callSessions("dispose", argsOf({{"controllerId", Value(int32_t{1})}}));
    } else {
      callSessions("prepare", prepareArgs(1));
      callSessions("prepare", prepareArgs(2));
      callSessions("dispose", Value(given));
      EXPECT_NE(storedSession(1), nullptr);
      EXPECT_EQ(storedSession(2), nullptr);
      callSessions("dispose", argsOf({{"controllerId", Value(int32_t{1})}}));
    }
  }
  // The preloads' keys, and configure's for them, are tried where the preloads are.
  MethodKeys listed = methodKeysOf(sessionsCommandTable());
  std::erase_if(listed, [](const auto& pair) { return isPreloadKey(pair.first, pair.second); });
  EXPECT_EQ(tried, listed) << "every listed key needs a case here";
}

}  // namespace
}  // namespace vyn::testing
