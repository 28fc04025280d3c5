/*
 * Fills the cache by reading a source through the proxy's local urls, and reports how that went. A
 * job probes the first bytes, learns from the route whether they are a playlist, and goes on as a
 * file or as an HLS stream. Its thread ends by posting the outcome; the platform thread then joins
 * it, drops its entry and tells the listener. The map of running work is used on the platform
 * thread alone, and a stop reaches the job through its atomic flag and its fetch.
 */
#include "players/media/media_preloader.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "players/media/hls_playlist.h"
#include "players/media/media_start.h"
#include "players/media/mpv_source.h"
#include "players/media/origin_fetch.h"
#include "players/media/origin_url.h"

namespace vyn {
namespace {

using Kind = VodPreloadOutcome::Kind;

// What is read first of a source: the start of a file's index, or the playlist.
constexpr uint64_t kProbeBytes = uint64_t{64} * 1024;
// The proxy may hold a preload's request back for as long as what plays needs the link: its own
// timeouts bound the origin's silence, this one only a proxy that stopped answering.
constexpr double kLocalTimeoutSeconds = 3600;

VodPreloadOutcome done(uint64_t bytesCached) {
  return {Kind::kDone, static_cast<int64_t>(bytesCached), 0, ""};
}

// Only a failure of kind kStatus carries a code: 404 becomes kNotFound with 404, 403 becomes
// kRefused with 403, and a failure without a status becomes kNetwork with 0.
VodPreloadOutcome failedAs(const OriginFailure& failure) {
  if (failure.kind != OriginFailure::Kind::kStatus) return {Kind::kNetwork, 0, 0, failure.message};
  const int code = failure.status.code;
  return {code == 404 || code == 410 ? Kind::kNotFound : Kind::kRefused, 0, code, failure.message};
}

// A local file is played from disk as it is.
VodPreloadOutcome localFile(const std::string& path) {
  struct stat file {};
  if (stat(path.c_str(), &file) != 0 || S_ISDIR(file.st_mode)) {
    return {Kind::kNotFound, 0, 0, "no such file: " + path};
  }
  return done(0);
}

HeaderList headerListOf(const TXVodPlayConfig::Headers& headers) {
  return {headers.begin(), headers.end()};
}

}  // namespace

// One preload, run on its thread; `cancel` from the platform thread.
struct MediaPreloader::Job {
  // What the proxy answered for a local url.
  struct Got {
    std::optional<OriginHead> head;
    std::optional<OriginFailure> failure;  // the exchange's own, when it failed
    std::string body;                      // when kept
    // Counted whether or not the body is kept.
    uint64_t size = 0;
    bool complete = false;
  };

  Job(MediaProxy& mediaProxy, VodPreloadRequest preload)
      : proxy(mediaProxy), request(std::move(preload)) {}

  VodPreloadOutcome run();
  void cancel() {
    cancelled = true;
    fetch.cancel();
  }

  MediaProxy& proxy;
  const VodPreloadRequest request;
  std::atomic<bool> cancelled{false};
  OriginFetch fetch;

 private:
  Got get(const std::string& url, std::optional<OriginRequest::Range> range, bool keep);
  // A head alone is not enough: a body that broke off has one too.
  bool ok(const Got& got) const { return got.head && got.complete; }
  // How a failed exchange failed: as the origin did, when it was the origin.
  VodPreloadOutcome failed(const Got& got) const;
  VodPreloadOutcome file(const Got& probe);
  VodPreloadOutcome stream(const std::string& playlist);
  // Fetches what `uri` names, if it is an http url (the proxy's), noting it among `fetched`.
  std::optional<VodPreloadOutcome> fetchInto(const std::string& uri, std::string* body,
                                             uint64_t* size);

  // Held as long as the job, since the proxy answers 404 for a route's urls once the route is
  // destroyed.
  std::unique_ptr<ProxyRoute> route_;
  std::vector<std::string> fetched_;
};

MediaPreloader::Job::Got MediaPreloader::Job::get(const std::string& url,
                                                  std::optional<OriginRequest::Range> range,
                                                  bool keep) {
  OriginRequest asked;
  asked.url = url;
  asked.range = range;
  asked.timeoutSeconds = kLocalTimeoutSeconds;
  Got got;
  const OriginOutcome outcome = fetch.run(
      asked,
      [&](const OriginHead& head) {
        got.head = head;
        return true;
      },
      [&](const char* data, size_t size) {
        got.size += size;
        if (keep) got.body.append(data, size);
        return true;
      });
  got.failure = outcome.failure;
  got.complete = outcome.complete;
  return got;
}

// The route's failure goes first, because the local exchange shows only what the proxy made of it:
// an origin that never answered comes through as a 504, which is the proxy's status and not the
// origin's. Needs route_ to be open.
VodPreloadOutcome MediaPreloader::Job::failed(const Got& got) const {
  if (const std::optional<OriginFailure> origin = route_->failure()) return failedAs(*origin);
  if (got.failure) return failedAs(*got.failure);
  return {Kind::kNetwork, 0, 0, "the read through the cache broke off"};
}

VodPreloadOutcome MediaPreloader::Job::run() {
  const MpvSource source = checkMpvSource(request.url);
  if (!source.error.empty()) return {Kind::kRefused, 0, 0, source.error};
  // What passed the check but is no origin url is taken for a path on disk.
  if (!parseOriginUrl(request.url)) return localFile(source.target);
  RouteSource routed;
  routed.url = request.url;
  routed.headers = headerListOf(request.headers);
  if (!request.cacheKey.empty()) routed.cacheKey = request.cacheKey;
  routed.priority = RoutePriority::kBackground;
  route_ = proxy.open(routed);
  if (!route_) return {Kind::kNetwork, 0, 0, "the cache's proxy does not serve"};
  fetched_.push_back(route_->url());
  // A small request is not exceeded by the probe: 1000 bytes ask for the range 0 to 999, while
  // 200000 ask for 0 to 65535 and leave the rest to file().
  const uint64_t probeBytes =
      request.bytes > 0 ? std::min<uint64_t>(static_cast<uint64_t>(request.bytes), kProbeBytes)
                        : kProbeBytes;
  Got probe = get(route_->url(), OriginRequest::Range{0, probeBytes - 1}, true);
  if (!ok(probe)) return failed(probe);
  // Can be asked only after the probe, as the proxy learns what a resource is by serving it.
  if (!route_->playlist()) return file(probe);
  // A playlist has to be parsed whole: one of 100000 bytes, of which the probe took 65536, is read
  // again without a range.
  if (probe.head->length && *probe.head->length > probe.size) {
    probe = get(route_->url(), std::nullopt, true);
    if (!ok(probe)) return failed(probe);
  }
  return stream(probe.body);
}

// A byte count wins over a duration: the media's index is read only when no bytes are asked for.
// `end` is exclusive throughout.
VodPreloadOutcome MediaPreloader::Job::file(const Got& probe) {
  const std::optional<uint64_t> length = probe.head->length;
  uint64_t end = static_cast<uint64_t>(std::max<int64_t>(request.bytes, 0));
  if (request.bytes <= 0) {
    const std::string url = route_->url();
    std::optional<Got> broken;
    // Answers from the probe where it can, which saves a request, and may return less than was
    // asked: with a probe of 65536 bytes, 1000 bytes at offset 65000 come back as 536.
    const ReadAt read = [&](uint64_t offset, uint8_t* into, size_t size) -> int64_t {
      if (length && offset >= *length) return 0;
      if (offset < probe.body.size()) {
        const size_t n = std::min<size_t>(size, probe.body.size() - static_cast<size_t>(offset));
        std::copy_n(probe.body.data() + offset, n, into);
        return static_cast<int64_t>(n);
      }
      Got got = get(url, OriginRequest::Range{offset, offset + size - 1}, true);
      // Past the end of a file whose length its origin did not say.
      if (got.failure && got.failure->status.code == 416) return 0;
      if (!ok(got)) {
        broken = std::move(got);
        return -1;
      }
      const size_t n = std::min(size, got.body.size());
      std::copy_n(got.body.data(), n, into);
      return static_cast<int64_t>(n);
    };
    const MediaStart start =
        mediaStartOf(request.durationMs, length, parseOriginUrl(request.url)->name, read);
    // Goes before start.error, because mediaStartOf sees a failed read only as -1: a broken
    // connection would otherwise be reported as media that cannot be read.
    if (broken) return failed(*broken);
    if (!start.error.empty()) {
      return {Kind::kRefused, 0, 0, "no media the player reads: " + start.error};
    }
    end = start.bytes;
  }
  if (length) end = std::min(end, *length);
  // The probe already covers the bytes before probe.size, so an end of 200000 after a probe of
  // 65536 fetches 65536 to 199999.
  if (end > probe.size) {
    const Got rest = get(route_->url(), OriginRequest::Range{probe.size, end - 1}, false);
    if (!ok(rest)) return failed(rest);
  }
  // Asks the cache rather than adding up what was read, so bytes cached by earlier reads count
  // too.
  return done(proxy.cachedFromStart(route_->url()));
}

// No value means go on, whether the uri was fetched or skipped; a value is the outcome that ends
// the preload. `size` is added to, not set.
std::optional<VodPreloadOutcome> MediaPreloader::Job::fetchInto(const std::string& uri,
                                                                std::string* body, uint64_t* size) {
  // What the proxy did not make a route of is another scheme's: the engine's own business.
  if (!parseOriginUrl(uri)) return std::nullopt;
  const Got got = get(uri, std::nullopt, body != nullptr);
  if (!ok(got)) return failed(got);
  fetched_.push_back(uri);
  if (body != nullptr) *body = got.body;
  if (size != nullptr) *size += got.size;
  return std::nullopt;
}

VodPreloadOutcome MediaPreloader::Job::stream(const std::string& playlist) {
  HlsContents media = readPlaylist(playlist);
  if (!media.variants.empty()) {
    const HlsContents master = std::move(media);
    // Stays empty unless the best variant's playlist is read below, and then no segments are
    // fetched.
    media = {};
    const HlsVariant* best = &master.variants.front();
    for (const HlsVariant& variant : master.variants) {
      // The strict comparison keeps the first listed of variants with equal bandwidth.
      if (variant.bandwidth > best->bandwidth) best = &variant;
    }
    std::vector<std::string> playlists;
    for (const HlsVariant& variant : master.variants) playlists.push_back(variant.uri);
    playlists.insert(playlists.end(), master.renditions.begin(), master.renditions.end());
    for (const std::string& uri : playlists) {
      std::string text;
      if (std::optional<VodPreloadOutcome> failure = fetchInto(uri, &text, nullptr)) {
        return *failure;
      }
      if (uri == best->uri) media = readPlaylist(text);
    }
  }
  const uint64_t wantedBytes = static_cast<uint64_t>(std::max<int64_t>(request.bytes, 0));
  double seconds = 0;
  uint64_t segmentBytes = 0;
  std::set<std::string> needed;
  for (const HlsSegment& segment : media.segments) {
    // The outcome of a stopped job reaches no listener, so leaving with a partial sum does no
    // harm.
    if (cancelled) break;
    for (const std::string& uri : segment.needs) {
      // Segments often share a key or init section, which is fetched once and not counted in
      // segmentBytes.
      if (!needed.insert(uri).second) continue;
      if (std::optional<VodPreloadOutcome> failure = fetchInto(uri, nullptr, nullptr)) {
        return *failure;
      }
    }
    if (std::optional<VodPreloadOutcome> failure = fetchInto(segment.uri, nullptr, &segmentBytes)) {
      return *failure;
    }
    seconds += segment.seconds;
    // Tested after each segment, so the last may overshoot: 6-second segments for 10000 ms stop
    // after the second, at 12 seconds. With neither bytes nor duration given, one segment is
    // fetched.
    const bool enough = wantedBytes > 0 ? segmentBytes >= wantedBytes
                                        : seconds * 1000 >= static_cast<double>(request.durationMs);
    if (enough) break;
  }
  // Segments or renditions may name the same url, whose cached run would otherwise be added twice.
  std::sort(fetched_.begin(), fetched_.end());
  fetched_.erase(std::unique(fetched_.begin(), fetched_.end()), fetched_.end());
  uint64_t cached = 0;
  for (const std::string& url : fetched_) cached += proxy.cachedFromStart(url);
  return done(cached);
}

MediaPreloader::MediaPreloader(std::shared_ptr<MediaProxy> proxy,
                               std::shared_ptr<DiskByteStore> store,
                               std::shared_ptr<TaskPoster> poster)
    : proxy_(std::move(proxy)), store_(std::move(store)), poster_(std::move(poster)) {}

MediaPreloader::~MediaPreloader() {
  // All are cancelled before the first join, so that they wind down together. An eviction has no
  // job to cancel and is waited out.
  for (auto& [id, running] : running_) {
    if (running.job) running.job->cancel();
  }
  for (auto& [id, running] : running_) running.thread.join();
}

int64_t MediaPreloader::runAside(std::shared_ptr<Job> job, VodPreloadListener* listener,
                                 std::function<VodPreloadOutcome()> work) {
  const int64_t id = nextId_++;
  std::thread thread(
      [id, work = std::move(work), poster = poster_, alive = std::weak_ptr<int>(alive_), this] {
        const VodPreloadOutcome outcome = work();
        poster->post([id, outcome, alive, this] {
          if (alive.lock()) ended(id, outcome);
        });
      });
  // The entry is in place before ended() looks for it, however soon the work is done: the posted
  // task has to wait for the platform thread, which is still here.
  running_.emplace(id, Running{std::move(job), listener, std::move(thread)});
  return id;
}

int64_t MediaPreloader::startPreload(const VodPreloadRequest& request,
                                     VodPreloadListener* listener) {
  // Shared by the thread and the map entry, so cancel() has a live object even when the work has
  // just ended.
  auto job = std::make_shared<Job>(*proxy_, request);
  return runAside(job, listener, [job] { return job->run(); });
}

void MediaPreloader::stopPreload(int64_t taskId) {
  const auto found = running_.find(taskId);
  // An eviction has neither listener nor job, so this test also keeps the null job from being
  // used. The entry itself stays until ended() joins its thread.
  if (found == running_.end() || found->second.listener == nullptr) return;
  found->second.listener = nullptr;
  found->second.job->cancel();
}

void MediaPreloader::setMaxCacheBytes(int64_t bytes) {
  runAside(nullptr, nullptr, [store = store_, bytes] {
    // Clamped before the cast, which would turn -1 into a huge limit.
    store->setLimit(static_cast<uint64_t>(std::max<int64_t>(bytes, 0)));
    return VodPreloadOutcome{};
  });
}

void MediaPreloader::ended(int64_t id, const VodPreloadOutcome& outcome) {
  const auto found = running_.find(id);
  if (found == running_.end()) return;
  // The thread has done all but return.
  found->second.thread.join();
  // Taken out before the entry is erased, and called last, so a listener that starts or stops a
  // preload finds the map settled.
  VodPreloadListener* listener = found->second.listener;
  running_.erase(found);
  if (listener != nullptr) listener->onPreloadDone(id, outcome);
}

}  // namespace vyn
