#include "players/media/media_proxy.h"

#include <httplib.h>
#include <sys/socket.h>

#include <charconv>
#include <span>
#include <utility>

#include "players/media/hls_playlist.h"
#include "players/media/origin_url.h"
#include "players/media/proxy_reader.h"
#include "players/media/proxy_resource.h"

namespace vyn {
namespace {

// Each of the engine's connections takes a serving thread for as long as it is open; a few per
// engine (a file's, or an HLS stream's playlist and segment).
constexpr size_t kServingThreads = 32;
// How long a write into an engine's connection may wait for the engine to read: a paused engine
// reads nothing, and its connection is kept that long before it is closed (the engine then
// reconnects when it reads again). It bounds how long the proxy's destructor can wait, too.
constexpr time_t kEngineWriteTimeoutSeconds = 120;
// Larger playlists are not played as such.
constexpr size_t kMaxPlaylistBytes = size_t{8} * 1024 * 1024;
// Enough of a body to tell that it is no playlist.
constexpr size_t kPlaylistSniffBytes = 64;

// What the engine asked for: from `first` to `last` (with it; to the end without), or the last
// `suffix` bytes.
struct Asked {
  uint64_t first = 0;
  std::optional<uint64_t> last;
  std::optional<uint64_t> suffix;
};
Asked askedOf(const httplib::Request& request) {
  Asked asked;
  if (request.ranges.empty()) return asked;
  const auto [first, last] = request.ranges.front();
  if (first < 0) {
    asked.suffix = static_cast<uint64_t>(std::max<ssize_t>(last, 0));
  } else {
    asked.first = static_cast<uint64_t>(first);
    if (last >= 0) asked.last = static_cast<uint64_t>(last);
  }
  return asked;
}

// The engine's request is past the end.
void unsatisfiable(httplib::Response& response, uint64_t length) {
  response.status = 416;
  response.set_header("Content-Range", "bytes */" + std::to_string(length));
}

// What the engine meets where the origin failed: the origin's status, else a gateway's.
void relay(const OriginFailure& failure, httplib::Response& response) {
  switch (failure.kind) {
    case OriginFailure::Kind::kStatus:
      response.status = failure.status.code;
      break;
    case OriginFailure::Kind::kNoResponse:
      response.status = 504;
      break;
    default:
      response.status = 502;
      break;
  }
}

// A playlist's fetch from its origin, whole, which the proxy's stop ends.
class PlaylistFetch final : public ProxyWork {
 public:
  explicit PlaylistFetch(ProxyCore& core) : core_(core) {}
  PlaylistFetch(const PlaylistFetch&) = delete;
  PlaylistFetch& operator=(const PlaylistFetch&) = delete;
  ~PlaylistFetch() override { core_.leave(this); }

  bool begin() { return core_.enter(this); }
  void cancel() override {
    cancelled = true;
    fetch.cancel();
    core_.slots.wake();
  }

  std::atomic<bool> cancelled{false};
  OriginFetch fetch;

 private:
  ProxyCore& core_;
};

// What the origin answered for a playlist.
struct FetchedPlaylist {
  bool stopped = false;  // the proxy stops
  std::optional<OriginFailure> failure;
  std::optional<OriginHead> head;
  std::string body;
  bool playlist = true;  // the body is one (as far as it was read)
};

FetchedPlaylist fetchPlaylist(ProxyResource& resource, const std::string& userAgent) {
  ProxyCore& core = *resource.core;
  ProxySource& source = *resource.source;
  FetchedPlaylist fetched;
  PlaylistFetch work(core);
  const FetchSlots::Priority priority = [&source] { return source.priority.load(); };
  std::optional<FetchSlots::Slot> slot;
  if (work.begin()) slot = core.slots.acquire(priority, work.cancelled);
  if (!slot) {
    fetched.stopped = true;
    return fetched;
  }
  OriginRequest request;
  request.url = resource.url;
  request.headers = source.requestHeaders(userAgent);
  request.tlsCaFile = source.tlsCaFile;
  request.timeoutSeconds = core.options.timeoutSeconds;
  request.maxRedirects = core.options.maxRedirects;
  ++source.originRequests;
  const OriginOutcome outcome = work.fetch.run(
      request,
      [&](const OriginHead& head) {
        fetched.head = head;
        return true;
      },
      [&](const char* data, size_t size) {
        source.fromOrigin += size;
        fetched.body.append(data, size);
        fetched.playlist =
            (fetched.body.size() < kPlaylistSniffBytes || isPlaylistText(fetched.body)) &&
            fetched.body.size() <= kMaxPlaylistBytes;
        return fetched.playlist;
      });
  fetched.stopped = work.cancelled;
  fetched.failure = outcome.failure;
  if (!fetched.failure && !fetched.head) fetched.failure = OriginFailure{};
  if (fetched.failure) {
    source.failed(resource.id, *fetched.failure);
  } else {
    source.succeeded(resource.id);
    fetched.playlist = fetched.playlist && isPlaylistText(fetched.body);
  }
  return fetched;
}

// The playlist with every http(s) url it names, resolved against where it came from, a route of
// the resource's own.
std::string rewriteInto(ProxyResource& resource, const std::string& playlistUrl,
                        const std::string& body) {
  ProxyResource::Children named;
  std::string text = rewritePlaylist(body, [&](const std::string& uri) -> std::string {
    const std::optional<std::string> resolved = resolveReference(playlistUrl, uri);
    // Other schemes (a local file, a key system's) stay for the engine to refuse or handle.
    if (!resolved || !parseOriginUrl(*resolved)) return {};
    return resource.child(*resolved, named);
  });
  resource.keepChildren(std::move(named));
  return text;
}

// The playlist as the cache keeps it, when it holds the whole of one: it is then served without
// asking the origin.
FetchedPlaylist cachedPlaylist(ProxyResource& resource) {
  FetchedPlaylist fetched;
  const std::shared_ptr<ByteStore>& store = resource.core->options.store;
  if (!store) return fetched;
  const std::optional<CachedResource> cached = store->resource(resource.key);
  if (!cached || !cached->length || *cached->length > kMaxPlaylistBytes ||
      !isPlaylistType(cached->contentType, resource.url)) {
    return fetched;
  }
  const auto length = static_cast<size_t>(*cached->length);
  while (fetched.body.size() < length) {
    const std::vector<uint8_t> bytes =
        store->read(resource.key, fetched.body.size(), length - fetched.body.size());
    if (bytes.empty()) return {};
    fetched.body.append(bytes.begin(), bytes.end());
  }
  if (!isPlaylistText(fetched.body)) return {};
  resource.source->fromStore += length;
  fetched.head = OriginHead{
      200, resource.url, cached->contentType, cached->validator, 0, cached->length, false};
  return fetched;
}

// Keeps a playlist that stays as it is (a master playlist, or one that ended) in the cache, its
// URIs resolved against where it came from (so that they name the same resources from the
// cache, whatever the url it is read under), and with a playlist's type, by which it is known
// again. A live playlist moves on, and is fetched each time.
void keepPlaylist(ProxyResource& resource, const FetchedPlaylist& fetched) {
  const std::shared_ptr<ByteStore>& store = resource.core->options.store;
  if (!store || !readPlaylist(fetched.body).fixed()) return;
  const OriginHead& head = *fetched.head;
  const std::string text = rewritePlaylist(fetched.body, [&](const std::string& uri) {
    return resolveReference(head.url, uri).value_or(std::string());
  });
  const std::string type =
      isPlaylistType(head.contentType, "") ? head.contentType : "application/vnd.apple.mpegurl";
  store->setResource(resource.key, {text.size(), type, head.validator});
  store->write(resource.key, 0,
               std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// The playlist's text served as the engine asked for it.
void respondWithPlaylist(ProxyResource& resource, const std::string& text,
                         const std::string& contentType, const httplib::Request& request,
                         httplib::Response& response) {
  const Asked asked = askedOf(request);
  if (!asked.suffix && asked.first > 0 && asked.first >= text.size()) {
    unsatisfiable(response, text.size());
    return;
  }
  resource.source->toEngine += text.size() - (asked.suffix ? 0 : asked.first);
  response.set_content(text, contentType.empty() ? "application/vnd.apple.mpegurl" : contentType);
}

// Serves a playlist rewritten: the whole one this route fetched before, else the cache's, else the
// origin's; false when the origin's answer is no playlist after all (the resource is then known as
// what it is, to be served as bytes).
bool servePlaylist(ProxyResource& resource, const httplib::Request& request,
                   httplib::Response& response) {
  if (std::optional<std::string> whole = resource.wholePlaylist()) {
    const std::optional<ResourceInfo> info = resource.info();
    respondWithPlaylist(resource, *whole, info ? info->contentType : "", request, response);
    return true;
  }
  FetchedPlaylist fetched = cachedPlaylist(resource);
  if (!fetched.head) {
    fetched = fetchPlaylist(resource, request.get_header_value("User-Agent"));
    if (!fetched.stopped && !fetched.failure && fetched.playlist) keepPlaylist(resource, fetched);
  }
  if (fetched.stopped) {
    response.status = 503;
    return true;
  }
  if (fetched.failure) {
    relay(*fetched.failure, response);
    return true;
  }
  const OriginHead& head = *fetched.head;
  // Rewritten, it has a length of its own.
  resource.setInfo(ResourceInfo{fetched.playlist ? std::nullopt : head.length, head.contentType,
                                head.validator, head.url, fetched.playlist});
  if (!fetched.playlist) return false;
  const std::string text = rewriteInto(resource, head.url, fetched.body);
  if (readPlaylist(fetched.body).fixed()) resource.keepWholePlaylist(text);
  respondWithPlaylist(resource, text, head.contentType, request, response);
  return true;
}

// Where the engine's request begins in a resource known as `info`: a resource of unknown length
// is read from its start only, as its origin serves it; a suffix range needs the length.
uint64_t startOf(const Asked& asked, const std::optional<ResourceInfo>& info) {
  if (info && !info->length) return 0;
  if (!asked.suffix) return asked.first;
  return info ? *info->length - std::min(*asked.suffix, *info->length) : 0;
}

// Answers the engine's request from `reader`, which reads the resource known as `info` from
// `from`.
void respondWithBytes(const std::shared_ptr<ProxyReader>& reader, const ResourceInfo& info,
                      uint64_t from, const httplib::Request& request, httplib::Response& response) {
  const std::string type = info.contentType.empty() ? "application/octet-stream" : info.contentType;
  if (!info.length) {
    // The origin's body has no length: so is the engine's, in chunks, from the start.
    response.status = 200;
    response.set_chunked_content_provider(type, [reader](size_t, httplib::DataSink& sink) {
      switch (reader->pull(sink)) {
        case ProxyReader::Pulled::kWrote:
          return true;
        case ProxyReader::Pulled::kEnd:
          sink.done();
          return true;
        case ProxyReader::Pulled::kBroken:
          return false;
      }
      return false;
    });
    return;
  }
  const uint64_t length = *info.length;
  if (length == 0) {
    response.set_content("", type);
    return;
  }
  if (from >= length) {
    unsatisfiable(response, length);
    return;
  }
  const Asked asked = askedOf(request);
  if (asked.last && *asked.last >= length) {
    // A range past the end ends at the end (RFC 9110, 14.1.2); the server applies its own parse
    // of the request's range to the response as it stands, and would promise the bytes past it.
    const_cast<httplib::Request&>(request).ranges.front().second = static_cast<ssize_t>(length) - 1;
  }
  reader->limit(asked.last ? std::min(*asked.last + 1, length) : length);
  response.set_header("Accept-Ranges", "bytes");
  // The server applies the engine's range to the length: the reader serves from its first byte
  // on. A reader that ends before the range's end leaves the connection cut, never ended.
  response.set_content_provider(static_cast<size_t>(length), type,
                                [reader](size_t, size_t, httplib::DataSink& sink) {
                                  return reader->pull(sink) == ProxyReader::Pulled::kWrote;
                                });
}

// Serves the resource's bytes as the engine asked; false when its origin's answer turned out to
// be a playlist.
bool serveBytes(const std::shared_ptr<ProxyResource>& resource, const httplib::Request& request,
                httplib::Response& response) {
  const Asked asked = askedOf(request);
  // Twice at most: where a request begins in a resource first met may be known only once the
  // origin answered (a suffix range; a resource without a length, read from its start).
  for (int tries = 0; tries < 2; ++tries) {
    std::optional<ResourceInfo> info = resource->info();
    const uint64_t from = startOf(asked, info);
    if (info && info->length && from > 0 && from >= *info->length) {
      unsatisfiable(response, *info->length);
      return true;
    }
    auto reader =
        std::make_shared<ProxyReader>(resource, from, request.get_header_value("User-Agent"));
    // Where the engine's range ends, unless the resource is known to be served whole from its
    // start: a first read asks the origin for no more than that.
    if (asked.last && (!info || info->length)) reader->limit(*asked.last + 1);
    const ProxyReader::Start start =
        reader->start() ? reader->awaitStart() : ProxyReader::Start::kCancelled;
    switch (start) {
      case ProxyReader::Start::kCancelled:
        response.status = 503;
        return true;
      case ProxyReader::Start::kFailed:
        relay(*reader->failure(), response);
        return true;
      case ProxyReader::Start::kPlaylist:
        return false;
      case ProxyReader::Start::kData:
      case ProxyReader::Start::kEnded:
        break;
    }
    info = resource->info();
    if (!info) break;
    if (startOf(asked, info) == from) {
      respondWithBytes(reader, *info, from, request, response);
      return true;
    }
  }
  response.status = 502;
  return true;
}

void serve(const std::shared_ptr<ProxyCore>& core, const httplib::Request& request,
           httplib::Response& response) {
  uint64_t id = 0;
  const std::string digits = request.matches[1];
  std::from_chars(digits.data(), digits.data() + digits.size(), id);
  const std::shared_ptr<ProxyResource> resource = core->find(id);
  // A route let go is served no more, though a request of its still at work holds it a while.
  if (!resource || resource->source->released.load()) {
    response.status = 404;
    return;
  }
  if (request.ranges.size() > 1) {
    response.status = 416;
    return;
  }
  if (!resource->info()) {
    if (std::optional<ResourceInfo> cached = cachedInfo(*resource)) resource->setInfo(cached);
  }
  const std::optional<ResourceInfo> info = resource->info();
  const bool playlist = info ? info->playlist : isPlaylistType("", resource->url);
  if (playlist && servePlaylist(*resource, request, response)) return;
  if (!serveBytes(resource, request, response)) servePlaylist(*resource, request, response);
}

}  // namespace

ProxyRoute::ProxyRoute(std::shared_ptr<ProxyResource> resource, std::string url)
    : resource_(std::move(resource)), url_(std::move(url)) {}

ProxyRoute::~ProxyRoute() { resource_->source->released.store(true); }

void ProxyRoute::setPriority(RoutePriority priority) {
  resource_->source->priority = static_cast<int>(priority);
  resource_->core->slots.wake();
}

RoutePriority ProxyRoute::priority() const {
  return static_cast<RoutePriority>(resource_->source->priority.load());
}

bool ProxyRoute::playlist() const {
  const std::optional<ResourceInfo> info = resource_->info();
  return info && info->playlist;
}

RouteCounts ProxyRoute::counts() const { return resource_->source->counts(); }

std::optional<OriginFailure> ProxyRoute::failure() const { return resource_->source->failure(); }

MediaProxy::MediaProxy(Options options)
    : core_(std::make_shared<ProxyCore>(std::move(options))),
      server_(std::make_unique<httplib::Server>()) {
  server_->new_task_queue = [] { return new httplib::ThreadPool(kServingThreads); };
  const int sendBuffer = core_->options.sendBufferBytes;
  // On the listening socket, which the engine's connections inherit them from.
  server_->set_socket_options([sendBuffer](socket_t socket) {
    const int yes = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (sendBuffer > 0) setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
  });
  server_->set_write_timeout(kEngineWriteTimeoutSeconds);
  server_->Get(R"(/r/(\d+)/.*)",
               [core = core_](const httplib::Request& request, httplib::Response& response) {
                 serve(core, request, response);
               });
  const int port = server_->bind_to_any_port("127.0.0.1");
  if (port <= 0) return;
  core_->port = port;
  thread_ = std::thread([this] { server_->listen_after_bind(); });
}

MediaProxy::~MediaProxy() {
  core_->stop();
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

bool MediaProxy::ok() const { return core_->port.load() > 0; }

std::unique_ptr<ProxyRoute> MediaProxy::open(const RouteSource& source) {
  if (!ok() || !parseOriginUrl(source.url)) return nullptr;
  const auto shared = std::make_shared<ProxySource>(source);
  std::shared_ptr<ProxyResource> resource = core_->add(shared, source.url, source.cacheKey);
  std::string url = core_->localUrl(*resource);
  return std::unique_ptr<ProxyRoute>(new ProxyRoute(std::move(resource), std::move(url)));
}

uint64_t MediaProxy::cachedFromStart(const std::string& localUrl) const {
  const std::shared_ptr<ByteStore>& store = core_->options.store;
  const std::shared_ptr<ProxyResource> resource = store ? core_->findLocal(localUrl) : nullptr;
  if (!resource) return 0;
  const std::vector<ByteRange> held = store->ranges(resource->key);
  return !held.empty() && held.front().begin == 0 ? held.front().end : 0;
}

size_t MediaProxy::servedResources() const { return core_->served(); }

int MediaProxy::waitingTransfers() const { return core_->slots.waiting(); }

int MediaProxy::runningTransfers() const { return core_->slots.busy(); }

}  // namespace vyn
