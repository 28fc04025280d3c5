#include "plugin/command_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plugin/plugin_fixture.h"
#include "support/command_keys.h"

namespace vyn::testing {
namespace {

using CommandTableTest = PluginFixture;

// Catches a key in the command table that its command does not read (a typo, or a key the
// reading code dropped): a value other than the default under that key alone must change what
// the command does to the player. "load" keys other than "url" are tried next to a url.
TEST_F(CommandTableTest, EveryListedArgumentKeyChangesWhatItsCommandDoes) {
  const struct {
    const char* method;
    const char* key;
    Value value;
  } kCases[] = {
      {"load", "url", Value("sim://a")},
      {"load", "headers", Value(ValueMap{{Value("Referer"), Value("https://example.test")}})},
      {"load", "autoplay", Value(false)},
      {"load", "startPositionMs", Value(int32_t{500})},
      {"load", "prepareBufferMs", Value(int32_t{200})},
      {"load", "bufferAheadMs", Value(int32_t{8000})},
      {"load", "cacheKey", Value("item-7")},
      {"seekTo", "positionMs", Value(int32_t{500})},
      {"setPlaybackSpeed", "speed", Value(2.0)},
      {"setVolume", "volume", Value(0.5)},
      {"setFillMode", "fill", Value(true)},
      {"setLoop", "loop", Value(true)},
  };
  MethodKeys tried;
  int64_t viewId = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.key);
    tried.emplace(c.method, c.key);
    const bool besideUrl = std::string_view(c.method) == "load" && std::string_view(c.key) != "url";
    ValueMap base;
    if (besideUrl) base.set("url", Value("sim://a"));
    ValueMap given = base;
    given.set(c.key, c.value);

    RecordingPlayerState& withDefault = freshView(++viewId);
    call(viewId, c.method, Value(base));
    RecordingPlayerState& withKey = freshView(++viewId);
    call(viewId, c.method, Value(given));
    EXPECT_NE(withKey.commands(), withDefault.commands());
  }
  EXPECT_EQ(tried, methodKeysOf(commandTable())) << "every listed key needs a case here";
}

}  // namespace
}  // namespace vyn::testing
