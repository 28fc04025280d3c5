// The media proxy over the loopback server, as the engine meets it: byte for byte what the origin
// has, however the origin serves it; no more from the origin than what was read plus a chunk; the
// origin's failures relayed and kept; https verified; HLS playlists rewritten into routes; the
// shared link's transfers by priority; the cache consulted and filled.
#include "players/media/media_proxy.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "players/media/cache/cache_key.h"
#include "players/media/media_server.h"
#include "players/media/memory_byte_store.h"
#include "players/media/origin_url.h"
#include "players/media/proxy_clips.h"
#include "players/media/test_certificates.h"

namespace vyn::testing {
namespace {

constexpr size_t kChunk = size_t{64} * 1024;

// Waits (a bounded while) until `done` holds.
bool eventually(const std::function<bool()>& done, int ms = 10000) {
  for (int waited = 0; waited < ms && !done(); waited += 10) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

// What a client got for a GET.
struct Fetched {
  int status = 0;  // 0: no response
  std::string body;
  std::string contentRange;
  httplib::Error error = httplib::Error::Success;  // Read: the body was cut off
};

Fetched get(const std::string& url, const std::string& range = "") {
  const std::optional<OriginUrl> at = parseOriginUrl(url);
  Fetched fetched;
  if (!at) return fetched;
  httplib::Client client(at->origin);
  client.set_read_timeout(20, 0);
  httplib::Headers headers;
  if (!range.empty()) headers.emplace("Range", range);
  const httplib::Result result = client.Get(
      at->target, headers,
      [&](const httplib::Response& response) {
        fetched.status = response.status;
        fetched.contentRange = response.get_header_value("Content-Range");
        return true;
      },
      [&](const char* data, size_t size) {
        fetched.body.append(data, size);
        return true;
      });
  fetched.error = result.error();
  return fetched;
}

// A client that reads `most` bytes of a url's body and then stops reading, its connection kept
// open with a small receive buffer (as a paused engine's is, its read-ahead full), until it goes.
class StalledReader {
 public:
  StalledReader(const std::string& url, size_t most) {
    thread_ = std::thread([this, url, most] {
      const std::optional<OriginUrl> at = parseOriginUrl(url);
      httplib::Client client(at->origin);
      client.set_read_timeout(30, 0);
      client.set_socket_options([](socket_t socket) {
        const int bytes = 16 * 1024;
        setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
      });
      client.Get(at->target, [&](const char*, size_t size) {
        std::unique_lock<std::mutex> lock(mutex_);
        read_ += size;
        if (read_ < most) return true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return done_; });
        return false;
      });
    });
  }
  ~StalledReader() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  // Waits until it has read its bytes; what it read.
  size_t awaitStall(size_t most) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(20), [&] { return read_ >= most; });
    return read_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  size_t read_ = 0;
  bool done_ = false;
  std::thread thread_;
};

// Waits until the server's count for `name` stays put for a while; the count.
int64_t settledBytes(const MediaServer& server, const std::string& name) {
  int64_t last = -1;
  for (int i = 0; i < 100; ++i) {
    const int64_t now = server.sentBytes(name);
    if (now == last) return now;
    last = now;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  return last;
}

MediaProxy::Options quickOptions() {
  MediaProxy::Options options;
  options.chunkBytes = kChunk;
  options.timeoutSeconds = 1;
  return options;
}

class MediaProxyTest : public ::testing::Test {
 protected:
  explicit MediaProxyTest(MediaProxy::Options options = quickOptions())
      : proxy_(std::make_unique<MediaProxy>(std::move(options))) {}

  void SetUp() override {
    ASSERT_EQ(proxyClips().error, "");
    ASSERT_TRUE(server_.ok());
    ASSERT_TRUE(proxy_->ok());
  }

  std::unique_ptr<ProxyRoute> open(const std::string& url, const HeaderList& headers = {},
                                   const std::string& caFile = "",
                                   RoutePriority priority = RoutePriority::kPlaying) {
    RouteSource source;
    source.url = url;
    source.headers = headers;
    source.tlsCaFile = caFile;
    source.priority = priority;
    std::unique_ptr<ProxyRoute> route = proxy_->open(source);
    EXPECT_TRUE(route != nullptr) << url;
    return route;
  }

  MediaServer server_;
  std::unique_ptr<MediaProxy> proxy_;
};

// Catches bytes lost, doubled or shifted between chunks, a range served from the wrong offset,
// a Range-ignoring, chunked or compressing origin read as if it honoured ranges (one that sends
// its whole body as a 206 without saying which bytes, too: the file served again and again), a
// suffix range
// or one at the end served wrongly, and a local url that no longer ends as the origin's (the
// engine tells formats by it).
TEST_F(MediaProxyTest, ServesWhatTheOriginHasByteForByte) {
  const std::string file = clipBytes(proxyClips().smallNoise);
  const size_t size = file.size();
  const struct {
    const char* kind;
    bool lengthKnown;
  } kKinds[] = {{"", true},
                {"?ranges=ignore", true},
                {"?chunked=1", false},
                {"?chunked=206", false},
                {"?gzip=1", false}};
  const struct {
    const char* range;
    size_t first;
    size_t length;
  } kReads[] = {
      {"", 0, size},
      {"bytes=0-", 0, size},
      {"bytes=100000-300000", 100000, 200001},
      {"bytes=-5000", size - 5000, 5000},
      {"bytes=599000-", 599000, size - 599000},
      {"bytes=599000-9999999", 599000, size - 599000},
  };
  for (const auto& kind : kKinds) {
    SCOPED_TRACE(kind.kind);
    for (const auto& read : kReads) {
      SCOPED_TRACE(read.range);
      // Each read the first of its route: the proxy learns what the resource is from it.
      const std::unique_ptr<ProxyRoute> route =
          open(server_.url("/origin/" + proxyClips().smallNoise + kind.kind));
      EXPECT_TRUE(route->url().ends_with("/small-noise.bin")) << route->url();
      const Fetched fetched = get(route->url(), read.range);
      // And again, now that it knows.
      EXPECT_TRUE(get(route->url(), read.range).body == fetched.body);
      EXPECT_EQ(fetched.error, httplib::Error::Success);
      if (!kind.lengthKnown) {
        // Known from its start only, as its origin serves it.
        EXPECT_EQ(fetched.status, 200);
        EXPECT_TRUE(fetched.body == file);
        continue;
      }
      EXPECT_EQ(fetched.status, *read.range ? 206 : 200);
      EXPECT_TRUE(fetched.body == file.substr(read.first, read.length))
          << fetched.body.size() << " bytes";
      if (*read.range) {
        EXPECT_EQ(fetched.contentRange, "bytes " + std::to_string(read.first) + "-" +
                                            std::to_string(read.first + read.length - 1) + "/" +
                                            std::to_string(size));
      }
    }
  }
}

// Catches a proxy that fetches ahead of the engine (whole files for a prepared item), one whose
// socket buffers take megabytes past what was read, and a Range-ignoring origin read to its end
// while the engine waits.
TEST_F(MediaProxyTest, TheOriginSendsWhatWasReadPlusAChunk) {
  const std::string name = proxyClips().noise;
  const size_t size = clipBytes(name).size();
  constexpr size_t kRead = 300 * 1024;
  const struct {
    const char* kind;
    // Whether the server's count is what crossed the link: an origin that ignores ranges goes
    // on writing into its own send buffer (megabytes on loopback) while the proxy reads no more,
    // so there what the proxy received is.
    bool atServer;
  } kCases[] = {{"", true}, {"?ranges=ignore", false}};
  // Beyond what was read: a chunk in the engine's connection, one in the proxy, the buffers.
  constexpr size_t kSlack = 2 * kChunk + 192 * 1024;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.kind);
    MediaServer server;
    const std::unique_ptr<ProxyRoute> route = open(server.url("/origin/" + name + c.kind));
    int64_t sent = 0;
    {
      StalledReader reader(route->url(), kRead);
      ASSERT_GE(reader.awaitStall(kRead), kRead);
      sent = settledBytes(server, name);
      const uint64_t received = route->counts().fromOrigin;
      EXPECT_LE(c.atServer ? static_cast<uint64_t>(sent) : received, kRead + kSlack);
      if (c.atServer) {
        EXPECT_EQ(received, static_cast<uint64_t>(sent));
      } else {
        sent = static_cast<int64_t>(received);
      }
    }
    // The same read straight from the origin, for the figure.
    MediaServer direct;
    int64_t sentDirect = 0;
    {
      StalledReader reader(direct.url("/origin/" + name + c.kind), kRead);
      reader.awaitStall(kRead);
      sentDirect = settledBytes(direct, name);
    }
    std::printf(
        "[ figures  ] %s: %zu of %zu bytes read; %s %lld through the proxy, %lld straight\n",
        *c.kind ? c.kind : "ranges honoured", kRead, size,
        c.atServer ? "the origin sent" : "the proxy received", static_cast<long long>(sent),
        static_cast<long long>(sentDirect));
  }
}

// Catches failures the UI would no longer tell apart through the proxy: an error status not
// relayed to the engine or not kept with its reason, a redirect limit other than the engine's,
// a silent server or a refused connection answered as something else, and a body cut off
// mid-way served as a clean end (a false "ended").
TEST_F(MediaProxyTest, RelaysAndKeepsTheOriginsFailures) {
  MediaServer other;
  const struct {
    const char* name;
    std::string url;
    std::string range;
    int status;  // what the engine's request gets
    std::optional<OriginFailure::Kind> kind;
    std::string message;
  } kCases[] = {
      {"404", server_.url("/missing.mp4"), "bytes=0-", 404, OriginFailure::Kind::kStatus,
       "HTTP 404 Not Found"},
      {"403", server_.url("/answer/403/clip.mp4"), "", 403, OriginFailure::Kind::kStatus,
       "HTTP 403 Forbidden"},
      {"401", server_.url("/answer/401/clip.mp4"), "", 401, OriginFailure::Kind::kStatus,
       "HTTP 401 Unauthorized"},
      {"503", server_.url("/answer/503/clip.mp4"), "bytes=0-", 503, OriginFailure::Kind::kStatus,
       "HTTP 503 Service Unavailable"},
      {"a range past the end", server_.url("/origin/clip.mp4"), "bytes=9000000-", 416,
       OriginFailure::Kind::kStatus, "HTTP 416 Range Not Satisfiable"},
      {"8 redirects", server_.url("/hops/8/origin/clip.mp4"), "bytes=0-", 206, std::nullopt, ""},
      {"9 redirects", server_.url("/hops/9/origin/clip.mp4"), "bytes=0-", 502,
       OriginFailure::Kind::kTooManyRedirects, "too many redirects"},
      {"a redirect loop", server_.url("/loop"), "", 502, OriginFailure::Kind::kTooManyRedirects,
       "too many redirects"},
      {"a redirect to another host", server_.url("/away?to=" + other.url("/origin/clip.mp4")),
       "bytes=0-", 206, std::nullopt, ""},
      {"a server that never answers", server_.url("/silent.mp4"), "bytes=0-", 504,
       OriginFailure::Kind::kNoResponse, "no response from the server"},
      {"connection refused", "http://127.0.0.1:1/clip.mp4", "bytes=0-", 502,
       OriginFailure::Kind::kConnection, "Connection refused"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::unique_ptr<ProxyRoute> route = open(c.url);
    const Fetched fetched = get(route->url(), c.range);
    EXPECT_EQ(fetched.status, c.status);
    EXPECT_EQ(route->failure().has_value(), c.kind.has_value());
    if (c.kind && route->failure()) {
      EXPECT_EQ(route->failure()->kind, *c.kind);
      EXPECT_EQ(route->failure()->message, c.message);
    }
    if (!c.kind) {
      EXPECT_TRUE(fetched.body == clipBytes("clip.mp4"));
    }
  }
  // A range past the end of what the proxy knows is its own answer.
  const std::unique_ptr<ProxyRoute> route = open(server_.url("/origin/clip.mp4"));
  ASSERT_EQ(get(route->url()).status, 200);
  const size_t requests = server_.requests().size();
  EXPECT_EQ(get(route->url(), "bytes=9000000-").status, 416);
  EXPECT_EQ(server_.requests().size(), requests);
}

// Catches a body that broke off at the origin served as a clean end, so that the engine ends
// early as if the media ended, and a cut that is not kept for the player.
TEST_F(MediaProxyTest, ABodyCutOffIsACutConnection) {
  const std::string name = proxyClips().noise;
  for (const char* kind : {"?cutAt=300000", "?cutAt=300000&ranges=ignore"}) {
    SCOPED_TRACE(kind);
    const std::unique_ptr<ProxyRoute> route = open(server_.url("/origin/" + name + kind));
    const Fetched fetched = get(route->url());
    EXPECT_EQ(fetched.status, 200);
    EXPECT_EQ(fetched.error, httplib::Error::Read) << "a clean end";
    EXPECT_EQ(fetched.body.size(), 300000u);
    ASSERT_TRUE(route->failure());
    EXPECT_EQ(route->failure()->kind, OriginFailure::Kind::kBrokenOff);
  }
}

// Catches a load's headers missing from a request to the origin (a chunk's, a redirect's
// target's, a segment's), a compressed answer asked for on a ranged fetch, and ranges that are
// not bounded by the chunk.
TEST_F(MediaProxyTest, EveryOriginRequestCarriesTheLoadsHeadersAndABoundedRange) {
  MediaServer other;
  const std::unique_ptr<ProxyRoute> route =
      open(server_.url("/away?to=" + other.url("/origin/" + proxyClips().noise)),
           {{"X-Token", "secret"}, {"Referer", "https://app.example/"}});
  ASSERT_EQ(get(route->url()).body.size(), clipBytes(proxyClips().noise).size());
  const std::vector<MediaServer::Request> origin = other.requests();
  ASSERT_GE(origin.size(), 2u);
  // After the first, chunks go straight to where the redirect led.
  EXPECT_EQ(server_.requests().size(), 1u);
  for (const MediaServer::Request& request : origin) {
    SCOPED_TRACE(request.header("Range"));
    EXPECT_EQ(request.header("X-Token"), "secret");
    EXPECT_EQ(request.header("Referer"), "https://app.example/");
    EXPECT_EQ(request.header("Accept-Encoding"), "identity");
    unsigned long long first = 0, last = 0;
    ASSERT_EQ(std::sscanf(request.header("Range").c_str(), "bytes=%llu-%llu", &first, &last), 2);
    EXPECT_LE(last - first + 1, kChunk);
  }
  EXPECT_EQ(server_.requests().front().header("X-Token"), "secret");
}

// Catches https that accepts any certificate through the proxy (the load's headers would go to
// whoever answers), a verification failure without the engine's words, and the tests' authority
// trusted without being given.
TEST_F(MediaProxyTest, HttpsIsVerifiedAsTheEngineVerifiesIt) {
  const TestCertificates& certificates = testCertificates();
  ASSERT_EQ(certificates.error, "");
  MediaServer trusted(&certificates.loopback);
  MediaServer otherHost(&certificates.otherHost);
  MediaServer selfSigned(&certificates.selfSigned);
  const struct {
    const char* name;
    MediaServer& server;
    std::string caFile;
    std::string message;  // empty: it plays
  } kCases[] = {
      {"trusted", trusted, certificates.authority, ""},
      {"the tests' authority not given", trusted, "", "TLS: Peer certificate failed verification"},
      {"self-signed", selfSigned, certificates.authority,
       "TLS: Peer certificate failed verification"},
      {"for another host", otherHost, certificates.authority,
       "TLS: The certificate's owner does not match hostname 127.0.0.1"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const size_t before = c.server.requests().size();
    const std::unique_ptr<ProxyRoute> route =
        open(c.server.url("/origin/clip.mp4"), {{"X-Token", "secret"}}, c.caFile);
    const Fetched fetched = get(route->url(), "bytes=0-");
    if (c.message.empty()) {
      EXPECT_EQ(fetched.status, 206);
      EXPECT_TRUE(fetched.body == clipBytes("clip.mp4"));
      EXPECT_FALSE(route->failure());
      continue;
    }
    EXPECT_EQ(fetched.status, 502);
    ASSERT_TRUE(route->failure());
    EXPECT_EQ(route->failure()->kind, OriginFailure::Kind::kCertificate);
    EXPECT_EQ(route->failure()->message, c.message);
    EXPECT_EQ(c.server.requests().size(), before) << "a request reached the server";
  }
}

// The lines of a playlist that name something, in order.
std::vector<std::string> uriLines(const std::string& playlist) {
  std::vector<std::string> out;
  std::istringstream in(playlist);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] != '#') out.push_back(line);
  }
  return out;
}

// Catches segments, variants and renditions fetched past the proxy (their bytes uncounted and
// unbounded, without the load's headers), a segment's bytes changed, absolute urls at another
// host left as they were, and relative urls resolved against the proxy instead of the origin.
TEST_F(MediaProxyTest, PlaylistsAreRewrittenIntoRoutesOfTheirOwn) {
  MediaServer segments;
  const std::string base = "http://127.0.0.1:";
  {
    std::ofstream(mediaClips().dir + "/master.m3u8")
        << "#EXTM3U\n#EXT-X-MEDIA:TYPE=VIDEO,GROUP-ID=\"v\",NAME=\"main\",URI=\"/hls/index.m3u8\"\n"
           "#EXT-X-STREAM-INF:BANDWIDTH=100000,VIDEO=\"v\"\n/hls/index.m3u8\n";
  }
  const struct {
    const char* name;
    std::string url;
    MediaServer& segmentServer;
  } kCases[] = {
      {"relative segments", server_.url("/hls/index.m3u8"), server_},
      {"absolute segments at another host",
       server_.url("/elsewhere.m3u8?at=" + segments.url("/hls/")), segments},
      {"a master playlist", server_.url("/origin/master.m3u8"), server_},
  };
  const HeaderList headers{{"X-Token", "secret"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::unique_ptr<ProxyRoute> route = open(c.url, headers);
    std::string playlist = get(route->url()).body;
    if (std::string(c.name) == "a master playlist") {
      EXPECT_NE(playlist.find("URI=\"" + base), std::string::npos) << playlist;
      const std::vector<std::string> variants = uriLines(playlist);
      ASSERT_EQ(variants.size(), 1u);
      playlist = get(variants[0]).body;
    }
    const std::vector<std::string> lines = uriLines(playlist);
    ASSERT_FALSE(lines.empty()) << playlist;
    const size_t before = c.segmentServer.requests().size();
    uint64_t served = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_TRUE(lines[i].starts_with(base)) << lines[i];
      EXPECT_TRUE(lines[i].ends_with("seg" + std::to_string(i) + ".ts")) << lines[i];
      const Fetched segment = get(lines[i], "bytes=0-");
      EXPECT_TRUE(segment.body == clipBytes("hls/seg" + std::to_string(i) + ".ts"));
      served += segment.body.size();
    }
    const std::vector<MediaServer::Request> requests = c.segmentServer.requests();
    EXPECT_GE(requests.size() - before, lines.size());
    for (size_t i = before; i < requests.size(); ++i) {
      EXPECT_EQ(requests[i].header("X-Token"), "secret") << requests[i].path;
    }
    // Counted once the bytes are in the engine's connection, which the reader may see first.
    EXPECT_TRUE(eventually([&] { return route->counts().toEngine >= served; }));
    EXPECT_GE(route->counts().fromOrigin, served);
  }
}

// Catches a whole playlist fetched from its origin each time the engine asks for it (it asks twice
// as it opens an HLS stream: a round trip more before the first frame), and a live one served
// as it was first fetched (its new segments never seen).
TEST_F(MediaProxyTest, AWholePlaylistIsFetchedOnceALiveOneEachTime) {
  const struct {
    const char* name;
    std::string path;
    size_t originRequests;
  } kCases[] = {
      {"a playlist that ends", "/hls/index.m3u8", 1},
      {"a live playlist", "/live/index.m3u8", 2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::unique_ptr<ProxyRoute> route = open(server_.url(c.path));
    const std::string first = get(route->url()).body;
    EXPECT_EQ(get(route->url()).body.empty(), first.empty());
    size_t asked = 0;
    for (const MediaServer::Request& request : server_.requests()) {
      if (request.path == c.path) ++asked;
    }
    EXPECT_EQ(asked, c.originRequests);
    EXPECT_FALSE(uriLines(first).empty()) << first;
  }
}

class PacedProxyTest : public MediaProxyTest {
 protected:
  static MediaProxy::Options oneAtATime() {
    MediaProxy::Options options = quickOptions();
    options.maxTransfers = 1;
    return options;
  }
  PacedProxyTest() : MediaProxyTest(oneAtATime()) {}

  // A route to the noise at 128 kB/s (a chunk in half a second), its requests told by "X-Item".
  std::unique_ptr<ProxyRoute> paced(const std::string& item, RoutePriority priority) {
    return open(server_.url("/origin/" + proxyClips().noise + "?rate=131072"), {{"X-Item", item}},
                "", priority);
  }
  // The items of the origin's requests from the `from`th on.
  std::vector<std::string> items(size_t from) const {
    std::vector<std::string> out;
    const std::vector<MediaServer::Request> requests = server_.requests();
    for (size_t i = from; i < requests.size(); ++i) out.push_back(requests[i].header("X-Item"));
    return out;
  }
};

// Catches a shared link that serves transfers as they came (a preload's chunks ahead of the
// playing item's, the visible item starved), and a priority read once so that a prepared item
// that starts playing keeps waiting behind the others.
TEST_F(PacedProxyTest, TheHigherPriorityChunkGoesFirst) {
  const std::unique_ptr<ProxyRoute> background = paced("background", RoutePriority::kBackground);
  const std::unique_ptr<ProxyRoute> prepared = paced("prepared", RoutePriority::kPrepared);
  const std::unique_ptr<ProxyRoute> playing = paced("playing", RoutePriority::kPlaying);
  const std::unique_ptr<ProxyRoute> raised = paced("raised", RoutePriority::kBackground);
  const std::string oneChunk = "bytes=0-" + std::to_string(kChunk - 1);
  // The preload reads on and on; while its chunk comes, the others ask for one each. Counted from
  // once the server has the preload's first request, which may reach it after its slot is taken.
  const size_t before = server_.requests().size();
  std::thread preload([&] { get(background->url(), "bytes=0-" + std::to_string(4 * kChunk - 1)); });
  ASSERT_TRUE(eventually([&] { return proxy_->runningTransfers() == 1; }));
  ASSERT_TRUE(eventually([&] { return server_.requests().size() > before; }));
  const size_t from = server_.requests().size();
  std::vector<std::thread> readers;
  for (const ProxyRoute* route : {prepared.get(), raised.get(), playing.get()}) {
    const int waiting = proxy_->waitingTransfers();
    readers.emplace_back([&, url = route->url()] { get(url, oneChunk); });
    ASSERT_TRUE(eventually([&] { return proxy_->waitingTransfers() == waiting + 1; }));
  }
  raised->setPriority(RoutePriority::kPlaying);
  for (std::thread& reader : readers) reader.join();
  preload.join();
  const std::vector<std::string> order = items(from);
  ASSERT_GE(order.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 4),
            (std::vector<std::string>{"raised", "playing", "prepared", "background"}));
}

// Catches a cache that is not consulted before the network (the same bytes fetched twice), not
// filled as the proxy fetches (also what it passes over on a Range-ignoring origin), keyed
// otherwise than the cache's rule says, and a cache that refuses writes failing the read.
TEST_F(MediaProxyTest, TheCacheIsReadFirstAndFilledAsTheOriginSends) {
  const std::string name = proxyClips().noise;
  const std::string file = clipBytes(name);
  auto store = std::make_shared<MemoryByteStore>();
  MediaProxy::Options options = quickOptions();
  options.store = store;
  MediaProxy proxy(options);
  const auto route = [&](const std::string& url, std::optional<std::string> key = std::nullopt) {
    RouteSource source;
    source.url = url;
    source.cacheKey = std::move(key);
    return proxy.open(source);
  };
  const std::string url = server_.url("/origin/" + name);
  // A part, then the whole: only the rest comes from the origin.
  {
    const std::unique_ptr<ProxyRoute> first = route(url + "?t=1");
    EXPECT_TRUE(get(first->url(), "bytes=0-299999").body == file.substr(0, 300000));
    EXPECT_EQ(store->held(url), 300000u);
    const std::unique_ptr<ProxyRoute> second = route(url + "?t=2");
    const int64_t before = server_.sentBytes(name);
    EXPECT_TRUE(get(second->url()).body == file);
    EXPECT_EQ(second->counts().fromStore, 300000u);
    EXPECT_EQ(static_cast<size_t>(server_.sentBytes(name) - before), file.size() - 300000);
    EXPECT_EQ(store->held(url), file.size());
  }
  // A middle part, then the whole: the origin sends what the part asks for (the first read of a
  // resource too), and no byte twice, the chunk before the part ending where the part begins.
  {
    const std::unique_ptr<ProxyRoute> middle = route(url, "middle");
    const int64_t first = server_.sentBytes(name);
    EXPECT_TRUE(get(middle->url(), "bytes=100000-109999").body == file.substr(100000, 10000));
    EXPECT_EQ(server_.sentBytes(name) - first, 10000);
    const int64_t before = server_.sentBytes(name);
    const std::unique_ptr<ProxyRoute> whole = route(url, "middle");
    EXPECT_TRUE(get(whole->url()).body == file);
    EXPECT_EQ(static_cast<size_t>(server_.sentBytes(name) - before), file.size() - 10000);
  }
  // All of it from the cache: the origin is not asked.
  {
    const size_t requests = server_.requests().size();
    const std::unique_ptr<ProxyRoute> third = route(url + "?t=3");
    EXPECT_TRUE(get(third->url(), "bytes=1000-").body == file.substr(1000));
    EXPECT_EQ(server_.requests().size(), requests);
    EXPECT_EQ(third->counts().fromOrigin, 0u);
  }
  // What a Range-ignoring origin sends before the offset asked for is kept too, under the UI's
  // key.
  {
    const std::unique_ptr<ProxyRoute> ignoring = route(url + "?ranges=ignore", "ui-key");
    EXPECT_TRUE(get(ignoring->url(), "bytes=1000000-1065535").body == file.substr(1000000, 65536));
    EXPECT_GE(store->held(cacheKeyFor(url, "ui-key")), 1065536u);
  }
  // What the cache holds of an older version of the resource is told apart by its validator: the
  // read breaks off, the failure says why, and the cache forgets the old bytes.
  {
    const std::string key = cacheKeyFor(url, "old-version");
    store->setResource(key, {file.size(), "video/mp4", "\"old\""});
    const std::string stale(1000, 'x');
    store->write(key, 0, std::span(reinterpret_cast<const uint8_t*>(stale.data()), stale.size()));
    const std::unique_ptr<ProxyRoute> changed = route(url, "old-version");
    const Fetched fetched = get(changed->url());
    EXPECT_EQ(fetched.error, httplib::Error::Read);
    ASSERT_TRUE(changed->failure());
    EXPECT_EQ(changed->failure()->kind, OriginFailure::Kind::kChanged);
    EXPECT_EQ(store->resource(key)->validator, "\"" + std::to_string(file.size()) + "\"");
    EXPECT_EQ(store->held(key), 0u);
    // The engine's next request reads the new one.
    EXPECT_TRUE(get(changed->url()).body == file);
  }
  // A cache that refuses writes leaves the reads whole.
  {
    store->writable = false;
    const std::unique_ptr<ProxyRoute> refused = route(url + "?ranges=ignore", "refused-key");
    EXPECT_TRUE(get(refused->url()).body == file);
    EXPECT_EQ(store->held(cacheKeyFor(url, "refused-key")), 0u);
  }
}

// Catches an HLS stream that cannot play from the cache once its origin is gone (its playlist
// never kept, its segments kept under other keys than a later play's, a kept playlist naming what
// only its first url resolved), and a live playlist served from the cache though it moves on.
TEST_F(MediaProxyTest, PlaylistsThatStayAreCachedLiveOnesAreFetchedAgain) {
  for (const char* query : {"", "?absolute=1"}) {
    SCOPED_TRACE(std::string("segments named as in /origin/hls/index.m3u8") + query);
    auto store = std::make_shared<MemoryByteStore>();
    MediaProxy::Options options = quickOptions();
    options.store = store;
    MediaProxy proxy(options);
    auto origin = std::make_unique<MediaServer>();
    const std::string url = origin->url("/origin/hls/index.m3u8") + query;
    // What a play reads: the playlist, then every segment it names; the segments' bodies.
    const auto play = [&] {
      RouteSource source;
      source.url = url;
      const std::unique_ptr<ProxyRoute> route = proxy.open(source);
      const Fetched playlist = get(route->url());
      EXPECT_EQ(playlist.status, 200);
      std::vector<std::string> bodies;
      for (const std::string& segment : uriLines(playlist.body)) {
        bodies.push_back(get(segment).body);
      }
      return bodies;
    };
    const std::vector<std::string> first = play();
    ASSERT_FALSE(first.empty());
    origin.reset();
    const std::vector<std::string> again = play();
    ASSERT_EQ(again.size(), first.size());
    for (size_t i = 0; i < again.size(); ++i) {
      EXPECT_TRUE(again[i] == clipBytes("hls/seg" + std::to_string(i) + ".ts")) << i;
    }
  }
  auto store = std::make_shared<MemoryByteStore>();
  MediaProxy::Options options = quickOptions();
  options.store = store;
  MediaProxy proxy(options);
  RouteSource live;
  live.url = server_.url("/live/index.m3u8");
  const std::unique_ptr<ProxyRoute> route = proxy.open(live);
  const auto asked = [&] {
    const std::vector<MediaServer::Request> requests = server_.requests();
    return std::count_if(requests.begin(), requests.end(), [](const MediaServer::Request& r) {
      return r.path == "/live/index.m3u8";
    });
  };
  const auto before = asked();
  EXPECT_EQ(get(route->url()).status, 200);
  EXPECT_EQ(get(route->url()).status, 200);
  EXPECT_EQ(asked() - before, 2);
}

// Catches a route still served after its player let it go, and a proxy whose destructor hangs
// on a request in progress or leaves it looking complete.
TEST_F(MediaProxyTest, ARouteLastsWhileHeldAndTheProxyStopsMidRead) {
  std::unique_ptr<ProxyRoute> route = open(server_.url("/origin/clip.mp4"));
  const std::string url = route->url();
  EXPECT_EQ(get(url).status, 200);
  route.reset();
  EXPECT_EQ(get(url).status, 404);

  const std::unique_ptr<ProxyRoute> slow =
      open(server_.url("/origin/" + proxyClips().noise + "?rate=65536"));
  Fetched fetched;
  std::thread reader([&] { fetched = get(slow->url()); });
  ASSERT_TRUE(eventually([&] { return slow->counts().toEngine > 0; }));
  proxy_.reset();
  reader.join();
  EXPECT_EQ(fetched.error, httplib::Error::Read);
  EXPECT_LT(fetched.body.size(), clipBytes(proxyClips().noise).size());
}

}  // namespace
}  // namespace vyn::testing
