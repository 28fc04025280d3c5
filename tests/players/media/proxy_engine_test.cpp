// The real engine reading through the media proxy: the engine player, through the unchanged
// plugin, handed a route's local url, plays what it played from the origin (a clip, an HLS stream,
// a file with its index at the end from a server that ignores ranges) and fails as it failed; a
// paused engine whose read-ahead is bounded costs the origin what it read, not the file.
#include <gtest/gtest.h>
#include <mpv/client.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "players/media/media_fixture.h"
#include "players/media/media_proxy.h"
#include "players/media/proxy_clips.h"

namespace vyn::testing {
namespace {

class ProxyEngineTest : public MediaFixture {
 protected:
  void SetUp() override {
    MediaFixture::SetUp();
    ASSERT_EQ(proxyClips().error, "");
    ASSERT_TRUE(proxy_.ok());
  }

  // A route to `path` at the fixture's server whose every request says it came through the
  // proxy.
  std::unique_ptr<ProxyRoute> route(const std::string& path) {
    RouteSource source;
    source.url = server().url(path);
    source.headers = {{"X-Via", "proxy"}};
    return proxy_.open(source);
  }

  // The same, loaded into a new view.
  std::unique_ptr<ProxyRoute> loadRoute(int64_t viewId, const std::string& path) {
    std::unique_ptr<ProxyRoute> made = route(path);
    createView(viewId);
    load(viewId, made->url());
    return made;
  }

  // Whether every request the server got came through the proxy.
  bool allThroughTheProxy() {
    for (const MediaServer::Request& request : server().requests()) {
      if (request.header("X-Via") != "proxy") return false;
    }
    return true;
  }

  MediaProxy proxy_{MediaProxy::Options()};
};

// Catches a proxy the engine cannot play through: bytes it serves wrongly, a playlist whose
// segments it cannot open, a moov-at-end file it cannot seek in from a server that ignores ranges,
// and a source fetched past the proxy.
TEST_F(ProxyEngineTest, TheEnginePlaysThroughTheProxy) {
  const struct {
    const char* name;
    std::string path;
  } kCases[] = {
      {"a clip", "/origin/clip.mp4"},
      {"an HLS stream", "/hls/index.m3u8"},
      {"its index at the end, from a server that ignores ranges",
       "/origin/" + proxyClips().moovAtEnd + "?ranges=ignore"},
  };
  int64_t viewId = 1;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::unique_ptr<ProxyRoute> source = loadRoute(viewId, c.path);
    waitFor(viewId, "firstFrame");
    const UiEvent ended = waitFor(viewId, "ended");
    EXPECT_GE(ended.integer("positionMs"), 1900);
    EXPECT_EQ(source->failure(), std::nullopt);
    EXPECT_GT(source->counts().toEngine, 0u);
    EXPECT_TRUE(allThroughTheProxy());
    ++viewId;
  }
}

// Catches a failure the UI would be told otherwise through the proxy: an origin's status not
// relayed as the engine reads it, and a body cut off at the origin served as a clean end.
TEST_F(ProxyEngineTest, TheEngineFailsAsItFailedWithoutTheProxy) {
  const std::string half = std::to_string(clipBytes(proxyClips().longClip).size() / 2);
  const struct {
    const char* name;
    std::string path;
    int64_t code;
    std::string message;  // the whole, or the part that names how it ended
  } kCases[] = {
      {"HTTP 404", "/missing.mp4", -2303, "HTTP 404 Not Found"},
      {"HTTP 403", "/answer/403/clip.mp4", -6001, "HTTP 403 Forbidden"},
      {"HTTP 503", "/answer/503/clip.mp4", -2301, "HTTP 503 Service Unavailable"},
      {"cut off mid-file", "/origin/" + proxyClips().longClip + "?cutAt=" + half, -2301,
       "ended at"},
  };
  int64_t viewId = 1;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::unique_ptr<ProxyRoute> source = loadRoute(viewId, c.path);
    const UiEvent error = waitFor(viewId, "error");
    EXPECT_EQ(error.integer("errorCode"), c.code) << error.text("message");
    EXPECT_NE(error.text("message").find(c.message), std::string::npos) << error.text("message");
    const std::vector<std::string> all = types(viewId);
    EXPECT_EQ(std::count(all.begin(), all.end(), "ended"), 0);
    EXPECT_TRUE(allThroughTheProxy());
    ++viewId;
  }
}

// What a paused engine, its read-ahead bounded to a second, has cost the server for `name` once
// it has shown the first frame of `url` and read what it wants: the server's count and, through
// a proxy's `route`, the route's counts, taken together once nothing moves (three readings in a
// row alike, the route holding what the server sent), before the engine goes.
struct PausedCost {
  int64_t sent = -1;
  RouteCounts counts;
};
PausedCost pausedEngineCost(const std::string& url, const MediaServer& server,
                            const std::string& name, const ProxyRoute* route = nullptr) {
  mpv_handle* engine = mpv_create();
  for (const auto& [option, value] : {std::pair{"vo", "null"},
                                      {"ao", "null"},
                                      {"config", "no"},
                                      {"terminal", "no"},
                                      {"idle", "yes"},
                                      {"keep-open", "yes"},
                                      {"load-scripts", "no"},
                                      {"osc", "no"},
                                      {"ytdl", "no"},
                                      {"pause", "yes"},
                                      {"cache", "yes"},
                                      {"cache-secs", "1"},
                                      {"demuxer-readahead-secs", "1"},
                                      {"network-timeout", "5"}}) {
    mpv_set_option_string(engine, option, value);
  }
  mpv_initialize(engine);
  const char* command[] = {"loadfile", url.c_str(), nullptr};
  mpv_command(engine, command);
  bool shown = false;
  for (int i = 0; i < 100 && !shown; ++i) {
    const mpv_event* event = mpv_wait_event(engine, 0.2);
    if (event->event_id == MPV_EVENT_END_FILE) break;
    shown = event->event_id == MPV_EVENT_PLAYBACK_RESTART;
  }
  EXPECT_TRUE(shown) << url;
  PausedCost cost;
  for (int alike = 0, i = 0; alike < 3 && i < 100; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const int64_t now = server.sentBytes(name);
    const RouteCounts counts = route ? route->counts() : RouteCounts{};
    const bool held = !route || counts.fromOrigin == static_cast<uint64_t>(now);
    alike = now == cost.sent && held ? alike + 1 : 0;
    cost = PausedCost{now, counts};
  }
  mpv_terminate_destroy(engine);
  return cost;
}

// Catches a proxy that lets the origin send more than the engine read plus a chunk (a prepared
// feed item downloading its clip), and gives the figure. How much a paused engine reads is the
// engine's own (its read-ahead; a slow machine has it read more), so only the proxy's part is
// held here.
TEST_F(ProxyEngineTest, APausedEngineCostsTheOriginWhatItRead) {
  const std::string name = proxyClips().longClip;
  const int64_t size = static_cast<int64_t>(clipBytes(name).size());
  MediaServer directServer;
  const int64_t direct =
      pausedEngineCost(directServer.url("/origin/" + name), directServer, name).sent;
  const std::unique_ptr<ProxyRoute> source = route("/origin/" + name);
  const PausedCost proxied = pausedEngineCost(source->url(), server(), name, source.get());
  std::printf(
      "[ figures  ] a paused engine, its read-ahead 1 s, on a %lld-byte clip of 10 s: the "
      "origin sent %lld bytes straight, %lld through the proxy, which served %llu\n",
      static_cast<long long>(size), static_cast<long long>(direct),
      static_cast<long long>(proxied.sent),
      static_cast<unsigned long long>(proxied.counts.toEngine));
  EXPECT_EQ(proxied.counts.fromOrigin, static_cast<uint64_t>(proxied.sent));
  EXPECT_LE(proxied.counts.fromOrigin, proxied.counts.toEngine + MediaProxy::Options().chunkBytes);
}

}  // namespace
}  // namespace vyn::testing
