// The media proxy's routes as its threads share them (players/media/media_proxy.h): the settings,
// priority, counts and failure of a registered source (ProxySource), each url it serves with what
// its origin said of it (ProxyResource: the source's own url, and every url its playlists name),
// and the table of them with the proxy's settings (ProxyCore). Private to the proxy. Thread-safe:
// each mutex says what it guards; the rest is fixed at construction or atomic.
#ifndef VYN_PLAYERS_MEDIA_PROXY_RESOURCE_H_
#define VYN_PLAYERS_MEDIA_PROXY_RESOURCE_H_

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "players/media/fetch_slots.h"
#include "players/media/fetches_in_flight.h"
#include "players/media/media_proxy.h"
#include "players/media/origin_fetch.h"
#include "players/media/proxy_route.h"

namespace vyn {

// What the origin said of a url's resource, or the cache did.
struct ResourceInfo {
  std::optional<uint64_t> length;
  std::string contentType;
  std::string validator;
  // Where later requests go: the url that answered, after redirects.
  std::string url;
  bool playlist = false;
};

struct ProxySource {
  explicit ProxySource(const RouteSource& source);

  const HeaderList headers;
  const std::string tlsCaFile;
  const std::optional<std::string> cacheKey;
  std::atomic<int> priority;
  std::atomic<uint64_t> fromOrigin{0};
  std::atomic<uint64_t> fromStore{0};
  std::atomic<uint64_t> toEngine{0};
  std::atomic<uint64_t> originRequests{0};
  // The player let its route go: nothing of it is served from now on.
  std::atomic<bool> released{false};

  // The headers of a request to the origin: the load's, and the engine's `userAgent` where they
  // name none.
  HeaderList requestHeaders(const std::string& userAgent) const;
  // An exchange with the origin of resource `id` failed, or went well.
  void failed(uint64_t id, const OriginFailure& failure);
  void succeeded(uint64_t id);
  std::optional<OriginFailure> failure() const;
  RouteCounts counts() const;

 private:
  mutable std::mutex mutex_;
  std::optional<OriginFailure> failure_;  // guarded by `mutex_`
  uint64_t failedId_ = 0;                 // guarded by `mutex_`
};

class ProxyResource;

// Work of the proxy's threads that its stop ends: a request's fetch.
class ProxyWork {
 public:
  virtual ~ProxyWork() = default;
  // From any thread; returns at once.
  virtual void cancel() = 0;
};

struct ProxyCore : std::enable_shared_from_this<ProxyCore> {
  explicit ProxyCore(MediaProxy::Options proxyOptions);

  // A resource of `source` at `url`, served from now on until it goes.
  std::shared_ptr<ProxyResource> add(const std::shared_ptr<ProxySource>& source,
                                     const std::string& url,
                                     const std::optional<std::string>& cacheKey);
  std::shared_ptr<ProxyResource> find(uint64_t id) const;
  // The resource served at `url` (a local url of this proxy's); none for another url.
  std::shared_ptr<ProxyResource> findLocal(const std::string& url) const;
  // The resources still served.
  size_t served() const;
  std::string localUrl(const ProxyResource& resource) const;

  // Work in progress, which `stop` ends; false once stopping (it must not start).
  bool enter(ProxyWork* work);
  void leave(ProxyWork* work);
  // Ends all work in progress, and all to come.
  void stop();

  const MediaProxy::Options options;
  FetchSlots slots;
  FetchesInFlight inFlight;
  std::atomic<int> port{0};

 private:
  // What every local url begins with: the proxy's address and its resources' route.
  std::string localPrefix() const;

  mutable std::mutex mutex_;
  std::map<uint64_t, std::weak_ptr<ProxyResource>> resources_;  // guarded by `mutex_`
  uint64_t nextId_ = 1;                                         // guarded by `mutex_`
  // Guarded by `mutex_`. Not owned: work leaves before it goes.
  std::set<ProxyWork*> work_;
  bool stopping_ = false;  // guarded by `mutex_`
};

class ProxyResource {
 public:
  // What a playlist named, by url.
  using Children = std::map<std::string, std::shared_ptr<ProxyResource>>;

  ProxyResource(std::shared_ptr<ProxyCore> proxyCore, std::shared_ptr<ProxySource> proxySource,
                uint64_t resourceId, std::string originUrl, std::string cacheKey);
  ProxyResource(const ProxyResource&) = delete;
  ProxyResource& operator=(const ProxyResource&) = delete;

  std::optional<ResourceInfo> info() const;
  void setInfo(std::optional<ResourceInfo> info);

  // The local url of what this resource's playlist names at `url`: the resource it named there
  // before, if any, else a new one; noted in `named`.
  std::string child(const std::string& url, Children& named);
  // Keeps what the playlist named now, and what it named the time before (which the engine may
  // still be about to read: a live playlist moves on).
  void keepChildren(Children named);
  // The playlist as served, once it turned out whole (players/media/hls_playlist.h): the engine
  // asks for it more than once as it opens a stream, and the origin is not asked again.
  std::optional<std::string> wholePlaylist() const;
  void keepWholePlaylist(std::string text);

  const std::shared_ptr<ProxyCore> core;
  const std::shared_ptr<ProxySource> source;
  const uint64_t id;
  const std::string url;  // the origin's, as registered or named
  const std::string key;  // in the cache

 private:
  mutable std::mutex mutex_;
  std::optional<ResourceInfo> info_;          // guarded by `mutex_`
  Children children_;                         // guarded by `mutex_`
  Children previousChildren_;                 // guarded by `mutex_`
  std::optional<std::string> wholePlaylist_;  // guarded by `mutex_`
};

// The resource's information as the cache has it, when the cache can answer for it: a resource
// another route's reader met, or an earlier run's.
std::optional<ResourceInfo> cachedInfo(const ProxyResource& resource);

}  // namespace vyn

#endif  // VYN_PLAYERS_MEDIA_PROXY_RESOURCE_H_
