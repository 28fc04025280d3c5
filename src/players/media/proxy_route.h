// A source registered with the media proxy (players/media/media_proxy.h), as its player holds it:
// the local url the engine reads the source through, the priority of its fetches, what went over
// the network for it and the last failure of its origin. What a route counts and reports covers
// the source and everything its playlists name (an HLS stream's variant playlists, segments and
// keys are routes of their own, made by the proxy, that share the source's settings, priority,
// counts and failure).
//
// Threads: every member is for any thread. The route stays served while it is held (and while the
// engine still reads what it was given of it); once it goes, its local url answers 404.
#ifndef VYN_PLAYERS_MEDIA_PROXY_ROUTE_H_
#define VYN_PLAYERS_MEDIA_PROXY_ROUTE_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "players/media/origin_fetch.h"

namespace vyn {

// Which fetches go first on a shared link: the playing item's, then a prepared one's, then a
// preload's.
enum class RoutePriority : int { kBackground = 0, kPrepared = 1, kPlaying = 2 };

// What a player registers.
struct RouteSource {
  std::string url;     // http or https
  HeaderList headers;  // the load's, sent with every request to the origin
  // The key the cache keeps the source's bytes under, when the UI gave one; else the cache's
  // own rule makes one from the url.
  std::optional<std::string> cacheKey;
  // The certificate authorities its https origins must be signed by, as a PEM file; empty: the
  // system's (as the engine's "tls-ca-file").
  std::string tlsCaFile;
  RoutePriority priority = RoutePriority::kPlaying;
};

struct RouteCounts {
  uint64_t fromOrigin = 0;      // body bytes the origin sent
  uint64_t fromStore = 0;       // bytes read from the cache instead
  uint64_t toEngine = 0;        // bytes served to the engine
  uint64_t originRequests = 0;  // requests made to the origin, redirects not counted
};

struct ProxySource;
class ProxyResource;

class ProxyRoute {
 public:
  ProxyRoute(const ProxyRoute&) = delete;
  ProxyRoute& operator=(const ProxyRoute&) = delete;
  ~ProxyRoute();

  // The url to hand to the engine: http://127.0.0.1:<port>/r/<id>/<the origin's last path
  // segment>, so that the engine tells the format from its end as it would from the origin's.
  const std::string& url() const { return url_; }

  void setPriority(RoutePriority priority);
  RoutePriority priority() const;
  RouteCounts counts() const;
  // Whether the source turned out to be a playlist (served rewritten), as far as it was read.
  bool playlist() const;
  // The failure of the source's last origin exchange that failed and was not followed by a
  // success of the same url; none otherwise.
  std::optional<OriginFailure> failure() const;

 private:
  friend class MediaProxy;
  ProxyRoute(std::shared_ptr<ProxyResource> resource, std::string url);

  const std::shared_ptr<ProxyResource> resource_;
  const std::string url_;
};

}  // namespace vyn

#endif  // VYN_PLAYERS_MEDIA_PROXY_ROUTE_H_
