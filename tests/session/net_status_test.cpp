// Network status reports from the vendor player, fired on the recording player, as the UI
// receives them, and the video size they share with the play events.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "session/vendor_callback_fixture.h"

namespace vyn::testing {
namespace {

Value i32(int32_t v) { return Value(v); }
Value i64(int64_t v) { return Value(v); }

// The whole of a status report's event, over the player's snapshot.
ValueMap statusSizeEvent(int64_t width, int64_t height) {
  return eventWith("diagnostic", ValueMap{{Value("diagnostic"), Value("videoSize")},
                                          {Value("videoWidth"), i64(width)},
                                          {Value("videoHeight"), i64(height)},
                                          {Value("hasVideo"), Value(true)},
                                          {Value("hasSelectedVideo"), Value(true)}});
}

ValueMap statusOf(int64_t width, int64_t height) {
  return ValueMap{{Value("VIDEO_WIDTH"), i64(width)}, {Value("VIDEO_HEIGHT"), i64(height)}};
}

bool readsSize(const RecordingPlayerState& state) {
  for (const PlayerOp& op : state.ops()) {
    if (op.name == "width" || op.name == "height") return true;
  }
  return false;
}

class NetStatusTest : public VendorCallbackFixture {};

// Catches status entries leaking into the event (its times would replace the player's), a size
// read from the wrong key or with the wrong conversion, a report without a usable size completed
// from the player, and a size memory changed by a report that sent nothing.
TEST_F(NetStatusTest, ReportsAUsableSizeWithTheFiveFixedExtrasOnly) {
  const struct {
    const char* name;
    std::optional<ValueMap> param;
    std::optional<std::pair<int64_t, int64_t>> reported;
  } kCases[] = {
      {"size", statusOf(640, 360), std::pair<int64_t, int64_t>{640, 360}},
      {"int32 entries",
       ValueMap{{Value("VIDEO_WIDTH"), i32(1280)}, {Value("VIDEO_HEIGHT"), i32(720)}},
       std::pair<int64_t, int64_t>{1280, 720}},
      {"other entries stay out",
       ValueMap{{Value("VIDEO_WIDTH"), i32(640)},
                {Value("VIDEO_HEIGHT"), i32(360)},
                {Value("NET_SPEED"), i32(1200)},
                {Value("VIDEO_FPS"), Value(25.0)},
                {Value("EVT_PLAY_PROGRESS"), Value(0.5)},
                {Value("positionMs"), i32(7)},
                {Value("buffering"), Value(true)},
                {Value("SERVER_IP"), Value("10.0.0.1")}},
       std::pair<int64_t, int64_t>{640, 360}},
      {"fractions cut off",
       ValueMap{{Value("VIDEO_WIDTH"), Value(640.9)}, {Value("VIDEO_HEIGHT"), Value(360.2)}},
       std::pair<int64_t, int64_t>{640, 360}},
      {"booleans count as 1",
       ValueMap{{Value("VIDEO_WIDTH"), Value(true)}, {Value("VIDEO_HEIGHT"), Value(true)}},
       std::pair<int64_t, int64_t>{1, 1}},
      {"no dictionary", std::nullopt, std::nullopt},
      {"empty dictionary", ValueMap{}, std::nullopt},
      {"width missing", ValueMap{{Value("VIDEO_HEIGHT"), i32(360)}}, std::nullopt},
      {"height missing", ValueMap{{Value("VIDEO_WIDTH"), i32(640)}}, std::nullopt},
      {"width zero", statusOf(0, 360), std::nullopt},
      {"height negative", statusOf(640, -1), std::nullopt},
      {"width below one pixel",
       ValueMap{{Value("VIDEO_WIDTH"), Value(0.9)}, {Value("VIDEO_HEIGHT"), i32(360)}},
       std::nullopt},
      {"width as text",
       ValueMap{{Value("VIDEO_WIDTH"), Value("640")}, {Value("VIDEO_HEIGHT"), i32(360)}},
       std::nullopt},
      {"false width",
       ValueMap{{Value("VIDEO_WIDTH"), Value(false)}, {Value("VIDEO_HEIGHT"), i32(360)}},
       std::nullopt},
      {"play event keys",
       ValueMap{{Value("EVT_PARAM1"), i32(640)}, {Value("EVT_PARAM2"), i32(360)}}, std::nullopt},
  };
  int64_t viewId = 6100;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    RecordingPlayerState& state = bindFresh(++viewId);
    state.setVideoSize(320, 240);
    state.clearOps();
    std::vector<ValueMap> expected;
    if (c.reported) expected.push_back(statusSizeEvent(c.reported->first, c.reported->second));
    expectEvents(netStatus(viewId, state, c.param), expected);
    EXPECT_FALSE(readsSize(state));
    if (c.reported) {
      EXPECT_TRUE(remembersVideoSize(viewId, state, c.reported->first, c.reported->second));
    } else {
      EXPECT_FALSE(remembersVideoSize(viewId, state, 640, 360));
    }
  }
}

// Catches a size reported on every status report (they come steadily), and a memory of more
// than the last size, which would hide a change back.
TEST_F(NetStatusTest, EachNewSizeOnce) {
  constexpr int64_t kView = 6201;
  RecordingPlayerState& state = bindFresh(kView);
  expectEvents(netStatus(kView, state, statusOf(640, 360)), {statusSizeEvent(640, 360)});
  expectEvents(netStatus(kView, state, statusOf(640, 360)), {});
  expectEvents(netStatus(kView, state, statusOf(320, 240)), {statusSizeEvent(320, 240)});
  expectEvents(netStatus(kView, state, statusOf(320, 360)), {statusSizeEvent(320, 360)});
  expectEvents(netStatus(kView, state, statusOf(640, 360)), {statusSizeEvent(640, 360)});
  expectEvents(netStatus(kView, state, statusOf(0, 0)), {});
  expectEvents(netStatus(kView, state, statusOf(640, 360)), {});
}

// Catches two size memories where there must be one (the UI would hear of a size twice), and a
// memory that a load does not clear on either path.
TEST_F(NetStatusTest, ShareTheReportedSizeWithPlayEventsUntilALoad) {
  const struct {
    const char* name;
    bool firstByPlayEvent;
    bool secondByPlayEvent;
  } kCases[] = {
      {"play event, then status", true, false},
      {"status, then play event", false, true},
  };
  int64_t viewId = 6300;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    RecordingPlayerState& state = bindFresh(++viewId);
    const auto report = [&](bool byPlayEvent) {
      if (!byPlayEvent) return netStatus(viewId, state, statusOf(640, 360));
      return playEvent(viewId, state, 2009,
                       ValueMap{{Value("EVT_PARAM1"), i32(640)}, {Value("EVT_PARAM2"), i32(360)}});
    };
    const auto sizeEvent = [](bool byPlayEvent) {
      ValueMap event = statusSizeEvent(640, 360);
      if (byPlayEvent) {
        event.set("EVT_PARAM1", i32(640));
        event.set("EVT_PARAM2", i32(360));
      }
      return event;
    };

    expectEvents(report(c.firstByPlayEvent), {sizeEvent(c.firstByPlayEvent)});
    expectEvents(report(c.secondByPlayEvent), {});
    EXPECT_EQ(command(viewId, "load", loadArguments()), std::vector<std::string>{"buffering"});
    expectEvents(report(c.secondByPlayEvent), {sizeEvent(c.secondByPlayEvent)});
    expectEvents(report(c.firstByPlayEvent), {});
  }
}

}  // namespace
}  // namespace vyn::testing
