/*
 * Holds the state that requests to the media proxy share. A core registers each resource under a
 * number, and the local url it hands out carries that number, so that a later request finds the
 * resource again. Resources own their core, their source and their playlist children, while the
 * core's table refers to them weakly, so an entry dies with its last outside owner. Sources gather
 * the failure and the byte counts of all their resources. Work enters the core before it runs and
 * leaves before it is destroyed, which lets a stop reach all that is running.
 */
#include "players/media/proxy_resource.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "players/lowercase.h"
#include "players/media/cache/cache_key.h"
#include "players/media/hls_playlist.h"
#include "players/media/origin_url.h"

namespace vyn {

ProxySource::ProxySource(const RouteSource& source)
    : headers(source.headers),
      tlsCaFile(source.tlsCaFile),
      cacheKey(source.cacheKey),
      priority(static_cast<int>(source.priority)) {}

HeaderList ProxySource::requestHeaders(const std::string& userAgent) const {
  HeaderList out = headers;
  // Header names are compared without regard to case, so a "user-agent" set by the load wins over
  // the engine's and the header is not sent twice.
  const bool named = std::any_of(out.begin(), out.end(), [](const auto& header) {
    return lowercase(header.first) == "user-agent";
  });
  if (!userAgent.empty() && !named) out.emplace_back("User-Agent", userAgent);
  return out;
}

void ProxySource::failed(uint64_t id, const OriginFailure& failure) {
  std::lock_guard<std::mutex> lock(mutex_);
  failure_ = failure;
  failedId_ = id;
}

// Only the resource that failed last clears the failure: if 7 failed, a success of 3 leaves it
// standing, and a success of 7 removes it.
void ProxySource::succeeded(uint64_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (failedId_ == id) failure_.reset();
}

std::optional<OriginFailure> ProxySource::failure() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return failure_;
}

// Each counter is loaded on its own, so the four may be from slightly different moments while
// readers run.
RouteCounts ProxySource::counts() const {
  return {fromOrigin.load(), fromStore.load(), toEngine.load(), originRequests.load()};
}

// The slots are sized from the member, as the parameter has been moved from by then; `options`
// must therefore stay declared before `slots`.
ProxyCore::ProxyCore(MediaProxy::Options proxyOptions)
    : options(std::move(proxyOptions)),
      slots(options.maxTransfers, static_cast<int>(RoutePriority::kPlaying)) {}

std::shared_ptr<ProxyResource> ProxyCore::add(const std::shared_ptr<ProxySource>& source,
                                              const std::string& url,
                                              const std::optional<std::string>& cacheKey) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The table forgets what went.
  std::erase_if(resources_, [](const auto& entry) { return entry.second.expired(); });
  const uint64_t id = nextId_++;
  // `shared_from_this` needs the core itself to be owned by a shared pointer. The table keeps no
  // ownership, so the caller must hold the returned resource for its url to keep working.
  auto resource = std::make_shared<ProxyResource>(shared_from_this(), source, id, url,
                                                  cacheKeyFor(url, cacheKey));
  resources_.emplace(id, resource);
  return resource;
}

std::shared_ptr<ProxyResource> ProxyCore::find(uint64_t id) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = resources_.find(id);
  return found == resources_.end() ? nullptr : found->second.lock();
}

// Expired entries stay in the table until the next `add`, so its size alone would count too many.
size_t ProxyCore::served() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<size_t>(
      std::count_if(resources_.begin(), resources_.end(),
                    [](const auto& entry) { return !entry.second.expired(); }));
}

// Resource 12 of ".../a/b.mp4?t=1" gets "/r/12/b.mp4" after the local host and port. The name is
// there for whoever reads the url; `findLocal` goes by the number alone.
std::string ProxyCore::localUrl(const ProxyResource& resource) const {
  const std::optional<OriginUrl> origin = parseOriginUrl(resource.url);
  std::string name = origin ? origin->name : std::string();
  if (name.empty()) name = "index";
  return localPrefix() + std::to_string(resource.id) + "/" + name;
}

std::shared_ptr<ProxyResource> ProxyCore::findLocal(const std::string& url) const {
  const std::string prefix = localPrefix();
  if (!url.starts_with(prefix)) return nullptr;
  uint64_t id = 0;
  // Conversion stops at the first character that is no digit, so "12/b.mp4" gives 12.
  std::from_chars(url.data() + prefix.size(), url.data() + url.size(), id);
  return find(id);
}

std::string ProxyCore::localPrefix() const {
  return "http://127.0.0.1:" + std::to_string(port.load()) + "/r/";
}

// The check and the insertion share one lock with `stop`: work either gets in before it and is
// cancelled, or is refused.
bool ProxyCore::enter(ProxyWork* work) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (stopping_) return false;
  work_.insert(work);
  return true;
}

void ProxyCore::leave(ProxyWork* work) {
  std::lock_guard<std::mutex> lock(mutex_);
  work_.erase(work);
}

void ProxyCore::stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  stopping_ = true;
  // Under the lock: work leaves before it goes, so none goes meanwhile.
  for (ProxyWork* work : work_) work->cancel();
  slots.wake();
}

ProxyResource::ProxyResource(std::shared_ptr<ProxyCore> proxyCore,
                             std::shared_ptr<ProxySource> proxySource, uint64_t resourceId,
                             std::string originUrl, std::string cacheKey)
    : core(std::move(proxyCore)),
      source(std::move(proxySource)),
      id(resourceId),
      url(std::move(originUrl)),
      key(std::move(cacheKey)) {}

std::optional<ResourceInfo> ProxyResource::info() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return info_;
}

void ProxyResource::setInfo(std::optional<ResourceInfo> info) {
  std::lock_guard<std::mutex> lock(mutex_);
  info_ = std::move(info);
}

// Gives the local url for an url named in a playlist, collecting the resources in `named`, which
// the caller later passes to `keepChildren`. An url named twice gets one resource, and one known
// from the last two kept sets keeps its number, so its local url stays the same when a playlist is
// loaded again.
std::string ProxyResource::child(const std::string& childUrl, Children& named) {
  auto found = named.find(childUrl);
  if (found == named.end()) {
    std::shared_ptr<ProxyResource> resource;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (const Children* children : {&children_, &previousChildren_}) {
        const auto known = children->find(childUrl);
        if (known != children->end()) resource = known->second;
        if (resource) break;
      }
    }
    // The cache's rule makes the key from the url: the UI's key is the playlist's alone.
    if (!resource) resource = core->add(source, childUrl, std::nullopt);
    found = named.emplace(childUrl, std::move(resource)).first;
  }
  return core->localUrl(*found->second);
}

// The set before stays owned for one more round, so a segment that has just dropped out of the
// playlist can still be requested; after the next call it is let go, unless named again or held
// elsewhere.
void ProxyResource::keepChildren(Children named) {
  std::lock_guard<std::mutex> lock(mutex_);
  previousChildren_ = std::move(children_);
  children_ = std::move(named);
}

std::optional<std::string> ProxyResource::wholePlaylist() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return wholePlaylist_;
}

void ProxyResource::keepWholePlaylist(std::string text) {
  std::lock_guard<std::mutex> lock(mutex_);
  wholePlaylist_ = std::move(text);
}

// An entry without a length counts as unknown. The cache keeps no redirect target, so the url is
// the resource's own and the next request to the origin starts from there.
std::optional<ResourceInfo> cachedInfo(const ProxyResource& resource) {
  const std::shared_ptr<ByteStore>& store = resource.core->options.store;
  if (!store) return std::nullopt;
  const std::optional<CachedResource> cached = store->resource(resource.key);
  if (!cached || !cached->length) return std::nullopt;
  return ResourceInfo{cached->length, cached->contentType, cached->validator, resource.url,
                      isPlaylistType(cached->contentType, resource.url)};
}

}  // namespace vyn
