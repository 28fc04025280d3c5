// Play events from the vendor player, fired on the recording player, as the UI receives them: the
// event maps below are decoded from the bytes that crossed the headless host.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "session/vendor_callback_fixture.h"

namespace vyn::testing {
namespace {

Value i32(int32_t v) { return Value(v); }
Value i64(int64_t v) { return Value(v); }

// `base` with every entry of `over` set on it.
ValueMap overlaid(ValueMap base, const ValueMap& over) {
  for (const auto& [key, value] : over) base.set(key, value);
  return base;
}

ValueMap videoSizeKeys(int64_t width, int64_t height) {
  return ValueMap{{Value("diagnostic"), Value("videoSize")},
                  {Value("videoWidth"), i64(width)},
                  {Value("videoHeight"), i64(height)},
                  {Value("hasVideo"), Value(true)},
                  {Value("hasSelectedVideo"), Value(true)}};
}

// The player's size readings (`width`, `height`), in the order the session made them.
std::vector<std::string> sizeReadings(const RecordingPlayerState& state) {
  std::vector<std::string> names;
  for (const PlayerOp& op : state.ops()) {
    if (op.name == "width" || op.name == "height") names.push_back(op.name);
  }
  return names;
}

constexpr int32_t kErrorCodes[] = {-2301, -2303, -2305, -2306, -6001, -6002, -6003,
                                   -6004, -6005, -6006, -6007, -6009, -6011};

constexpr int32_t kLowestCode = std::numeric_limits<int32_t>::min();
constexpr int32_t kHighestCode = std::numeric_limits<int32_t>::max();

// Codes next to the table's rows and between its error codes, which must all be dropped.
constexpr int32_t kIgnoredCodes[] = {2001,  2002,  2008,  2010,  2011,        2012,        2015,
                                     2100,  -2300, -2302, -2304, -2307,       -6000,       -6008,
                                     -6010, -6012, -1,    0,     kLowestCode, kHighestCode};

class PlayEventTest : public VendorCallbackFixture {};

struct RowCase {
  int32_t code;
  const char* type;
  ValueMap rowKeys;  // set over the vendor's entries
};

// The table's rows, with the keys each sets over the vendor's entries; the error rows follow.
std::vector<RowCase> tableRows(const std::string& errorMessage) {
  std::vector<RowCase> rows = {
      {2003, "firstFrame", ValueMap{{Value("buffering"), Value(false)}}},
      {2004, "playing", {}},
      {2005, "progress", {}},
      {2006, "ended", {}},
      {2007, "buffering", ValueMap{{Value("buffering"), Value(true)}}},
      {2013, "ready", {}},
      {2014, "progress", ValueMap{{Value("buffering"), Value(false)}}},
  };
  for (int32_t code : kErrorCodes) {
    const std::string message =
        errorMessage.empty() ? "腾讯内核播放失败(" + std::to_string(code) + ")" : errorMessage;
    rows.push_back({code, "error",
                    ValueMap{{Value("message"), Value(message)}, {Value("errorCode"), i64(code)}}});
  }
  return rows;
}

// Catches a row reporting the wrong type, a missing or extra row key, vendor entries lost from
// the extras, the vendor's measurements not replacing the player's readings, an error code set
// taken as a range, and a dropped code that still sends something.
TEST_F(PlayEventTest, EachCodeGivesItsEventOverTheVendorEntries) {
  const ValueMap param{{Value("EVT_PLAY_PROGRESS"), Value(0.5)},
                       {Value("EVT_PLAY_DURATION_MS"), i32(9000)},
                       {Value("EVT_MSG"), Value("媒体格式不支持")},
                       {Value("EVT_PARAM1"), i32(640)},
                       {Value("EVT_PARAM2"), i32(360)}};
  const ValueMap vendorEntries =
      overlaid(param, ValueMap{{Value("positionMs"), i64(500)}, {Value("durationMs"), i64(9000)}});

  std::vector<RowCase> rows = tableRows("媒体格式不支持");
  rows.push_back({2009, "diagnostic", videoSizeKeys(640, 360)});
  for (int32_t code : kIgnoredCodes) rows.push_back({code, nullptr, {}});

  int64_t viewId = 5100;
  for (const RowCase& row : rows) {
    SCOPED_TRACE("code " + std::to_string(row.code));
    RecordingPlayerState& state = bindFresh(++viewId);
    std::vector<ValueMap> expected;
    if (row.type != nullptr)
      expected.push_back(eventWith(row.type, overlaid(vendorEntries, row.rowKeys)));
    expectEvents(playEvent(viewId, state, row.code, param), expected);
  }
}

// Catches a row that needs the dictionary to report at all, a snapshot disturbed by keys derived
// from nothing, and an error without a vendor text that sends no message or the wrong one.
TEST_F(PlayEventTest, WithoutADictionaryEachRowCarriesOnlyItsOwnKeys) {
  std::vector<RowCase> rows = tableRows("");
  rows.push_back({2009, "diagnostic", videoSizeKeys(320, 240)});
  for (int32_t code : kIgnoredCodes) rows.push_back({code, nullptr, {}});

  int64_t viewId = 5200;
  for (const RowCase& row : rows) {
    SCOPED_TRACE("code " + std::to_string(row.code));
    RecordingPlayerState& state = bindFresh(++viewId);
    state.setVideoSize(320, 240);
    std::vector<ValueMap> expected;
    if (row.type != nullptr) expected.push_back(eventWith(row.type, row.rowKeys));
    expectEvents(playEvent(viewId, state, row.code), expected);
  }
}

// Catches a tick whose measured position is lost (the UI would see the player's later reading),
// a vendor entry under the plugin's own key kept, or blocking the seconds source, and a
// dictionary entry of a dropped kind sent to the UI.
TEST_F(PlayEventTest, ProgressTicksCarryTheVendorsMeasurements) {
  const struct {
    const char* name;
    ValueMap param;
    ValueMap extras;  // the expected extras over the player's snapshot
  } kCases[] = {
      {"position in seconds", ValueMap{{Value("EVT_PLAY_PROGRESS"), Value(0.5)}},
       ValueMap{{Value("EVT_PLAY_PROGRESS"), Value(0.5)}, {Value("positionMs"), i64(500)}}},
      {"all three in seconds",
       ValueMap{{Value("EVT_PLAY_PROGRESS"), Value(1.5)},
                {Value("EVT_PLAY_DURATION"), i32(60)},
                {Value("EVT_PLAYABLE_DURATION"), Value(4.25)}},
       ValueMap{{Value("EVT_PLAY_PROGRESS"), Value(1.5)},
                {Value("EVT_PLAY_DURATION"), i32(60)},
                {Value("EVT_PLAYABLE_DURATION"), Value(4.25)},
                {Value("positionMs"), i64(1500)},
                {Value("durationMs"), i64(60000)},
                {Value("bufferedPositionMs"), i64(4250)}}},
      {"the vendor's own positionMs goes, and seconds stand",
       ValueMap{{Value("positionMs"), i32(7)}, {Value("EVT_PLAY_PROGRESS"), Value(0.75)}},
       ValueMap{{Value("EVT_PLAY_PROGRESS"), Value(0.75)}, {Value("positionMs"), i64(750)}}},
      {"milliseconds, not the vendor's own positionMs",
       ValueMap{{Value("positionMs"), i32(7)},
                {Value("EVT_PLAY_PROGRESS"), Value(0.75)},
                {Value("EVT_PLAY_PROGRESS_MS"), i32(5)}},
       ValueMap{{Value("EVT_PLAY_PROGRESS"), Value(0.75)},
                {Value("EVT_PLAY_PROGRESS_MS"), i32(5)},
                {Value("positionMs"), i64(5)}}},
      {"text milliseconds and the vendor's own positionMs leave the player's reading",
       ValueMap{{Value("positionMs"), i32(7)}, {Value("EVT_PLAY_PROGRESS_MS"), Value("5")}},
       ValueMap{{Value("EVT_PLAY_PROGRESS_MS"), Value("5")}}},
      {"no time entries leave the player's readings",
       ValueMap{{Value("EVT_TIME"), i64(1700000000000)}},
       ValueMap{{Value("EVT_TIME"), i64(1700000000000)}}},
      {"entries of other kinds are dropped",
       ValueMap{{Value("EVT_PLAY_PROGRESS"), Value(0.5)},
                {Value("EVT_BLOCK"), Value(ValueMap{{Value("a"), i32(1)}})},
                {Value("EVT_LIST"), Value(ValueList{i32(1)})},
                {Value("EVT_NULL"), Value()},
                {i32(2005), Value("number key")}},
       ValueMap{{Value("EVT_PLAY_PROGRESS"), Value(0.5)}, {Value("positionMs"), i64(500)}}},
  };
  int64_t viewId = 5300;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    RecordingPlayerState& state = bindFresh(++viewId);
    expectEvents(playEvent(viewId, state, 2005, c.param), {eventWith("progress", c.extras)});
  }
}

// Catches a vendor entry that replaces the event's type or a snapshot value: an error sent as a
// "warning" (which a UI that passes over unknown types drops), a negative or textual position, a
// time sent as a 32-bit integer, a vendor's buffering flag or speed. The type and the snapshot are
// the plugin's; a derived time still carries the vendor's measurement.
TEST_F(PlayEventTest, VendorEntriesNeverReplaceTheTypeOrTheSnapshot) {
  const struct {
    const char* name;
    int32_t code;
    ValueMap param;
    ValueMap expected;  // the whole event
  } kCases[] = {
      {"an error's type", -6001,
       ValueMap{{Value("type"), Value("warning")}, {Value("EVT_MSG"), Value("decode failed")}},
       eventWith("error", ValueMap{{Value("EVT_MSG"), Value("decode failed")},
                                   {Value("message"), Value("decode failed")},
                                   {Value("errorCode"), i64(-6001)}})},
      {"a negative position", 2005, ValueMap{{Value("positionMs"), i32(-5)}},
       eventWith("progress")},
      {"a textual position", 2005, ValueMap{{Value("positionMs"), Value("x")}},
       eventWith("progress")},
      {"times as int32, buffering and speed", 2005,
       ValueMap{{Value("durationMs"), i32(9)},
                {Value("bufferedPositionMs"), i32(8)},
                {Value("buffering"), Value(true)},
                {Value("playbackSpeed"), Value(2.0)}},
       eventWith("progress")},
      {"a derived time over the vendor's own", 2005,
       ValueMap{{Value("positionMs"), i32(-5)}, {Value("EVT_PLAY_PROGRESS_MS"), i32(1200)}},
       eventWith("progress", ValueMap{{Value("EVT_PLAY_PROGRESS_MS"), i32(1200)},
                                      {Value("positionMs"), i64(1200)}})},
  };
  int64_t viewId = 5400;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    RecordingPlayerState& state = bindFresh(++viewId);
    expectEvents(playEvent(viewId, state, c.code, c.param), {c.expected});
  }
}

// Catches a row whose own keys lose to a vendor entry of the same name, so that a stalled player
// would read as not buffering or an error would carry the vendor's stale code.
TEST_F(PlayEventTest, RowKeysReplaceVendorEntriesOfTheSameName) {
  const struct {
    const char* name;
    int32_t code;
    ValueMap param;
    const char* type;
    ValueMap extras;
  } kCases[] = {
      {"first frame", 2003, ValueMap{{Value("buffering"), Value(true)}}, "firstFrame",
       ValueMap{{Value("buffering"), Value(false)}}},
      {"loading finished", 2014, ValueMap{{Value("buffering"), Value(true)}}, "progress",
       ValueMap{{Value("buffering"), Value(false)}}},
      {"stalled", 2007, ValueMap{{Value("buffering"), Value(false)}}, "buffering",
       ValueMap{{Value("buffering"), Value(true)}}},
      {"video size", 2009,
       ValueMap{{Value("EVT_PARAM1"), i32(640)},
                {Value("EVT_PARAM2"), i32(360)},
                {Value("videoWidth"), i32(1)},
                {Value("hasVideo"), Value(false)},
                {Value("diagnostic"), Value("other")}},
       "diagnostic",
       overlaid(ValueMap{{Value("EVT_PARAM1"), i32(640)}, {Value("EVT_PARAM2"), i32(360)}},
                videoSizeKeys(640, 360))},
      {"error", -6001,
       ValueMap{{Value("EVT_MSG"), Value("new")},
                {Value("message"), Value("old")},
                {Value("errorCode"), i32(5)}},
       "error",
       ValueMap{{Value("EVT_MSG"), Value("new")},
                {Value("message"), Value("new")},
                {Value("errorCode"), i64(-6001)}}},
  };
  int64_t viewId = 5400;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    RecordingPlayerState& state = bindFresh(++viewId);
    expectEvents(playEvent(viewId, state, c.code, c.param), {eventWith(c.type, c.extras)});
  }
}

// Catches a first frame reported on every repeat of the vendor's event, and a flag that only
// one of "stop" and load clears, or that other events clear.
TEST_F(PlayEventTest, FirstFrameOncePerLoadOrStop) {
  constexpr int64_t kView = 5501;
  RecordingPlayerState& state = bindFresh(kView);
  const ValueMap firstFrame = eventWith("firstFrame", ValueMap{{Value("buffering"), Value(false)}});

  expectEvents(playEvent(kView, state, 2003), {firstFrame});
  expectEvents(playEvent(kView, state, 2003), {});
  playEvent(kView, state, 2004);
  playEvent(kView, state, 2006);
  expectEvents(playEvent(kView, state, 2003), {});

  EXPECT_EQ(command(kView, "stop"), std::vector<std::string>{"paused"});
  expectEvents(playEvent(kView, state, 2003), {firstFrame});
  expectEvents(playEvent(kView, state, 2003), {});

  EXPECT_EQ(command(kView, "load", loadArguments()), std::vector<std::string>{"buffering"});
  expectEvents(playEvent(kView, state, 2003), {firstFrame});
  expectEvents(playEvent(kView, state, 2003), {});
}

// Catches a size read from the wrong entry or with the wrong conversion, a fallback that asks the
// player for a dimension the event gave (or never asks), and a size memory changed by a size that
// was not reported.
TEST_F(PlayEventTest, VideoSizeFallsBackToThePlayerPerDimension) {
  const struct {
    const char* name;
    std::optional<ValueMap> param;
    int32_t playerWidth, playerHeight;
    std::optional<std::pair<int64_t, int64_t>> reported;
    std::vector<std::string> readings;
  } kCases[] = {
      {"from the event",
       ValueMap{{Value("EVT_PARAM1"), i32(640)}, {Value("EVT_PARAM2"), i32(360)}},
       320,
       240,
       std::pair<int64_t, int64_t>{640, 360},
       {}},
      {"wide entries",
       ValueMap{{Value("EVT_PARAM1"), i64(3840)}, {Value("EVT_PARAM2"), i64(2160)}},
       320,
       240,
       std::pair<int64_t, int64_t>{3840, 2160},
       {}},
      {"fractions cut off",
       ValueMap{{Value("EVT_PARAM1"), Value(640.9)}, {Value("EVT_PARAM2"), Value(360.5)}},
       320,
       240,
       std::pair<int64_t, int64_t>{640, 360},
       {}},
      {"booleans count as 1",
       ValueMap{{Value("EVT_PARAM1"), Value(true)}, {Value("EVT_PARAM2"), Value(true)}},
       320,
       240,
       std::pair<int64_t, int64_t>{1, 1},
       {}},
      {"no dictionary",
       std::nullopt,
       320,
       240,
       std::pair<int64_t, int64_t>{320, 240},
       {"width", "height"}},
      {"empty dictionary",
       ValueMap{},
       320,
       240,
       std::pair<int64_t, int64_t>{320, 240},
       {"width", "height"}},
      {"width as text",
       ValueMap{{Value("EVT_PARAM1"), Value("640")}, {Value("EVT_PARAM2"), i32(360)}},
       320,
       240,
       std::pair<int64_t, int64_t>{320, 360},
       {"width"}},
      {"negative width",
       ValueMap{{Value("EVT_PARAM1"), i32(-640)}, {Value("EVT_PARAM2"), i32(360)}},
       320,
       240,
       std::pair<int64_t, int64_t>{320, 360},
       {"width"}},
      {"width below one pixel",
       ValueMap{{Value("EVT_PARAM1"), Value(0.5)}, {Value("EVT_PARAM2"), i32(360)}},
       320,
       240,
       std::pair<int64_t, int64_t>{320, 360},
       {"width"}},
      {"height zero",
       ValueMap{{Value("EVT_PARAM1"), i32(640)}, {Value("EVT_PARAM2"), i32(0)}},
       320,
       240,
       std::pair<int64_t, int64_t>{640, 240},
       {"height"}},
      {"no dictionary, player without a size",
       std::nullopt,
       0,
       0,
       std::nullopt,
       {"width", "height"}},
      {"height missing, player without a size",
       ValueMap{{Value("EVT_PARAM1"), i32(640)}},
       0,
       0,
       std::nullopt,
       {"height"}},
      {"width missing, player has only a height",
       std::nullopt,
       0,
       240,
       std::nullopt,
       {"width", "height"}},
  };
  int64_t viewId = 5600;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    RecordingPlayerState& state = bindFresh(++viewId);
    state.setVideoSize(c.playerWidth, c.playerHeight);
    state.clearOps();
    std::vector<ValueMap> expected;
    if (c.reported) {
      expected.push_back(
          eventWith("diagnostic", overlaid(c.param.value_or(ValueMap{}),
                                           videoSizeKeys(c.reported->first, c.reported->second))));
    }
    expectEvents(playEvent(viewId, state, 2009, c.param), expected);
    EXPECT_EQ(sizeReadings(state), c.readings);
    if (c.reported) {
      EXPECT_TRUE(remembersVideoSize(viewId, state, c.reported->first, c.reported->second));
    } else {
      EXPECT_FALSE(remembersVideoSize(viewId, state, 640, 240));
    }
  }
}

// Catches a size reported on every repeat, one remembered before it was checked (so a later
// change back would be lost), and a memory that a load does not clear or that "stop" clears.
TEST_F(PlayEventTest, EachNewVideoSizeOnceUntilTheNextLoad) {
  constexpr int64_t kView = 5701;
  RecordingPlayerState& state = bindFresh(kView);
  const auto sizeEvent = [](int64_t width, int64_t height) {
    return eventWith("diagnostic", overlaid(ValueMap{{Value("EVT_PARAM1"), i64(width)},
                                                     {Value("EVT_PARAM2"), i64(height)}},
                                            videoSizeKeys(width, height)));
  };
  const auto sizeChange = [&](int64_t width, int64_t height) {
    return playEvent(
        kView, state, 2009,
        ValueMap{{Value("EVT_PARAM1"), i64(width)}, {Value("EVT_PARAM2"), i64(height)}});
  };

  expectEvents(sizeChange(640, 360), {sizeEvent(640, 360)});
  expectEvents(sizeChange(640, 360), {});
  expectEvents(sizeChange(640, 480), {sizeEvent(640, 480)});
  expectEvents(sizeChange(640, 360), {sizeEvent(640, 360)});

  command(kView, "stop");
  expectEvents(sizeChange(640, 360), {});

  command(kView, "load", loadArguments());
  expectEvents(sizeChange(640, 360), {sizeEvent(640, 360)});
}

// Catches a message taken from an empty or non-text entry, a vendor text trimmed, a composed
// message with the wrong wording or number, and an error that stops or changes the player.
TEST_F(PlayEventTest, ErrorMessageFromTheVendorElseComposed) {
  const struct {
    const char* name;
    int32_t code;
    std::optional<ValueMap> param;
    std::string message;
  } kCases[] = {
      {"vendor message", -2301, ValueMap{{Value("EVT_MSG"), Value("网络断开")}}, "网络断开"},
      {"message beats the second text", -2301,
       ValueMap{{Value("EVT_MSG"), Value("first")}, {Value("EVT_GET_MSG"), Value("second")}},
       "first"},
      {"empty message takes the second text", -6001,
       ValueMap{{Value("EVT_MSG"), Value("")}, {Value("EVT_GET_MSG"), Value("获取失败")}},
       "获取失败"},
      {"a message that is no text takes the second text", -6001,
       ValueMap{{Value("EVT_MSG"), i32(5)}, {Value("EVT_GET_MSG"), Value("second")}}, "second"},
      {"blanks are a message, untrimmed", -2303, ValueMap{{Value("EVT_MSG"), Value("  ")}}, "  "},
      {"neither text", -6001,
       ValueMap{{Value("EVT_MSG"), Value("")}, {Value("EVT_GET_MSG"), Value("")}},
       "腾讯内核播放失败(-6001)"},
      {"texts of other kinds", -6011,
       ValueMap{{Value("EVT_MSG"), Value(true)}, {Value("EVT_GET_MSG"), Value(ValueList{})}},
       "腾讯内核播放失败(-6011)"},
      {"no dictionary", -2306, std::nullopt, "腾讯内核播放失败(-2306)"},
  };
  int64_t viewId = 5800;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    RecordingPlayerState& state = bindFresh(++viewId);
    state.clearOps();
    // The vendor's own entries of kept kinds travel beside the message.
    ValueMap extras;
    for (const auto& [key, value] : c.param.value_or(ValueMap{})) {
      if (value.getIf<std::string>() != nullptr || isVendorNumber(value)) extras.set(key, value);
    }
    extras.set("message", Value(c.message));
    extras.set("errorCode", i64(c.code));
    expectEvents(playEvent(viewId, state, c.code, c.param), {eventWith("error", extras)});
    EXPECT_EQ(state.commands(), std::vector<PlayerOp>{});
  }
}

// Catches state that advances only when an event is sent: while no view is bound, a first frame
// and a size still count, so a view that takes the session over is not told them again.
TEST_F(PlayEventTest, UnboundSessionStillKeepsItsFirstFrameAndSize) {
  constexpr int64_t kFirstView = 5901;
  constexpr int64_t kSecondView = 5902;
  RecordingPlayerState& state = bindFresh(kFirstView);
  const ValueMap size{{Value("EVT_PARAM1"), i32(640)}, {Value("EVT_PARAM2"), i32(360)}};
  destroyView(kFirstView);
  clearEvents();

  EXPECT_TRUE(state.firePlayEvent(2003));
  EXPECT_TRUE(state.firePlayEvent(2009, size));
  run();
  expectEvents(allEvents(), {});

  createView(kSecondView, withController(kFirstView));
  expectEvents(playEvent(kSecondView, state, 2003), {});
  expectEvents(playEvent(kSecondView, state, 2009, size), {});
  expectEvents(playEvent(kSecondView, state, 2004), {eventWith("playing")});
}

}  // namespace
}  // namespace vyn::testing
