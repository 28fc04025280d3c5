// The disk cache on the real engine, through the unchanged plugin, over the loopback server's
// origin routes, which count the bytes they send: a source played again comes from disk (the next
// run too) and plays with its origin gone, HLS included; a preloaded item's play fetches nothing
// the preload cached; the bound lets the least recently used go; two sessions reading one source
// at once leave the cache as the origin has it; the sessions channel answers preloads.
//
// The engine players read through the proxy of the fixture's cache, as the program's do.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "players/media/cache/cache_key.h"
#include "players/media/cache/temp_folder.h"
#include "players/media/media_cache.h"
#include "players/media/media_fixture.h"
#include "players/media/proxy_clips.h"
#include "plugin/sessions_channel.h"
#include "plugin/sessions_errors.h"

namespace vyn::testing {
namespace {

// The names the origin counts for each kind of source.
const std::vector<std::string> kHlsNames = {"hls/index.m3u8", "hls/seg0.ts", "hls/seg1.ts"};

int64_t sentFor(const MediaServer& origin, const std::vector<std::string>& names) {
  int64_t sent = 0;
  for (const std::string& name : names) sent += origin.sentBytes(name);
  return sent;
}

int64_t sizeOf(const std::vector<std::string>& names) {
  int64_t size = 0;
  for (const std::string& name : names) size += static_cast<int64_t>(clipBytes(name).size());
  return size;
}

// The bytes a request asks for: its Range, or the whole resource.
ByteRange rangeOf(const MediaServer::Request& request) {
  const std::string range = request.header("Range");
  ByteRange asked{0, UINT64_MAX};
  unsigned long long first = 0;
  unsigned long long last = 0;
  const int read = std::sscanf(range.c_str(), "bytes=%llu-%llu", &first, &last);
  if (read >= 1) asked.begin = first;
  if (read == 2) asked.end = last + 1;
  return asked;
}

// A folder made before the fixture, which opens its cache there.
struct CacheFolder {
  TempFolder folder;
  MediaCacheSettings settings() const {
    MediaCacheSettings s;
    s.folder = folder.path();
    return s;
  }
};

class CacheEngineTest : protected CacheFolder, public MediaFixture {
 protected:
  CacheEngineTest() : MediaFixture(settings()) {}

  void SetUp() override {
    MediaFixture::SetUp();
    ASSERT_EQ(proxyClips().error, "");
    ASSERT_NE(cache()->store(), nullptr) << cache()->unavailable().value_or("");
  }

  // A new view plays `url` at eight times the speed to its end, then disposes: the events it
  // received.
  std::vector<std::string> playToEnd(int64_t viewId, const std::string& url,
                                     const std::optional<std::string>& cacheKey = std::nullopt) {
    createView(viewId);
    call(viewId, "setPlaybackSpeed", Value(ValueMap{{Value("speed"), Value(8.0)}}));
    ValueMap load{{Value("url"), Value(url)}};
    if (cacheKey) load.set("cacheKey", Value(*cacheKey));
    call(viewId, "load", Value(std::move(load)));
    waitFor(viewId, "ended");
    call(viewId, "dispose");
    return types(viewId);
  }

  // A preload on the sessions channel and its reply: the bytes cached, or the error's code.
  std::variant<int64_t, MethodError> preload(const ValueMap& args) {
    const MethodResponse reply = callSessions("preload", Value(args));
    if (const auto* error = std::get_if<MethodError>(&reply)) return *error;
    const std::optional<int64_t> bytes =
        readIn(readTextKeyedMap(std::get<Value>(reply)), "bytesCached", readInt64);
    EXPECT_TRUE(bytes.has_value());
    return bytes.value_or(-1);
  }
};

// Catches a source fetched again when it is read again (after dispose, in the program's next run,
// an HLS stream's playlist or segments under other keys), and a cached source that cannot play
// once its origin is gone.
TEST_F(CacheEngineTest, ASourcePlayedAgainComesFromDiskAndPlaysWithItsOriginGone) {
  const std::vector<std::string> segments(kHlsNames.begin() + 1, kHlsNames.end());
  const struct {
    const char* name;
    std::string path;
    std::vector<std::string> names;
    std::vector<std::string> asTheyAre;  // those served as their files are
  } kCases[] = {
      {"an MP4 clip", "/origin/clip.mp4", {"clip.mp4"}, {"clip.mp4"}},
      {"its index at the end",
       "/origin/" + proxyClips().moovAtEnd,
       {proxyClips().moovAtEnd},
       {proxyClips().moovAtEnd}},
      {"HLS", "/origin/hls/index.m3u8", kHlsNames, kHlsNames},
      {"HLS, absolute segment urls", "/origin/hls/index.m3u8?absolute=1", kHlsNames, segments},
  };
  int64_t viewId = 1;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto origin = std::make_unique<MediaServer>();
    const std::string url = origin->url(c.path);
    // A cache of the case's own, in the fixture's folder, which outlasts the fixture's cache.
    MediaCacheSettings settings;
    settings.folder = folder.path() + "/" + std::to_string(viewId);
    restart(settings);
    playToEnd(viewId++, url);
    EXPECT_EQ(sentFor(*origin, c.asTheyAre), sizeOf(c.asTheyAre)) << "a byte fetched twice";
    const int64_t first = sentFor(*origin, c.names);
    playToEnd(viewId++, url);
    EXPECT_EQ(sentFor(*origin, c.names), first) << "played again from the network";
    // The next run finds it, and needs no origin.
    restart(settings);
    ASSERT_NE(cache()->store(), nullptr);
    origin.reset();
    const std::vector<std::string> events = playToEnd(viewId++, url);
    EXPECT_EQ(std::count(events.begin(), events.end(), "error"), 0);
  }
}

// Catches a play of a preloaded item that fetches again what the preload cached (a partial entry
// not completed from where it ends, a file's index fetched twice, an HLS segment under another
// key), one that fetches more than the rest of the source, and a preload's reply that is not what
// the cache holds.
TEST_F(CacheEngineTest, APreloadedItemsPlayFetchesNothingThePreloadCached) {
  const std::string longClip = proxyClips().longClip;
  const std::string longTail = proxyClips().longTail;
  const struct {
    const char* name;
    std::string path;
    const char* how;
    int64_t amount;
    std::vector<std::string> names;
    bool startOnly;  // what was fetched is the start alone, which the reply counts
  } kCases[] = {
      {"an MP4's first 300,000 bytes", "/origin/" + longClip, "bytes", 300000, {longClip}, true},
      {"an MP4's first second", "/origin/" + longClip, "durationMs", 1000, {longClip}, true},
      {"its index at the end", "/origin/" + longTail, "durationMs", 1000, {longTail}, false},
      {"an HLS stream's first second", "/origin/hls/index.m3u8", "durationMs", 1000, kHlsNames,
       false},
  };
  int64_t viewId = 1;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The same url's bytes under a key of the case's own.
    const std::string key = std::string("case-") + std::to_string(viewId);
    const int64_t before = sentFor(server(), c.names);
    const std::string url = server().url(c.path);
    const auto reply = preload(ValueMap{{Value("url"), Value(url)},
                                        {Value("cacheKey"), Value(key)},
                                        {Value(c.how), Value(c.amount)}});
    ASSERT_TRUE(std::holds_alternative<int64_t>(reply))
        << std::get<MethodError>(reply).message.value_or("");
    const int64_t preloaded = sentFor(server(), c.names) - before;
    EXPECT_GT(preloaded, 0);
    if (c.startOnly) {
      EXPECT_EQ(std::get<int64_t>(reply), preloaded);
      const std::vector<ByteRange> held = cache()->store()->ranges(cacheKeyFor(url, key));
      ASSERT_FALSE(held.empty());
      EXPECT_EQ(held.front().begin, 0u);
      EXPECT_EQ(std::get<int64_t>(reply), static_cast<int64_t>(held.front().end));
    }
    // What the cache held of each resource the source names once the preload was answered.
    std::map<std::string, std::vector<ByteRange>> held;
    for (const std::string& name : c.names) {
      const std::string path = "/origin/" + name;
      held[path] = cache()->store()->ranges(path == c.path ? cacheKeyFor(url, key)
                                                           : cacheKeyFor(server().url(path), {}));
    }
    const size_t played = server().requests().size();
    const std::vector<std::string> events = playToEnd(viewId++, url, key);
    EXPECT_EQ(std::count(events.begin(), events.end(), "error"), 0);
    const std::vector<MediaServer::Request> requests = server().requests();
    for (size_t i = played; i < requests.size(); ++i) {
      const ByteRange asked = rangeOf(requests[i]);
      for (const ByteRange& cached : held[requests[i].path]) {
        EXPECT_TRUE(asked.end <= cached.begin || cached.end <= asked.begin)
            << requests[i].path << " " << requests[i].header("Range")
            << " asks for bytes the preload cached";
      }
    }
    // The proxy reads a chunk ahead of the engine; one the engine left is all that comes twice.
    EXPECT_LE(sentFor(server(), c.names) - before,
              sizeOf(c.names) + static_cast<int64_t>(MediaProxy::Options().chunkBytes));
  }
}

// Catches a bound that the sessions channel does not reach, a cache that outgrows it, and one that
// lets another go than the least recently used.
TEST_F(CacheEngineTest, TheBoundLetsTheLeastRecentlyUsedGo) {
  const std::string clip = clipBytes("clip.mp4");
  const int64_t size = static_cast<int64_t>(clip.size());
  for (const char* name : {"a.mp4", "b.mp4", "c.mp4"}) {
    std::filesystem::copy_file(mediaClips().mp4, mediaClips().dir + "/" + name,
                               std::filesystem::copy_options::overwrite_existing);
  }
  const int64_t bound = size * 5 / 2;
  EXPECT_TRUE(callSessions("configure", Value(ValueMap{{Value("cacheMaxBytes"), Value(bound)}})) ==
              MethodResponse(Value()));
  ASSERT_TRUE(runUntil([&] { return cache()->store()->limit() == static_cast<uint64_t>(bound); }));
  int64_t viewId = 1;
  const auto play = [&](const char* name) {
    const int64_t before = server().sentBytes(name);
    playToEnd(viewId++, server().url(std::string("/origin/") + name));
    return server().sentBytes(name) - before;
  };
  EXPECT_EQ(play("a.mp4"), size);
  EXPECT_EQ(play("b.mp4"), size);
  EXPECT_EQ(play("c.mp4"), size);
  EXPECT_LE(cache()->store()->counters().bytesHeld, static_cast<uint64_t>(bound));
  EXPECT_EQ(play("c.mp4"), 0) << "the most recent went";
  EXPECT_EQ(play("b.mp4"), 0);
  EXPECT_EQ(play("a.mp4"), size) << "the least recently used stayed";
}

// Catches two reads of one source at once that leave the cache with bytes that are not the
// origin's (a piece written at another's offset, a block recorded from two runs), that fail a
// playback, or that fetch the same bytes each (a third of the file twice, before they shared).
TEST_F(CacheEngineTest, TwoSessionsReadingOneSourceAtOnceLeaveItAsTheOriginHasIt) {
  const std::string name = proxyClips().longClip;
  const std::string url = server().url("/origin/" + name);
  for (int64_t viewId : {1, 2}) {
    createView(viewId);
    call(viewId, "setPlaybackSpeed", Value(ValueMap{{Value("speed"), Value(8.0)}}));
  }
  // The second once the first shows its picture: they read the rest of the file at once. (The
  // proxy's server library sets its request parsing up as it serves its first request, which the
  // thread checker cannot see; two first requests at once would be its report, not ours.)
  load(1, url);
  waitFor(1, "firstFrame");
  load(2, url);
  const auto ended = [&](int64_t viewId) {
    const std::vector<std::string> all = types(viewId);
    return std::count(all.begin(), all.end(), "ended") == 1;
  };
  EXPECT_TRUE(runUntil([&] { return ended(1) && ended(2); }));
  for (int64_t viewId : {1, 2}) {
    const std::vector<std::string> all = types(viewId);
    EXPECT_EQ(std::count(all.begin(), all.end(), "error"), 0);
  }
  const std::string file = clipBytes(name);
  const std::string key = cacheKeyFor(url, std::nullopt);
  uint64_t compared = 0;
  for (const ByteRange& range : cache()->store()->ranges(key)) {
    for (uint64_t at = range.begin; at < range.end;) {
      const std::vector<uint8_t> bytes = cache()->store()->read(key, at, 100000);
      ASSERT_FALSE(bytes.empty()) << at;
      ASSERT_EQ(std::memcmp(bytes.data(), file.data() + at, bytes.size()), 0)
          << "the cache's bytes from " << at << " are not the origin's";
      at += bytes.size();
      compared += bytes.size();
    }
  }
  EXPECT_EQ(compared, file.size());
  // One fetch of each byte, shared: the phone pays for the file once.
  EXPECT_LE(server().sentBytes(name),
            static_cast<int64_t>(file.size() + MediaProxy::Options().chunkBytes));
}

// Catches the engine's preloads answered otherwise than the protocol says on the sessions channel:
// the bytes cached, a refusal without its status, a cancelled one left unanswered.
TEST_F(CacheEngineTest, TheSessionsChannelAnswersTheEnginesPreloads) {
  const auto done = preload(ValueMap{{Value("url"), Value(server().url("/origin/clip.mp4"))},
                                     {Value("bytes"), Value(int64_t{10000})}});
  EXPECT_EQ(std::get<int64_t>(done), 10000);
  const auto refused = preload(ValueMap{{Value("url"), Value(server().url("/answer/403/x.mp4"))},
                                        {Value("durationMs"), Value(int64_t{1000})}});
  ASSERT_TRUE(std::holds_alternative<MethodError>(refused));
  EXPECT_EQ(std::get<MethodError>(refused).code, preload_failure::kRefused);
  EXPECT_EQ(std::get<MethodError>(refused).message,
            std::optional<std::string>("HTTP 403 Forbidden"));
  EXPECT_TRUE(std::get<MethodError>(refused).details ==
              Value(ValueMap{{Value("httpStatus"), Value(int64_t{403})}}));

  const std::string slow = server().url("/origin/" + proxyClips().noise + "?rate=65536");
  ui().invoke(
      kSessionsChannelName, "preload",
      Value(ValueMap{{Value("url"), Value(slow)}, {Value("bytes"), Value(int64_t{1 << 20})}}));
  ASSERT_TRUE(runUntil([&] { return server().sentBytes(proxyClips().noise) > 0; }));
  const size_t before = ui().replies(kSessionsChannelName).size();
  ui().invoke(kSessionsChannelName, "cancelPreload", Value(ValueMap{{Value("url"), Value(slow)}}));
  // The preload's answer, then the cancel's.
  ASSERT_TRUE(runUntil([&] { return ui().replies(kSessionsChannelName).size() == before + 2; }));
  const std::vector<UiReply> replies = ui().replies(kSessionsChannelName);
  const auto* cancelled = std::get_if<MethodError>(&replies[before].response);
  ASSERT_NE(cancelled, nullptr);
  EXPECT_EQ(cancelled->code, preload_failure::kCancelled);
  EXPECT_TRUE(replies[before + 1].response == MethodResponse(Value()));
}

}  // namespace
}  // namespace vyn::testing

