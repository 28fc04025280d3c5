// The event message as the session writes it straight into the encoder, held byte for byte to the
// encoding of the map that the snapshot with the extras set over it makes; and the translators'
// extras, held to the maps they stand for.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/binary_messenger.h"
#include "platform/method_channel.h"
#include "platform/native_view.h"
#include "platform/standard_codec.h"
#include "platform/tx_vod_player.h"
#include "platform/value.h"
#include "players/doubles/recording_player.h"
#include "session/event_extras.h"
#include "session/event_translation.h"
#include "session/session.h"
#include "support/value_printing.h"

namespace vyn {
namespace {

// Keeps every message sent, as bytes.
class KeepingMessenger final : public BinaryMessenger {
 public:
  void send(const std::string&, std::vector<uint8_t> message, BinaryReply) override {
    sent.push_back(std::move(message));
  }
  void setMessageHandler(const std::string&, BinaryMessageHandler) override {}

  std::vector<std::vector<uint8_t>> sent;
};

Value i64(int64_t v) { return Value(v); }

// The map of the event `type` over `extras`: the snapshot, then each entry of the extras set over
// it, as a map would be built.
ValueMap builtMessage(const std::string& type, const ValueMap& extras) {
  ValueMap message{{Value("type"), Value(type)},       {Value("positionMs"), i64(2000)},
                   {Value("durationMs"), i64(10000)},  {Value("bufferedPositionMs"), i64(4000)},
                   {Value("buffering"), Value(false)}, {Value("playbackSpeed"), Value(1.0)}};
  for (const auto& [key, value] : extras) message.set(key, value);
  return message;
}

Bytes encoded(const ValueMap& message) {
  return StandardMethodCodec::sharedInstance().encodeMethodCall({"event", Value(message)});
}

class EventMessageTest : public ::testing::Test {
 protected:
  EventMessageTest() {
    auto player = std::make_unique<RecordingPlayer>();
    player->state()->setCurrentPlaybackTime(2.0f);
    player->state()->setDuration(10.0f);
    player->state()->setPlayableDuration(4.0f);
    session_ = std::make_shared<TencentPlayerSession>(std::move(player));
    session_->bind(root_, channel_);
    messenger_->sent.clear();
  }

  // The bytes of the one message `send` makes the session send.
  template <typename Send>
  Bytes sentBy(Send send) {
    messenger_->sent.clear();
    send(*session_);
    EXPECT_EQ(messenger_->sent.size(), 1u);
    return messenger_->sent.empty() ? Bytes{} : messenger_->sent.front();
  }

  const std::shared_ptr<KeepingMessenger> messenger_ = std::make_shared<KeepingMessenger>();
  const std::shared_ptr<MethodChannel> channel_ =
      std::make_shared<MethodChannel>("vyn_tencent_player/view_1", messenger_);
  const std::shared_ptr<NativeView> root_ = std::make_shared<NativeView>(Rect{0, 0, 4, 4});
  std::shared_ptr<TencentPlayerSession> session_;
};

// Catches written bytes that differ from the built map's in any way the map order shows: an extra
// of a snapshot key appended instead of replacing in place, the vendor's entries out of their
// order, an own entry added beside a vendor entry of the same key, a derived time losing to the
// vendor's own entry, a dropped kind slipping in, or a wrong entry count.
TEST_F(EventMessageTest, WrittenBytesAreThoseOfTheBuiltMap) {
  const struct {
    const char* name;
    ValueMap param;
    std::vector<std::pair<const char*, Value>> own;
  } kCases[] = {
      {"nothing", {}, {}},
      {"progress dictionary",
       ValueMap{{Value("EVT_PLAY_PROGRESS"), Value(12.5)},
                {Value("EVT_PLAY_DURATION_MS"), Value(int32_t{60000})},
                {Value("EVT_PLAYABLE_DURATION"), Value(17.5)},
                {Value("EXTRA"), Value("text")}},
       {}},
      {"vendor snapshot keys replace in place",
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
                {Value("KEPT"), Value(false)}},
       {}},
      {"own entries over vendor entries and the snapshot",
       ValueMap{{Value("message"), Value("vendor's")},
                {Value("A"), i64(1)},
                {Value("buffering"), Value(false)}},
       {{"message", Value("own")},
        {"buffering", Value(true)},
        {"errorCode", i64(-2301)},
        {"positionMs", Value("own time")}}},
      {"own entries the base lacks, between ones it has and snapshot keys",
       ValueMap{{Value("message"), Value("vendor's")}, {Value("B"), i64(2)}},
       {{"videoWidth", i64(1)},
        {"message", Value("own")},
        {"type", Value("own type")},
        {"hasVideo", Value(true)},
        {"errorCode", i64(-2301)}}},
      {"an own entry set twice keeps its first place",
       {},
       {{"videoWidth", i64(1)}, {"hasVideo", Value(true)}, {"videoWidth", i64(2)}}},
      {"a float after text of odd length is padded from the message start",
       ValueMap{{Value("ODD"), Value("abc")}, {Value("F"), Value(0.5)}},
       {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EventExtras extras = EventExtras::normalised(&c.param);
    for (const auto& [key, value] : c.own) extras.set(key, value);
    const Bytes written = sentBy([&](TencentPlayerSession& s) { s.event("progress", extras); });
    EXPECT_EQ(written, encoded(builtMessage("progress", extras.toMap())))
        << describe(extras.toMap());
  }
}

// Catches a wrong entry count in a message with many entries: one whose count needs three bytes,
// and one that could need them but, once the dropped entries are left out, does not.
TEST_F(EventMessageTest, LargeDictionariesCountTheirEntries) {
  const struct {
    const char* name;
    int entries;
    bool everyOtherDropped;
  } kCases[] = {
      {"300 entries", 300, false},
      {"250 entries, half of them dropped", 250, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ValueMap param;
    for (int i = 0; i < c.entries; ++i) {
      const bool dropped = c.everyOtherDropped && i % 2 == 1;
      param.set("K" + std::to_string(i), dropped ? Value() : Value(int32_t{i}));
    }
    const EventExtras extras = EventExtras::normalised(&param);
    const Bytes written = sentBy([&](TencentPlayerSession& s) { s.event("progress", extras); });
    EXPECT_EQ(written, encoded(builtMessage("progress", extras.toMap())));
  }
}

// Catches a caller's map laid over the snapshot other than as the map would be built, with keys
// of any kind and values of every kind the codec carries.
TEST_F(EventMessageTest, ACallersMapIsLaidOverTheSnapshotWhole) {
  const ValueMap extras{{Value("other"), Value(ValueList{Value(), Value(1.5)})},
                        {Value("type"), Value("renamed")},
                        {Value(int64_t{7}), Value("numeric key")},
                        {Value("bytes"), Value(Value::Bytes{1, 2, 3})},
                        {Value("nested"), Value(ValueMap{{Value("x"), Value()}})},
                        {Value("floats"), Value(Value::Float32List{0.5f})},
                        {Value("positionMs"), Value()}};
  const Bytes written = sentBy([&](TencentPlayerSession& s) { s.event("progress", extras); });
  EXPECT_EQ(written, encoded(builtMessage("progress", extras)));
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
  ValueMap withBuffering = map(&param);
  withBuffering.set("buffering", Value(true));
  ValueMap withSize = map(&param);
  withSize.set("diagnostic", Value("videoSize"));
  withSize.set("videoWidth", i64(640));
  withSize.set("videoHeight", i64(360));
  withSize.set("hasVideo", Value(true));
  withSize.set("hasSelectedVideo", Value(true));
  ValueMap withError = map(&param);
  withError.set("message", Value("gone"));
  withError.set("errorCode", i64(-2301));
  const struct {
    const char* name;
    int32_t code;
    const char* type;
    ValueMap extras;
  } kCases[] = {
      {"progress", 2005, "progress", map(&param)},
      {"loading", 2007, "buffering", withBuffering},
      {"video size", 2009, "diagnostic", withSize},
      {"error", -2301, "error", withError},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Translation t = translatePlayEvent(c.code, &param, fresh, noReadings);
    ASSERT_TRUE(t.event.has_value());
    EXPECT_EQ(t.event->type, c.type);
    EXPECT_EQ(t.event->extras.toMap(), c.extras) << describe(t.event->extras.toMap());
  }
}

// Catches copies and moves of extras that lose, repeat or leak their own entries (ASan and LSan
// see a slot destroyed twice or never), whatever each side held before.
TEST(EventExtrasTest, CopiesAndMovesCarryTheOwnEntries) {
  const std::string longText(100, 'x');  // held on the heap
  auto withOwn = [&](size_t n) {
    EventExtras extras;
    const char* keys[] = {"a", "b", "c", "d", "e"};
    for (size_t i = 0; i < n; ++i) extras.set(keys[i], Value(longText + keys[i]));
    return extras;
  };
  for (size_t from = 0; from <= EventExtras::kMaxOwn; ++from) {
    for (size_t over = 0; over <= EventExtras::kMaxOwn; ++over) {
      SCOPED_TRACE(std::to_string(from) + " over " + std::to_string(over));
      const EventExtras source = withOwn(from);
      const ValueMap expected = source.toMap();
      ASSERT_EQ(expected.size(), from);

      EventExtras copied = withOwn(over);
      copied = source;
      EXPECT_EQ(copied.toMap(), expected);

      EventExtras moved = withOwn(over);
      EventExtras moving = source;
      moved = std::move(moving);
      EXPECT_EQ(moved.toMap(), expected);

      EventExtras& same = copied;
      copied = same;
      EXPECT_EQ(copied.toMap(), expected);
      EXPECT_EQ(EventExtras(source).toMap(), expected);
      EXPECT_EQ(EventExtras(withOwn(from)).toMap(), expected);
    }
  }
}

}  // namespace
}  // namespace vyn
