// The engine's preloader over the loopback server, into a disk cache of the test's own: what it
// fetches of a file and of an HLS stream (bytes at the server, and what the cache then holds),
// how it fails, and that a stopped preload stops fetching and is never heard of.
#include "players/media/media_preloader.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/task_loop.h"
#include "players/media/cache/cache_key.h"
#include "players/media/cache/disk_store.h"
#include "players/media/cache/temp_folder.h"
#include "players/media/media_server.h"
#include "players/media/origin_url.h"
#include "players/media/proxy_clips.h"

namespace vyn::testing {
namespace {

// The end of the packets of the first `ms` of a file (their decoding times), in bytes from its
// start, as ffprobe reads them: what a preload of that duration must hold.
uint64_t packetsEndOfFirst(const std::string& path, int64_t ms) {
  const std::string command =
      "ffprobe -v error -show_entries packet=dts_time,pos,size -of csv=p=0 " + path;
  FILE* out = popen(command.c_str(), "r");
  uint64_t end = 0;
  char line[256];
  while (out != nullptr && fgets(line, sizeof line, out) != nullptr) {
    double time = 0;
    unsigned long long size = 0;
    unsigned long long pos = 0;
    if (std::sscanf(line, "%lf,%llu,%llu", &time, &size, &pos) == 3 &&
        time * 1000 < static_cast<double>(ms)) {
      end = std::max<uint64_t>(end, pos + size);
    }
  }
  if (out != nullptr) pclose(out);
  return end;
}

class MediaPreloaderTest : public ::testing::Test, public VodPreloadListener {
 protected:
  MediaPreloaderTest() {
    DiskStoreOptions options;
    options.folder = folder_.path();
    store_ = DiskByteStore::open(options).store;
    MediaProxy::Options proxyOptions;
    proxyOptions.timeoutSeconds = 1;
    proxyOptions.store = store_;
    proxy_ = std::make_shared<MediaProxy>(proxyOptions);
    preloader_ = std::make_unique<MediaPreloader>(proxy_, store_, loop_.poster());
  }

  void SetUp() override {
    ASSERT_EQ(proxyClips().error, "");
    ASSERT_TRUE(server_.ok());
    ASSERT_NE(store_, nullptr);
    ASSERT_TRUE(proxy_->ok());
  }

  void onPreloadDone(int64_t taskId, const VodPreloadOutcome& outcome) override {
    EXPECT_FALSE(inCall_) << "told inside a call";
    EXPECT_EQ(std::this_thread::get_id(), platformThread_);
    heard_.emplace_back(taskId, outcome);
  }

  int64_t start(const VodPreloadRequest& request) {
    inCall_ = true;
    const int64_t id = preloader_->startPreload(request, this);
    inCall_ = false;
    return id;
  }

  // Preloads `request` and waits until it is heard of: its outcome.
  VodPreloadOutcome preload(const VodPreloadRequest& request) {
    const int64_t id = start(request);
    EXPECT_NE(id, 0);
    const size_t before = heard_.size();
    EXPECT_TRUE(loop_.runUntil([&] { return heard_.size() > before; }, 20000)) << request.url;
    if (heard_.size() == before) return {VodPreloadOutcome::Kind::kNetwork, 0, 0, "never heard"};
    EXPECT_EQ(heard_.back().first, id);
    return heard_.back().second;
  }

  VodPreloadRequest of(const std::string& path, int64_t bytes, int64_t durationMs = 0) const {
    VodPreloadRequest request;
    request.url = server_.url(path);
    request.headers = {{"X-Via", "preload"}};
    request.bytes = bytes;
    request.durationMs = durationMs;
    return request;
  }

  // Runs the loop, looking every 20 ms, until `done` holds; whether it did within 10 s.
  bool runUntil(const std::function<bool()>& done) {
    for (int waited = 0; waited < 10000 && !done(); waited += 20) {
      loop_.runUntil(done, 20);
    }
    return done();
  }
  void runFor(int64_t ms) {
    loop_.runUntil([] { return false; }, ms);
  }

  // The ranges the cache holds under the key of `url`.
  std::vector<ByteRange> held(const std::string& url) {
    return store_->ranges(cacheKeyFor(url, std::nullopt));
  }

  TaskLoop loop_{TaskLoop::Clock::kRealTime};
  const std::thread::id platformThread_ = std::this_thread::get_id();
  MediaServer server_;
  TempFolder folder_;
  std::shared_ptr<DiskByteStore> store_;
  std::shared_ptr<MediaProxy> proxy_;
  std::unique_ptr<MediaPreloader> preloader_;
  bool inCall_ = false;
  std::vector<std::pair<int64_t, VodPreloadOutcome>> heard_;
};

std::string describe(const VodPreloadOutcome& outcome) {
  static constexpr const char* kKinds[] = {"done", "not found", "refused", "network"};
  std::ostringstream out;
  out << kKinds[static_cast<int>(outcome.kind)] << " " << outcome.bytesCached << " "
      << outcome.httpStatus << " " << outcome.message;
  return out.str();
}

// Catches a preload that fetches more or less of a file than asked (the whole file, bytes the
// cache already held, the start of the media without its index), that reports other bytes than
// the cache holds, or leaves the load's headers out.
TEST_F(MediaPreloaderTest, FetchesTheStartOfAFileByBytesOrByItsIndex) {
  const std::string longClip = proxyClips().longClip;
  const std::string tail = proxyClips().longTail;
  const uint64_t longSize = clipBytes(longClip).size();
  const uint64_t tailSize = clipBytes(tail).size();
  const uint64_t firstSecond = packetsEndOfFirst(mediaClips().dir + "/" + longClip, 1000);
  const uint64_t tailSecond = packetsEndOfFirst(mediaClips().dir + "/" + tail, 1000);
  ASSERT_GT(firstSecond, 0u);

  // The first bytes, exactly.
  VodPreloadOutcome outcome = preload(of("/origin/" + longClip, 300000));
  EXPECT_EQ(outcome.kind, VodPreloadOutcome::Kind::kDone) << describe(outcome);
  EXPECT_EQ(outcome.bytesCached, 300000);
  EXPECT_EQ(server_.sentBytes(longClip), 300000);
  // Its first second: what its index says, and no byte the cache held fetched again.
  outcome = preload(of("/origin/" + longClip + "?t=2", 0, 1000));
  EXPECT_EQ(outcome.kind, VodPreloadOutcome::Kind::kDone) << describe(outcome);
  EXPECT_GE(static_cast<uint64_t>(outcome.bytesCached), firstSecond);
  EXPECT_LT(outcome.bytesCached, longSize / 4);
  EXPECT_EQ(server_.sentBytes(longClip), outcome.bytesCached);
  // A file that keeps its index after its media: its start, and the index at its end.
  outcome = preload(of("/origin/" + tail, 0, 1000));
  EXPECT_EQ(outcome.kind, VodPreloadOutcome::Kind::kDone) << describe(outcome);
  EXPECT_GE(static_cast<uint64_t>(outcome.bytesCached), tailSecond);
  const std::vector<ByteRange> ranges = held(server_.url("/origin/" + tail));
  ASSERT_FALSE(ranges.empty());
  EXPECT_EQ(ranges.back().end, tailSize) << "the index at the end is not cached";
  EXPECT_LT(static_cast<uint64_t>(server_.sentBytes(tail)), tailSize);

  for (const MediaServer::Request& request : server_.requests()) {
    EXPECT_EQ(request.header("X-Via"), "preload") << request.path;
  }
}

// Catches an HLS preload that caches what a later play does not read (segments under other keys
// than the proxy's, relative or absolute), fetches more segments than cover the duration or the
// bytes, or reports less than the cache holds.
TEST_F(MediaPreloaderTest, FetchesAnHlsStreamsPlaylistAndTheSegmentsCoveringTheStart) {
  const uint64_t seg0 = clipBytes("hls/seg0.ts").size();
  const uint64_t seg1 = clipBytes("hls/seg1.ts").size();
  const struct {
    const char* name;
    std::string query;
    int64_t bytes;
    int64_t durationMs;
    uint64_t segmentsSent;  // seg0.ts 1.2 s, seg1.ts 0.8 s
  } kCases[] = {
      {"1 s: the first segment", "", 0, 1000, seg0},
      {"1.5 s, absolute segment urls: both", "?absolute=1", 0, 1500, seg0 + seg1},
      {"a byte: the first segment", "?t=3", 1, 0, seg0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each on a cache of its own.
    const TempFolder folder;
    DiskStoreOptions options;
    options.folder = folder.path();
    store_ = DiskByteStore::open(options).store;
    MediaProxy::Options proxyOptions;
    proxyOptions.store = store_;
    proxy_ = std::make_shared<MediaProxy>(proxyOptions);
    preloader_ = std::make_unique<MediaPreloader>(proxy_, store_, loop_.poster());
    const int64_t before = server_.sentBytes("hls/seg0.ts") + server_.sentBytes("hls/seg1.ts");
    const VodPreloadOutcome outcome =
        preload(of("/origin/hls/index.m3u8" + c.query, c.bytes, c.durationMs));
    EXPECT_EQ(outcome.kind, VodPreloadOutcome::Kind::kDone) << describe(outcome);
    const int64_t sent =
        server_.sentBytes("hls/seg0.ts") + server_.sentBytes("hls/seg1.ts") - before;
    EXPECT_EQ(static_cast<uint64_t>(sent), c.segmentsSent);
    EXPECT_GT(static_cast<uint64_t>(outcome.bytesCached), c.segmentsSent);
    // Cached under the segments' own urls, as a play resolves them.
    EXPECT_FALSE(held(server_.url("/origin/hls/seg0.ts")).empty());
    preloader_.reset();
    proxy_.reset();
  }
}

// Catches a failure told as another (an expired token's 403 as not found, a missing file as the
// network), without the server's status, or in other words than the player's.
TEST_F(MediaPreloaderTest, FailsAsTheOriginFailed) {
  using Kind = VodPreloadOutcome::Kind;
  const std::string missing = mediaClips().dir + "/no-such-clip.mp4";
  const struct {
    const char* name;
    std::string url;
    Kind kind;
    int32_t status;
    std::string message;  // the whole, or a part
  } kCases[] = {
      {"404", server_.url("/missing.mp4"), Kind::kNotFound, 404, "HTTP 404 Not Found"},
      {"410", server_.url("/answer/410/clip.mp4"), Kind::kNotFound, 410, "HTTP 410 Gone"},
      {"403", server_.url("/answer/403/clip.mp4"), Kind::kRefused, 403, "HTTP 403 Forbidden"},
      {"503", server_.url("/answer/503/clip.mp4"), Kind::kRefused, 503,
       "HTTP 503 Service Unavailable"},
      {"a segment not found", server_.url("/elsewhere.m3u8?at=/nowhere/"), Kind::kNotFound, 404,
       "HTTP 404"},
      {"no server", "http://127.0.0.1:1/clip.mp4", Kind::kNetwork, 0, ""},
      {"no answer", server_.url("/silent.mp4"), Kind::kNetwork, 0, "no response from the server"},
      {"no media", server_.url("/origin/" + proxyClips().noise), Kind::kRefused, 0,
       "no media the player reads"},
      {"no such file", missing, Kind::kNotFound, 0, "no such file"},
      {"a scheme it does not play", "rtmp://127.0.0.1/live", Kind::kRefused, 0, "rtmp"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    VodPreloadRequest request;
    request.url = c.url;
    request.durationMs = 1000;
    const VodPreloadOutcome outcome = preload(request);
    EXPECT_EQ(outcome.kind, c.kind) << describe(outcome);
    EXPECT_EQ(outcome.httpStatus, c.status) << describe(outcome);
    EXPECT_NE(outcome.message.find(c.message), std::string::npos) << describe(outcome);
    EXPECT_EQ(outcome.bytesCached, 0);
  }
  VodPreloadRequest local;
  local.url = mediaClips().mp4;
  local.bytes = 1000;
  const VodPreloadOutcome file = preload(local);
  EXPECT_EQ(file.kind, Kind::kDone) << describe(file);
  EXPECT_EQ(file.bytesCached, 0);
}

// Catches a preload that takes the shared link before what a player reads: with one transfer at a
// time, while a playing item's read holds it, a preload and a prepared item's read wait, and the
// prepared one goes first.
TEST_F(MediaPreloaderTest, APreloadGivesWayToWhatPlayersRead) {
  MediaProxy::Options options;
  options.store = store_;
  options.maxTransfers = 1;
  options.chunkBytes = 64 * 1024;
  proxy_ = std::make_shared<MediaProxy>(options);
  preloader_ = std::make_unique<MediaPreloader>(proxy_, store_, loop_.poster());
  // A client of a route's first `bytes`, on a thread of its own.
  const auto read = [&](const std::string& name, const std::string& item, RoutePriority priority,
                        size_t bytes) {
    RouteSource source;
    source.url = server_.url("/origin/" + name);
    source.headers = {{"X-Item", item}};
    source.priority = priority;
    return std::thread([route = std::shared_ptr<ProxyRoute>(proxy_->open(source)), bytes] {
      const std::optional<OriginUrl> local = parseOriginUrl(route->url());
      httplib::Client client(local->origin);
      client.set_read_timeout(30, 0);
      client.Get(local->target, {{"Range", "bytes=0-" + std::to_string(bytes - 1)}},
                 [](const char*, size_t) { return true; });
    });
  };
  // Two chunks at 128 kB/s: a second that holds the link.
  std::thread playing =
      read(proxyClips().noise + "?rate=131072", "playing", RoutePriority::kPlaying, 2 * 65536);
  ASSERT_TRUE(runUntil([&] { return server_.sentBytes(proxyClips().noise) > 0; }));
  VodPreloadRequest request = of("/origin/clip.mp4", 30000);
  request.headers = {{"X-Item", "preload"}};
  start(request);
  std::thread prepared = read(proxyClips().smallNoise, "prepared", RoutePriority::kPrepared, 65536);
  EXPECT_TRUE(runUntil([&] { return !heard_.empty(); }));
  playing.join();
  prepared.join();
  std::vector<std::string> items;
  for (const MediaServer::Request& r : server_.requests()) items.push_back(r.header("X-Item"));
  const auto preload = std::find(items.begin(), items.end(), "preload");
  ASSERT_NE(preload, items.end());
  EXPECT_NE(std::find(items.begin(), preload, "prepared"), preload)
      << "the preload went before the prepared item";
}

// Catches a stopped preload that goes on fetching (the origin still sending for it), or that is
// heard of after all.
TEST_F(MediaPreloaderTest, AStoppedPreloadStopsFetchingAndIsNotHeardOf) {
  const std::string name = proxyClips().noise;
  const int64_t size = static_cast<int64_t>(clipBytes(name).size());
  const int64_t id = start(of("/origin/" + name + "?rate=262144", size));
  ASSERT_TRUE(runUntil([&] { return server_.sentBytes(name) > 300000; }));
  preloader_->stopPreload(id);
  runFor(500);
  const int64_t stopped = server_.sentBytes(name);
  runFor(1000);
  EXPECT_EQ(server_.sentBytes(name), stopped);
  EXPECT_LT(stopped, size);
  EXPECT_TRUE(heard_.empty());
  // Stopping one that is over, or one never started, does nothing.
  preloader_->stopPreload(id);
  preloader_->stopPreload(id + 100);
}

}  // namespace
}  // namespace vyn::testing
