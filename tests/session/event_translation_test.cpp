// The translators as the pure functions they are: what one vendor callback comes to, and the
// state the session keeps for the next one, without a session, a view or a player.
#include "session/event_translation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/reference_event.h"
#include "support/value_printing.h"

namespace vyn {
namespace {

// Player readings that note each time they are asked for.
class SizeProbe final : public PlayerSizeReadings {
 public:
  explicit SizeProbe(int32_t width = 0, int32_t height = 0) : width_(width), height_(height) {}
  int32_t width() const override {
    asked.push_back("width");
    return width_;
  }
  int32_t height() const override {
    asked.push_back("height");
    return height_;
  }
  const PlayerSizeReadings& readings() const { return *this; }

  mutable std::vector<std::string> asked;

 private:
  int32_t width_;
  int32_t height_;
};

using reference::plain;
using reference::PlainEvent;

PlainEvent eventOf(std::string_view type, const ValueMap& extras) {
  return PlainEvent{std::string(type), extras};
}

ValueMap sizeExtras(int64_t width, int64_t height, ValueMap base = {}) {
  base.set("diagnostic", Value("videoSize"));
  base.set("videoWidth", Value(width));
  base.set("videoHeight", Value(height));
  base.set("hasVideo", Value(true));
  base.set("hasSelectedVideo", Value(true));
  return base;
}

// Catches a row wired to the wrong type or buffering flag, a first frame reported twice or with
// its flag left unset, a loop's passes not counted, and ignored codes or non-error codes that
// still give an event.
TEST(TranslatePlayEventTest, EachCodeGivesItsEventAndState) {
  const ValueMap param{{Value("EVT_PLAY_PROGRESS"), Value(0.5)}};
  const ValueMap normalised{{Value("EVT_PLAY_PROGRESS"), Value(0.5)},
                            {Value("positionMs"), Value(int64_t{500})}};
  auto withBuffering = [&](bool buffering) {
    ValueMap m = normalised;
    m.set("buffering", Value(buffering));
    return m;
  };
  // Named, as the expected events refer to them.
  const ValueMap notBuffering = withBuffering(false);
  const ValueMap buffering = withBuffering(true);
  const TranslationState fresh;
  const TranslationState shown{true, {}};
  const TranslationState onePass{true, {}, 1};
  const TranslationState twoPasses{true, {}, 2};
  auto looped = [&](int64_t count) {
    ValueMap m = normalised;
    m.set("loopCount", Value(count));
    return m;
  };
  const struct {
    const char* name;
    int32_t code;
    TranslationState before;
    std::optional<PlainEvent> event;
    TranslationState after;
  } kCases[] = {
      {"first frame", 2003, fresh, eventOf("firstFrame", notBuffering), shown},
      {"first frame again", 2003, shown, std::nullopt, shown},
      {"playing", 2004, fresh, eventOf("playing", normalised), fresh},
      {"progress", 2005, fresh, eventOf("progress", normalised), fresh},
      {"ended", 2006, shown, eventOf("ended", normalised), shown},
      {"loading", 2007, fresh, eventOf("buffering", buffering), fresh},
      {"prepared", 2013, fresh, eventOf("ready", normalised), fresh},
      {"loading end", 2014, fresh, eventOf("progress", notBuffering), fresh},
      {"a loop's first pass ends", 2099, shown, eventOf("looped", looped(1)), onePass},
      {"a loop's second pass ends", 2099, onePass, eventOf("looped", looped(2)), twoPasses},
      {"ignored inside the range", 2008, shown, std::nullopt, shown},
      {"ignored 2012", 2012, fresh, std::nullopt, fresh},
      {"below the range", 2002, fresh, std::nullopt, fresh},
      {"above the range", 2015, fresh, std::nullopt, fresh},
      {"a gap in the error set", -2302, fresh, std::nullopt, fresh},
      {"zero", 0, fresh, std::nullopt, fresh},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    SizeProbe probe;
    const Translation t = translatePlayEvent(c.code, &param, c.before, probe.readings());
    EXPECT_EQ(plain(t.event), c.event);
    EXPECT_EQ(t.state, c.after);
    EXPECT_TRUE(probe.asked.empty());
  }
}

// Catches a size asked of the player when the event has it (or in the wrong order), a size
// reported again while unchanged, and a size remembered when it was not reported.
TEST(TranslatePlayEventTest, VideoSizeFallsBackToThePlayerAndIsReportedOnce) {
  const struct {
    const char* name;
    std::optional<ValueMap> param;
    VideoSize player;
    VideoSize last;
    std::optional<VideoSize> reported;
    std::vector<std::string> asked;
  } kCases[] = {
      {"from the event",
       ValueMap{{Value("EVT_PARAM1"), Value(int32_t{640})}, {Value("EVT_PARAM2"), Value(360.9)}},
       {1, 1},
       {},
       VideoSize{640, 360},
       {}},
      {"from the player", std::nullopt, {320, 240}, {}, VideoSize{320, 240}, {"width", "height"}},
      {"height from the player",
       ValueMap{{Value("EVT_PARAM1"), Value(int32_t{640})}},
       {1, 480},
       {},
       VideoSize{640, 480},
       {"height"}},
      {"unchanged", std::nullopt, {320, 240}, {320, 240}, std::nullopt, {"width", "height"}},
      {"no size anywhere", std::nullopt, {0, 0}, {8, 8}, std::nullopt, {"width", "height"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    SizeProbe probe(static_cast<int32_t>(c.player.width), static_cast<int32_t>(c.player.height));
    const TranslationState before{true, c.last};
    const Translation t =
        translatePlayEvent(2009, c.param ? &*c.param : nullptr, before, probe.readings());
    EXPECT_EQ(probe.asked, c.asked);
    if (c.reported) {
      ASSERT_TRUE(t.event.has_value());
      EXPECT_EQ(t.event->type, "diagnostic");
      const ValueMap extras = reference::extrasMap(t.event->extras);
      EXPECT_EQ(*extras.find("videoWidth"), Value(c.reported->width));
      EXPECT_EQ(*extras.find("videoHeight"), Value(c.reported->height));
      EXPECT_EQ(t.state, (TranslationState{true, *c.reported}));
    } else {
      EXPECT_FALSE(t.event.has_value());
      EXPECT_EQ(t.state, before);
    }
  }
}

// Catches an error message that ignores the vendor's text, takes blank-free text only, or spells
// the composed message or the code wrongly.
TEST(TranslatePlayEventTest, ErrorsCarryTheVendorsTextOrTheComposedMessage) {
  const struct {
    const char* name;
    std::optional<ValueMap> param;
    std::string message;
  } kCases[] = {
      {"EVT_MSG", ValueMap{{Value("EVT_MSG"), Value("gone")}}, "gone"},
      {"blank EVT_MSG counts",
       ValueMap{{Value("EVT_MSG"), Value(" ")}, {Value("EVT_GET_MSG"), Value("x")}}, " "},
      {"empty EVT_MSG, then EVT_GET_MSG",
       ValueMap{{Value("EVT_MSG"), Value("")}, {Value("EVT_GET_MSG"), Value("x")}}, "x"},
      {"none", std::nullopt, "腾讯内核播放失败(-6001)"},
      {"text of another kind", ValueMap{{Value("EVT_MSG"), Value(int32_t{3})}},
       "腾讯内核播放失败(-6001)"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    SizeProbe probe;
    const Translation t =
        translatePlayEvent(-6001, c.param ? &*c.param : nullptr, {}, probe.readings());
    ASSERT_TRUE(t.event.has_value());
    EXPECT_EQ(t.event->type, "error");
    const ValueMap extras = reference::extrasMap(t.event->extras);
    EXPECT_EQ(*extras.find("message"), Value(c.message));
    EXPECT_EQ(*extras.find("errorCode"), Value(int64_t{-6001}));
  }
}

// Catches a cache diagnostic of another kind, without the player's text or the plugin's own, or
// one that touches what the session remembers of the video size.
TEST(TranslatePlayEventTest, TheCacheDiagnosticCarriesThePlayersTextOrThePlugins) {
  const struct {
    const char* name;
    std::optional<ValueMap> param;
    std::string message;
  } kCases[] = {
      {"EVT_MSG", ValueMap{{Value("EVT_MSG"), Value("disk cache off: full")}},
       "disk cache off: full"},
      {"none", std::nullopt, kCacheUnavailableMessage},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    SizeProbe probe;
    const TranslationState before{true, {640, 360}};
    const Translation t =
        translatePlayEvent(2098, c.param ? &*c.param : nullptr, before, probe.readings());
    ASSERT_TRUE(t.event.has_value());
    EXPECT_EQ(t.event->type, "diagnostic");
    const ValueMap extras = reference::extrasMap(t.event->extras);
    EXPECT_EQ(*extras.find("diagnostic"), Value("cache"));
    EXPECT_EQ(*extras.find("message"), Value(c.message));
    EXPECT_EQ(extras.find("videoWidth"), nullptr);
    EXPECT_EQ(t.state, before);
    EXPECT_TRUE(probe.asked.empty());
  }
}

// Catches a status translated with its other entries, completed from elsewhere, or reported
// again while its size is unchanged.
TEST(TranslateNetStatusTest, OnlyANewValidSizeGivesAnEvent) {
  const ValueMap status{{Value("VIDEO_WIDTH"), Value(int32_t{640})},
                        {Value("VIDEO_HEIGHT"), Value(int32_t{360})},
                        {Value("NET_SPEED"), Value(int32_t{900})}};
  const Translation first = translateNetStatus(&status, {});
  ASSERT_TRUE(first.event.has_value());
  const ValueMap expected = sizeExtras(640, 360);
  EXPECT_EQ(plain(first.event), eventOf("diagnostic", expected));
  EXPECT_EQ(first.state, (TranslationState{false, {640, 360}}));

  EXPECT_FALSE(translateNetStatus(&status, first.state).event.has_value());
  EXPECT_FALSE(translateNetStatus(nullptr, {}).event.has_value());
  const ValueMap noHeight{{Value("VIDEO_WIDTH"), Value(int32_t{640})}};
  EXPECT_EQ(translateNetStatus(&noHeight, first.state).state, first.state);
}

}  // namespace
}  // namespace vyn
