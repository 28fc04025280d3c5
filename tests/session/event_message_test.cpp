// The event message as the session writes it straight into the encoder, held byte for byte to the
// reference: the map that the snapshot with the extras set over it makes, encoded
// (support/reference_event.h); and the translators' extras, held to the maps they stand for.
#include "session/event_message.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/binary_messenger.h"
#include "platform/method_channel.h"
#include "platform/native_view.h"
#include "platform/standard_method_codec.h"
#include "platform/value.h"
#include "players/doubles/recording_player.h"
#include "session/event_extras.h"
#include "session/event_translation.h"
#include "session/session.h"
#include "support/reference_event.h"
#include "support/value_printing.h"

namespace vyn {
namespace {

Value i64(int64_t v) { return Value(v); }

const Snapshot kSnapshot{2000, 10000, 4000, 1.5f};

// The bytes the session's writer gives for `extras`.
Bytes written(const EventExtras& extras, std::string_view type = "progress") {
  return StandardMethodCodec::sharedInstance().encodeMethodCall(
      "event", EventMessage(type, kSnapshot, extras));
}

// The bytes of the reference for the same extras.
Bytes expected(const EventExtras& extras, std::string_view type = "progress") {
  return reference::messageBytes(type, kSnapshot, reference::extrasMap(extras));
}

struct OwnEntry {
  OwnKey key;
  Value value;
};

EventExtras extrasOf(const ValueMap& param, const std::vector<OwnEntry>& own) {
  EventExtras extras = EventExtras::normalised(&param);
  for (const OwnEntry& entry : own) extras.set(entry.key, entry.value);
  return extras;
}

// Catches written bytes that differ from the reference's in any way the map order shows: an extra
// of a snapshot key appended instead of replacing in place, the vendor's entries out of their
// order, an own entry added beside a vendor entry of the same key, a derived time losing to the
// vendor's own entry, a dropped kind slipping in, or a wrong entry count.
TEST(EventMessageTest, WrittenBytesAreTheReferences) {
  const struct {
    const char* name;
    ValueMap param;
    std::vector<OwnEntry> own;
  } kCases[] = {
      {"nothing", {}, {}},
      {"progress dictionary",
       ValueMap{{Value("EVT_PLAY_PROGRESS"), Value(12.5)},
                {Value("EVT_PLAY_DURATION_MS"), Value(int32_t{60000})},
                {Value("EVT_PLAYABLE_DURATION"), Value(17.5)},
                {Value("EXTRA"), Value("text")}},
       {}},
      {"vendor entries under snapshot keys are dropped",
       ValueMap{{Value("buffering"), Value(true)},
                {Value("type"), Value("vendor")},
                {Value("playbackSpeed"), Value(int32_t{2})},
                {Value("positionMs"), Value("early")},
                {Value("EVT_PLAY_PROGRESS_MS"), i64(-5)},
                {Value("durationMs"), i64(3)},
                {Value("EVT_PLAY_DURATION"), Value(9.0)}},
       {}},
      {"dropped kinds and keys",
       ValueMap{{Value(int32_t{1}), Value("numeric key")},
                {Value("LIST"), Value(ValueList{Value()})},
                {Value("NULL"), Value()},
                {Value("positionMs"), Value()},
                {Value("KEPT"), Value(false)}},
       {}},
      {"own entries over vendor entries and the snapshot",
       ValueMap{{Value("message"), Value("vendor's")},
                {Value("A"), i64(1)},
                {Value("buffering"), Value(false)}},
       {{OwnKey::kMessage, Value("own")},
        {OwnKey::kBuffering, Value(true)},
        {OwnKey::kErrorCode, i64(-2301)}}},
      {"own entries the base lacks, between ones it has",
       ValueMap{{Value("message"), Value("vendor's")},
                {Value("B"), i64(2)},
                {Value("videoHeight"), Value(int32_t{5})}},
       {{OwnKey::kVideoWidth, i64(1)},
        {OwnKey::kMessage, Value("own")},
        {OwnKey::kHasVideo, Value(true)},
        {OwnKey::kVideoHeight, i64(9)},
        {OwnKey::kErrorCode, i64(-2301)}}},
      {"an own entry set twice keeps the last value",
       {},
       {{OwnKey::kVideoWidth, i64(1)},
        {OwnKey::kHasVideo, Value(true)},
        {OwnKey::kVideoWidth, i64(2)}}},
      {"a float after text of odd length is padded from the message start",
       ValueMap{{Value("ODD"), Value("abc")}, {Value("F"), Value(0.5)}},
       {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const EventExtras extras = extrasOf(c.param, c.own);
    EXPECT_EQ(written(extras), expected(extras)) << describe(reference::extrasMap(extras));
  }
}

// A vendor dictionary of `entries` entries "K0", "K1", ..., with `placed` keys put in the places
// given instead.
ValueMap dictionary(int entries, const std::vector<std::pair<int, ValueMap::Entry>>& placed = {}) {
  ValueMap param;
  for (int i = 0; i < entries; ++i) {
    Value key("K" + std::to_string(i));
    Value value(int32_t{i});
    for (const auto& [at, entry] : placed) {
      if (at == i) {
        key = entry.first;
        value = entry.second;
      }
    }
    param.set(std::move(key), std::move(value));
  }
  return param;
}

// Catches the rare branches of the writer: a count that needs three bytes (with and without the
// own entries that follow the base), a snapshot key far into a large dictionary (written twice,
// or not over the snapshot), a derived time against the vendor's entry of its key deep in the
// dictionary, and dictionaries whose dropped entries bring the count back under 254.
TEST(EventMessageTest, LargeDictionariesMatchTheReference) {
  const ValueMap::Entry buffering{Value("buffering"), Value(true)};
  const ValueMap::Entry position{Value("positionMs"), i64(77)};
  const ValueMap::Entry progressMs{Value("EVT_PLAY_PROGRESS_MS"), i64(1234)};
  const ValueMap::Entry message{Value("message"), Value("vendor's")};
  const ValueMap::Entry dropped{Value("D"), Value()};
  const struct {
    const char* name;
    ValueMap param;
    std::vector<OwnEntry> own;
  } kCases[] = {
      {"300 entries", dictionary(300), {}},
      {"247 entries and 6 snapshot keys: 253", dictionary(247), {}},
      {"248 entries and 6 snapshot keys: 254", dictionary(248), {}},
      {"247 entries, an own entry beside them: 254",
       dictionary(247),
       {{OwnKey::kMessage, Value("own")}}},
      {"247 entries, two own entries beside them: 255",
       dictionary(247),
       {{OwnKey::kMessage, Value("own")}, {OwnKey::kErrorCode, i64(-6001)}}},
      {"248 entries, one under an own key",
       dictionary(248, {{100, message}}),
       {{OwnKey::kMessage, Value("own")}}},
      {"snapshot keys past the 64th entry",
       dictionary(100, {{70, buffering}, {80, position}, {99, progressMs}}),
       {}},
      {"snapshot keys past the 64th entry, with own entries",
       dictionary(300, {{65, buffering}, {64, position}, {200, message}}),
       {{OwnKey::kBuffering, Value(false)}, {OwnKey::kMessage, Value("own")}}},
      {"256 entries, three dropped: 253 with the snapshot",
       dictionary(256, {{3, dropped},
                        {130, {Value("E"), Value(ValueList{})}},
                        {255, {Value(int32_t{5}), Value("numeric key")}}}),
       {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const EventExtras extras = extrasOf(c.param, c.own);
    EXPECT_EQ(written(extras), expected(extras));
  }
  // Every size from none to 300 entries, with a snapshot key near the end.
  for (int entries = 0; entries <= 300; ++entries) {
    SCOPED_TRACE(entries);
    const ValueMap param = dictionary(entries, {{entries - 1, position}});
    const EventExtras extras = extrasOf(param, {{OwnKey::kHasVideo, Value(true)}});
    ASSERT_EQ(written(extras), expected(extras));
  }
}

// Catches a caller's map laid over the snapshot other than as the map would be built, with keys
// of any kind and values of every kind the codec carries.
TEST(EventMessageTest, ACallersMapIsLaidOverTheSnapshotWhole) {
  const ValueMap extras{{Value("other"), Value(ValueList{Value(), Value(1.5)})},
                        {Value("type"), Value("renamed")},
                        {Value(int64_t{7}), Value("numeric key")},
                        {Value("bytes"), Value(Value::Bytes{1, 2, 3})},
                        {Value("nested"), Value(ValueMap{{Value("x"), Value()}})},
                        {Value("floats"), Value(Value::Float32List{0.5f})},
                        {Value("positionMs"), Value()}};
  EXPECT_EQ(written(EventExtras::of(extras)),
            reference::messageBytes("progress", kSnapshot, extras));
}

// Keeps every message sent, as bytes.
class KeepingMessenger final : public BinaryMessenger {
 public:
  void send(const std::string&, std::vector<uint8_t> message, BinaryReply) override {
    sent.push_back(std::move(message));
  }
  void setMessageHandler(const std::string&, BinaryMessageHandler) override {}

  std::vector<std::vector<uint8_t>> sent;
};

// Catches a session that sends its message with other readings than the player's, in another
// unit, or with another speed than its own.
TEST(EventMessageTest, TheSessionSendsItsSnapshot) {
  auto player = std::make_unique<RecordingPlayer>();
  const std::shared_ptr<RecordingPlayerState> state = player->state();
  state->setCurrentPlaybackTime(2.0f);
  state->setDuration(10.0f);
  state->setPlayableDuration(4.0f);
  TencentPlayerSession session(std::move(player));
  const auto messenger = std::make_shared<KeepingMessenger>();
  const auto channel = std::make_shared<MethodChannel>("vyn_tencent_player/view_1", messenger);
  const auto root = std::make_shared<NativeView>(Rect{0, 0, 4, 4});
  session.bind(root, channel);
  session.setSpeed(1.5f);
  messenger->sent.clear();

  const ValueMap param{{Value("EVT_PLAY_PROGRESS"), Value(2.5)}, {Value("X"), Value("y")}};
  ASSERT_TRUE(state->firePlayEvent(2005, param));
  ASSERT_EQ(messenger->sent.size(), 1u);
  EXPECT_EQ(messenger->sent[0], expected(EventExtras::normalised(&param)));
}

// Catches an extras description whose map differs from what the normalisation and the
// translators' own entries make: the translators are pure and their extras are held here as maps.
TEST(EventTranslationTest, TranslatorsDescribeTheNormalisedParametersWithTheirOwnEntries) {
  const ValueMap param{{Value("EVT_PLAY_PROGRESS"), Value(1.5)},
                       {Value("EVT_PARAM1"), Value(int32_t{640})},
                       {Value("EVT_PARAM2"), Value(int32_t{360})},
                       {Value("EVT_MSG"), Value("gone")}};
  struct NoReadings final : PlayerSizeReadings {
    int32_t width() const override { return 0; }
    int32_t height() const override { return 0; }
  } noReadings;
  const TranslationState fresh;
  ValueMap withBuffering = reference::map(&param);
  withBuffering.set("buffering", Value(true));
  ValueMap withSize = reference::map(&param);
  withSize.set("diagnostic", Value("videoSize"));
  withSize.set("videoWidth", i64(640));
  withSize.set("videoHeight", i64(360));
  withSize.set("hasVideo", Value(true));
  withSize.set("hasSelectedVideo", Value(true));
  ValueMap withError = reference::map(&param);
  withError.set("message", Value("gone"));
  withError.set("errorCode", i64(-2301));
  const struct {
    const char* name;
    int32_t code;
    const char* type;
    ValueMap extras;
  } kCases[] = {
      {"progress", 2005, "progress", reference::map(&param)},
      {"loading", 2007, "buffering", withBuffering},
      {"video size", 2009, "diagnostic", withSize},
      {"error", -2301, "error", withError},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Translation t = translatePlayEvent(c.code, &param, fresh, noReadings);
    ASSERT_TRUE(t.event.has_value());
    EXPECT_EQ(t.event->type, c.type);
    const ValueMap extras = reference::extrasMap(t.event->extras);
    EXPECT_EQ(extras, c.extras) << describe(extras);
    // And the bytes of the event, written, are the reference's.
    EXPECT_EQ(written(t.event->extras, t.event->type), expected(t.event->extras, t.event->type));
  }
}

}  // namespace
}  // namespace vyn
