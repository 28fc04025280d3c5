#include "session/source_loading.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plugin/plugin_fixture.h"
#include "session/vendor_callback_fixture.h"
#include "support/start_ops.h"

namespace vyn {
namespace {

using Headers = TXVodPlayConfig::Headers;

// Catches a trim set that misses a separator (or takes one too many, such as the zero-width
// space), a decoder that reads stray bytes as code points, and one that skips the whole claimed
// length of a broken sequence and so swallows the blank after it.
TEST(TrimUrlTest, TrimsTheUnicodeBlanksAtBothEndsOnly) {
  const struct {
    const char* name;
    std::string text;
    std::string expected;
  } kCases[] = {
      {"nothing to trim", "https://a.example/v.m3u8", "https://a.example/v.m3u8"},
      {"empty", "", ""},
      {"leading spaces, trailing line break", "  https://a/b c\n", "https://a/b c"},
      {"ASCII blanks only", " \t\n\v\f\r ", ""},
      {"no-break space", "\xC2\xA0u\xC2\xA0", "u"},
      {"next line", "\xC2\x85u\xC2\x85", "u"},
      {"ogham space mark", "\xE1\x9A\x80u", "u"},
      {"en quad, first of the range", "\xE2\x80\x80u", "u"},
      {"hair space, last of the range", "u\xE2\x80\x8A", "u"},
      {"narrow no-break space", "u\xE2\x80\xAF", "u"},
      {"medium mathematical space", "u\xE2\x81\x9F", "u"},
      {"ideographic space", "\xE3\x80\x80u\xE3\x80\x80", "u"},
      {"line and paragraph separators", "\xE2\x80\xA8u\xE2\x80\xA9", "u"},
      {"only Unicode blanks", "\xE3\x80\x80\xE2\x80\xA8\xC2\xA0 ", ""},
      {"blanks inside stay", "a \xE3\x80\x80\tb", "a \xE3\x80\x80\tb"},
      {"zero-width space is text", "\xE2\x80\x8Bu", "\xE2\x80\x8Bu"},
      {"byte order mark is text", "\xEF\xBB\xBFu", "\xEF\xBB\xBFu"},
      {"mongolian vowel separator is text", "\xE1\xA0\x8Eu", "\xE1\xA0\x8Eu"},
      {"unit separator is text", "\x1Fu", "\x1Fu"},
      {"stray continuation byte is text", " u\x80 ", "u\x80"},
      {"no-break space without its lead byte is text", " \xA0 ", "\xA0"},
      {"overlong space is text", "\xC0\xA0u", "\xC0\xA0u"},
      {"overlong ideographic space is text", "\xF0\x83\x80\x80u", "\xF0\x83\x80\x80u"},
      {"encoded surrogate is text", "u\xED\xA0\x80", "u\xED\xA0\x80"},
      {"beyond U+10FFFF is text", "u\xF4\x90\x80\x80", "u\xF4\x90\x80\x80"},
      {"0xFF is text", "\xFF", "\xFF"},
      {"truncated sequence at the end", " u\xE2\x80", "u\xE2\x80"},
      {"lone lead byte at the end", "u\xC2", "u\xC2"},
      {"broken sequence, then a blank", "u\xE2\x80 ", "u\xE2\x80"},
      {"stray lead byte before a separator", "u\xE2\xE2\x80\xA8", "u\xE2"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(std::string(trimUrl(c.text)), c.expected);
  }
}

// Catches a name check that lets separators, controls or non-ASCII through, or that refuses one
// of the seventeen punctuation characters a token may hold.
TEST(HttpTokenTest, AcceptsExactlyTheTokenCharacters) {
  const struct {
    const char* name;
    std::string text;
    bool expected;
  } kCases[] = {
      {"plain name", "Referer", true},
      {"every punctuation tchar", "!#$%&'*+-.^_`|~", true},
      {"digits and letters", "X-Client-09azAZ", true},
      {"empty", "", false},
      {"space", "X Custom", false},
      {"colon", "Host:", false},
      {"line feed", "X\nY", false},
      {"carriage return", "X\rY", false},
      {"NUL", std::string("X\0Y", 3), false},
      {"tab", "X\tY", false},
      {"DEL", "X\x7F", false},
      {"separator characters", "(),/;<=>?@[\\]{}\"", false},
      {"non-ASCII", "\xC3\x84rger", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isHttpToken(c.text), c.expected);
  }
}

// Catches headers that reach the vendor's requests with an added line, a map kept in part after
// one bad entry, and a check so strict that ordinary values (tabs, non-ASCII) are refused.
TEST(ReadHeadersTest, RefusesTheWholeMapForAnyUnsafeOrNonTextEntry) {
  const Value kGood(ValueMap{{Value("Referer"), Value("https://a.example/")}});
  const struct {
    const char* name;
    Value headers;
    std::optional<Headers> expected;
  } kCases[] = {
      {"text map", kGood, Headers{{"Referer", "https://a.example/"}}},
      {"empty map", Value(ValueMap{}), Headers{}},
      {"value with tab and non-ASCII", Value(ValueMap{{Value("X-Name"), Value("a\tb \xC3\xA9")}}),
       Headers{{"X-Name", "a\tb \xC3\xA9"}}},
      {"empty value", Value(ValueMap{{Value("X-Empty"), Value("")}}), Headers{{"X-Empty", ""}}},
      {"null", Value(), std::nullopt},
      {"list", Value(ValueList{kGood}), std::nullopt},
      {"text", Value("Referer: x"), std::nullopt},
      {"number value",
       Value(ValueMap{{Value("Referer"), Value("r")}, {Value("X-Count"), Value(int32_t{3})}}),
       std::nullopt},
      {"null value", Value(ValueMap{{Value("Referer"), Value()}}), std::nullopt},
      {"number key", Value(ValueMap{{Value(int32_t{1}), Value("r")}}), std::nullopt},
      {"value with CR LF",
       Value(ValueMap{{Value("Referer"), Value("r")}, {Value("X-A"), Value("1\r\nX-Injected: 2")}}),
       std::nullopt},
      {"value with LF", Value(ValueMap{{Value("X-A"), Value("1\nX-B: 2")}}), std::nullopt},
      {"value with CR", Value(ValueMap{{Value("X-A"), Value("1\r")}}), std::nullopt},
      {"value with NUL",
       Value(ValueMap{{Value("X-A"), Value(std::string("1\0"
                                                       "2",
                                                       3))}}),
       std::nullopt},
      {"name with LF", Value(ValueMap{{Value("X-A\nX-B"), Value("1")}}), std::nullopt},
      {"name with space", Value(ValueMap{{Value("X A"), Value("1")}}), std::nullopt},
      {"name with colon", Value(ValueMap{{Value("X-A:"), Value("1")}}), std::nullopt},
      {"empty name", Value(ValueMap{{Value(""), Value("1")}}), std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(readHeaders(c.headers), c.expected);
  }
}

// Catches a request read with the wrong defaults or clamps, or one made from an unusable url.
TEST(ReadLoadRequestTest, ReadsEachKeyWithItsDefault) {
  const auto args = [](ValueMap map) { return map; };
  const ValueMap good{{Value("url"), Value(" https://a.example/v.mp4\n")}};
  const struct {
    const char* name;
    std::optional<ValueMap> args;
    std::optional<LoadRequest> expected;
  } kCases[] = {
      {"no map", std::nullopt, std::nullopt},
      {"no url", args({{Value("autoplay"), Value(false)}}), std::nullopt},
      {"url a number", args({{Value("url"), Value(int32_t{1})}}), std::nullopt},
      {"blank url", args({{Value("url"), Value(" \r\n")}}), std::nullopt},
      {"only a url", good, LoadRequest{"https://a.example/v.mp4", {}, true, 0}},
      {"everything",
       args({{Value("url"), Value("u")},
             {Value("headers"), Value(ValueMap{{Value("Referer"), Value("r")}})},
             {Value("autoplay"), Value(false)},
             {Value("startPositionMs"), Value(750.9)},
             {Value("prepareBufferMs"), Value(int32_t{200})},
             {Value("bufferAheadMs"), Value(4000.5)}}),
       LoadRequest{"u", {{"Referer", "r"}}, false, 750, 200, 4000}},
      {"wrong kinds take defaults",
       args({{Value("url"), Value("u")},
             {Value("headers"), Value(ValueMap{{Value("A"), Value(int32_t{1})}})},
             {Value("autoplay"), Value("no")},
             {Value("startPositionMs"), Value("750")},
             {Value("prepareBufferMs"), Value(true)},
             {Value("bufferAheadMs"), Value("1")}}),
       LoadRequest{"u", {}, true, 0}},
      {"below their least",
       args({{Value("url"), Value("u")},
             {Value("startPositionMs"), Value(-300)},
             {Value("prepareBufferMs"), Value(int32_t{-5})},
             {Value("bufferAheadMs"), Value(int32_t{100})}}),
       LoadRequest{"u", {}, true, 0, 0, kLeastBufferAheadMs}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(readLoadRequest(c.args ? &*c.args : nullptr), c.expected);
  }
}

}  // namespace
}  // namespace vyn

namespace vyn::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Headers = TXVodPlayConfig::Headers;

constexpr const char* kUrl = "https://cdn.example/v.m3u8";

// A load argument map of the given entries, with "url" first unless `url` is empty.
Value loadArgs(const char* url, std::initializer_list<ValueMap::Entry> rest = {}) {
  ValueMap args;
  if (*url != '\0') args.set("url", Value(url));
  for (const auto& [key, value] : rest) args.set(key, value);
  return Value(std::move(args));
}

ValueMap bufferingExtras() { return ValueMap{{Value("buffering"), Value(true)}}; }

ValueMap messageExtras(const std::string& message) {
  return ValueMap{{Value("message"), Value(message)}};
}

// Catches a fixed setting of the load's configuration changed, dropped or given the request's
// value: the one place these values are stated (every other test asks makeLoadConfig for them),
// and the headers passed on as they came.
TEST(LoadConfigTest, EveryLoadGetsTheFixedSettingsAndItsHeaders) {
  const Headers headers{{"Referer", "https://app.example/"}};
  const TXVodPlayConfig config = makeLoadConfig(LoadRequest{"u", headers, true, 0, 200, 4000});
  EXPECT_EQ(config.headers(), headers);
  EXPECT_EQ(config.prepareBufferMs(), 200);
  EXPECT_EQ(config.bufferAheadMs(), 4000);
  EXPECT_EQ(config.progressInterval(), 1000.0);
  EXPECT_FALSE(config.enableAccurateSeek());
  EXPECT_TRUE(config.smoothSwitchBitrate());
  EXPECT_EQ(config.firstStartPlayBufferTime(), 120);
  EXPECT_EQ(config.nextStartPlayBufferTime(), 250);
  EXPECT_EQ(config.maxBufferSize(), 10.0f);
  EXPECT_EQ(config.preferredResolution(), 1920 * 1080);
}

using LoadTest = VendorCallbackFixture;

// Catches a load that skips the stop, calls the player in another order, loses an argument on
// the way, reads the snapshot before the start, or reports anything but one "buffering".
TEST_F(LoadTest, ConfiguresAndStartsThePlayerInOrderThenReportsBuffering) {
  RecordingPlayerState& p = freshView(3000);
  p.setCurrentPlaybackTime(1.5f);
  p.setDuration(30.0f);
  p.setPlayableDuration(4.0f);

  const Value headers(ValueMap{{Value("Referer"), Value("https://app.example/")},
                               {Value("X-Token"), Value("a b\tc")}});
  EXPECT_TRUE(isEmptySuccess(call(3000, "load",
                                  loadArgs(kUrl, {{Value("headers"), headers},
                                                  {Value("autoplay"), Value(false)},
                                                  {Value("startPositionMs"), Value(int32_t{750})},
                                                  {Value("other"), Value("ignored")}}))));

  ExpectedStart expected(kUrl);
  expected.headers = {{"Referer", "https://app.example/"}, {"X-Token", "a b\tc"}};
  expected.startSeconds = 0.75;
  expected.autoplay = false;
  EXPECT_EQ(p.commands(), expected.ops());
  const std::vector<std::string> names = opNames(p.ops());
  EXPECT_EQ(std::vector<std::string>(names.end() - 4, names.end()),
            (std::vector<std::string>{"startVodPlay", "currentPlaybackTime", "duration",
                                      "playableDuration"}));
  EXPECT_THAT(events(3000),
              ElementsAre(snapshot("buffering", 1500, 30000, 4000, 1.0, bufferingExtras())));
}

// Catches a source that counts as given when it is missing, of another kind, or blank in any of
// the ways a trim removes, or arguments read from something other than a text-keyed map; and an
// unusable source that still stops the player or resets the session.
TEST_F(LoadTest, UnusableSourceReportsUrlRequiredAndChangesNothing) {
  const Value kGood(kUrl);
  const struct {
    const char* name;
    Value args;
  } kCases[] = {
      {"no arguments", Value()},
      {"a list holding a load map", Value(ValueList{loadArgs(kUrl)})},
      {"a text", Value(kUrl)},
      {"a map with a non-text key",
       Value(ValueMap{{Value(int32_t{1}), Value(int32_t{1})}, {Value("url"), kGood}})},
      {"empty map", Value(ValueMap{})},
      {"url missing", loadArgs("", {{Value("autoplay"), Value(true)}})},
      {"url empty", loadArgs("", {{Value("url"), Value("")}})},
      {"url null", loadArgs("", {{Value("url"), Value()}})},
      {"url a number", loadArgs("", {{Value("url"), Value(int32_t{1})}})},
      {"url a boolean", loadArgs("", {{Value("url"), Value(true)}})},
      {"url a list", loadArgs("", {{Value("url"), Value(ValueList{kGood})}})},
      {"url as bytes", loadArgs("", {{Value("url"), Value(Value::Bytes{'h', 't', 't', 'p'})}})},
      {"spaces and line breaks", loadArgs(" \r\n\t  \n")},
      {"line separator", loadArgs("\xE2\x80\xA8")},
      {"paragraph separator", loadArgs("\xE2\x80\xA9")},
      {"no-break space", loadArgs("\xC2\xA0")},
      {"ideographic space", loadArgs("\xE3\x80\x80")},
      {"next line", loadArgs("\xC2\x85")},
      {"all of them", loadArgs(" \xE2\x80\xA8\xC2\xA0\n\xE3\x80\x80\xC2\x85\t")},
  };
  int64_t viewId = 3100;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    RecordingPlayerState& p = freshView(++viewId);
    p.setCurrentPlaybackTime(2.0f);
    ASSERT_TRUE(p.firePlayEvent(2003));
    ASSERT_FALSE(remembersVideoSize(viewId, p, 640, 360));
    p.clearOps();
    clearEvents();

    EXPECT_TRUE(isEmptySuccess(call(viewId, "load", c.args)));
    EXPECT_THAT(p.commands(), IsEmpty());
    EXPECT_THAT(events(viewId),
                ElementsAre(snapshot("error", 2000, 0, 0, 1.0, messageExtras("url required"))));
    // Nothing was reset: the first frame stays reported, and so does the size.
    clearEvents();
    ASSERT_TRUE(p.firePlayEvent(2003));
    run();
    EXPECT_THAT(events(viewId), IsEmpty());
    EXPECT_TRUE(remembersVideoSize(viewId, p, 640, 360));
  }
}

// Catches a trim that misses Unicode blanks, eats blanks inside the url, or trips over bytes that
// are not UTF-8 (they are part of the url, and the load goes on).
TEST_F(LoadTest, TrimmedUrlReachesThePlayer) {
  const struct {
    const char* name;
    const char* given;
    const char* url;
  } kCases[] = {
      {"leading spaces, trailing line break, inner spaces kept",
       "   https://a.example/my video.mp4\n", "https://a.example/my video.mp4"},
      {"tab and CR LF", "\thttps://a.example/v.mp4\r\n", "https://a.example/v.mp4"},
      {"Unicode blanks at both ends",
       "\xE3\x80\x80\xC2\xA0https://a.example/v.mp4\xE2\x80\xA8\xC2\x85",
       "https://a.example/v.mp4"},
      {"bytes that are not UTF-8", " \xFFhttps://a.example/\x80v\xC0 \n",
       "\xFFhttps://a.example/\x80v\xC0"},
      {"only bytes that are not UTF-8", "\xFE\xFF", "\xFE\xFF"},
  };
  int64_t viewId = 3200;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    RecordingPlayerState& p = freshView(++viewId);
    EXPECT_TRUE(isEmptySuccess(call(viewId, "load", loadArgs(c.given))));
    ExpectedStart expected(kUrl);
    expected.url = c.url;
    EXPECT_EQ(p.commands(), expected.ops());
    EXPECT_THAT(events(viewId),
                ElementsAre(snapshot("buffering", 0, 0, 0, 1.0, bufferingExtras())));
  }
}

// Catches autoplay and start position read from the wrong kinds, a fraction dropped after the
// division rather than before, a negative start passed on, and a start beyond the int64 range that
// fails the load or converts out of range.
TEST_F(LoadTest, AutoplayAndStartPositionTakeTheirDefaultsAndClamps) {
  const double kNaN = std::numeric_limits<double>::quiet_NaN();
  const double kInf = std::numeric_limits<double>::infinity();
  const double kSaturated = 0x1p63 / 1000.0;
  const struct {
    const char* name;
    Value key;
    Value value;
    double startSeconds;
    bool autoplay;
  } kCases[] = {
      {"neither given", Value("other"), Value(), 0.0, true},
      {"autoplay false", Value("autoplay"), Value(false), 0.0, false},
      {"autoplay true", Value("autoplay"), Value(true), 0.0, true},
      {"autoplay as text", Value("autoplay"), Value("false"), 0.0, true},
      {"autoplay as a number", Value("autoplay"), Value(int32_t{0}), 0.0, true},
      {"autoplay null", Value("autoplay"), Value(), 0.0, true},
      {"start 750", Value("startPositionMs"), Value(int32_t{750}), 0.75, true},
      {"start negative", Value("startPositionMs"), Value(int32_t{-300}), 0.0, true},
      {"fraction dropped before dividing", Value("startPositionMs"), Value(750.9), 0.75, true},
      {"start as int64", Value("startPositionMs"), Value(int64_t{3'600'000'001}), 3600000.001,
       true},
      {"start as text", Value("startPositionMs"), Value("750"), 0.0, true},
      {"start a boolean", Value("startPositionMs"), Value(true), 0.0, true},
      {"start NaN", Value("startPositionMs"), Value(kNaN), 0.0, true},
      {"start beyond int64", Value("startPositionMs"), Value(1e30), kSaturated, true},
      {"start infinite", Value("startPositionMs"), Value(kInf), kSaturated, true},
      {"start beyond int64, negative", Value("startPositionMs"), Value(-1e30), 0.0, true},
  };
  int64_t viewId = 3300;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    RecordingPlayerState& p = freshView(++viewId);
    EXPECT_TRUE(isEmptySuccess(call(viewId, "load", loadArgs(kUrl, {{c.key, c.value}}))));
    ExpectedStart expected(kUrl);
    expected.startSeconds = c.startSeconds;
    expected.autoplay = c.autoplay;
    EXPECT_EQ(p.commands(), expected.ops());
    EXPECT_THAT(events(viewId),
                ElementsAre(snapshot("buffering", 0, 0, 0, 1.0, bufferingExtras())));
  }
}

// Catches headers that reach the player with an entry that could add lines to its requests or
// with a non-text entry, a map kept in part, and a bad map that stops the load.
TEST_F(LoadTest, HeadersReachThePlayerWholeOrNotAtAll) {
  const auto headers = [](Value name, Value value) {
    return Value(ValueMap{{Value("Referer"), Value("https://app.example/")},
                          {std::move(name), std::move(value)}});
  };
  const Headers kNone;
  const struct {
    const char* name;
    Value given;
    Headers expected;
  } kCases[] = {
      {"text map", headers(Value("X-Token"), Value("a b\t\xC3\xA9")),
       Headers{{"Referer", "https://app.example/"}, {"X-Token", "a b\t\xC3\xA9"}}},
      {"empty map", Value(ValueMap{}), kNone},
      {"a number value", headers(Value("X-Count"), Value(int32_t{3})), kNone},
      {"a null value", headers(Value("X-Null"), Value()), kNone},
      {"a non-text key", headers(Value(int32_t{1}), Value("1")), kNone},
      {"CR LF in a value", headers(Value("X-A"), Value("1\r\nX-Injected: 2")), kNone},
      {"LF in a value", headers(Value("X-A"), Value("1\nX-B: 2")), kNone},
      {"CR in a value", headers(Value("X-A"), Value("1\r")), kNone},
      {"NUL in a value",
       headers(Value("X-A"), Value(std::string("1\0"
                                               "2",
                                               3))),
       kNone},
      {"space in a name", headers(Value("X A"), Value("1")), kNone},
      {"colon in a name", headers(Value("X-A:"), Value("1")), kNone},
      {"empty name", headers(Value(""), Value("1")), kNone},
      {"a list", Value(ValueList{Value("Referer"), Value("x")}), kNone},
      {"a text", Value("Referer: https://app.example/"), kNone},
      {"null", Value(), kNone},
  };
  int64_t viewId = 3400;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    RecordingPlayerState& p = freshView(++viewId);
    EXPECT_TRUE(
        isEmptySuccess(call(viewId, "load", loadArgs(kUrl, {{Value("headers"), c.given}}))));
    ExpectedStart expected(kUrl);
    expected.headers = c.expected;
    EXPECT_EQ(p.commands(), expected.ops());
    EXPECT_THAT(events(viewId),
                ElementsAre(snapshot("buffering", 0, 0, 0, 1.0, bufferingExtras())));
  }
}

// Catches a refused start reported as "buffering", with a message built from the wrong number or
// losing its sign, or one that skips the player's configuration.
TEST_F(LoadTest, RefusedStartReportsTheResultInTheMessage) {
  const struct {
    int32_t result;
    const char* message;
  } kCases[] = {
      {-1, "腾讯内核启动失败(-1)"},
      {1, "腾讯内核启动失败(1)"},
      {-2147483647 - 1, "腾讯内核启动失败(-2147483648)"},
      {2147483647, "腾讯内核启动失败(2147483647)"},
  };
  int64_t viewId = 3500;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.result);
    RecordingPlayerState& p = freshView(++viewId);
    p.setStartResult(c.result);
    EXPECT_TRUE(isEmptySuccess(call(viewId, "load", loadArgs(kUrl))));
    EXPECT_EQ(p.commands(), ExpectedStart(kUrl).ops());
    EXPECT_THAT(events(viewId),
                ElementsAre(snapshot("error", 0, 0, 0, 1.0, messageExtras(c.message))));
  }
}

// Catches a load that forgets the session's speed or fill mode, or one that lets a load's own
// arguments (headers, autoplay, start position) carry over to the next.
TEST_F(LoadTest, SpeedAndFillModeCarryOverButLoadArgumentsDoNot) {
  RecordingPlayerState& p = freshView(3600);
  call(3600, "setPlaybackSpeed", Value(ValueMap{{Value("speed"), Value(2.0)}}));
  call(3600, "setFillMode", Value(ValueMap{{Value("fill"), Value(true)}}));
  call(3600, "load",
       loadArgs("https://a.example/first.mp4",
                {{Value("headers"), Value(ValueMap{{Value("Referer"), Value("r")}})},
                 {Value("autoplay"), Value(false)},
                 {Value("startPositionMs"), Value(int32_t{5000})}}));
  p.clearOps();
  clearEvents();

  EXPECT_TRUE(isEmptySuccess(call(3600, "load", loadArgs(kUrl))));
  ExpectedStart expected(kUrl);
  expected.rate = 2.0;
  expected.renderMode = 0;
  EXPECT_EQ(p.commands(), expected.ops());
  EXPECT_THAT(events(3600), ElementsAre(snapshot("buffering", 0, 0, 0, 2.0, bufferingExtras())));
}

// Catches a load that keeps the old first-frame flag or video size (the new source's first frame
// or size would go unreported), one that resets them without going on, and one that resets what
// belongs to the session (speed, fill mode, released).
TEST_F(LoadTest, ResetsFirstFrameAndVideoSizeWhenTheLoadReachesThePlayer) {
  const struct {
    const char* name;
    Value args;
    int32_t startResult;
    bool reset;
  } kCases[] = {
      {"unusable url", loadArgs(" "), 0, false},
      {"accepted start", loadArgs(kUrl), 0, true},
      {"refused start", loadArgs(kUrl), -1, true},
  };
  int64_t viewId = 3700;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    RecordingPlayerState& p = freshView(++viewId);
    p.setStartResult(c.startResult);
    const std::shared_ptr<TencentPlayerSession> session = storedSession(viewId);
    ASSERT_TRUE(p.firePlayEvent(2003));
    ASSERT_FALSE(remembersVideoSize(viewId, p, 640, 360));
    call(viewId, "setPlaybackSpeed", Value(ValueMap{{Value("speed"), Value(1.5)}}));
    call(viewId, "setFillMode", Value(ValueMap{{Value("fill"), Value(true)}}));
    clearEvents();

    call(viewId, "load", c.args);
    const std::vector<ValueMap> sent = events(viewId);
    ASSERT_EQ(sent.size(), 1u);
    // Speed and fill mode carry over; the session is not released.
    EXPECT_EQ(*sent[0].find("playbackSpeed"), Value(1.5));
    EXPECT_FALSE(session->released());
    // The first frame and the size are reported again only after a load that reached the player.
    clearEvents();
    ASSERT_TRUE(p.firePlayEvent(2003));
    run();
    EXPECT_EQ(events(viewId).size(), c.reset ? 1u : 0u);
    EXPECT_EQ(remembersVideoSize(viewId, p, 640, 360), !c.reset);
  }
}

}  // namespace
}  // namespace vyn::testing
