// A loopback HTTP proxy inside the process that the engine reads its http and https sources
// through, so that the origin sends no more than the engine reads: a player registers a source
// (players/media/proxy_route.h) and hands the engine the route's local url instead of the
// origin's.
//
// What it does with an engine's request (its Range requests and reconnects alike): it answers from
// the cache (players/media/cache/byte_store.h) as far as that has the bytes, and fetches the rest
// from the origin one chunk at a time as the engine reads, with bounded Range requests that end
// where the cache holds bytes again (no byte it holds is fetched twice): the next chunk
// is asked for once the last one went into the engine's connection, whose send buffer is kept
// small, so that the engine's own read-ahead (set by the player) decides how much is read. An
// origin that ignores ranges sends its whole body; the proxy reads it as far as the engine reads,
// passing over what comes before the offset asked for, and serves ranges of it all the same.
//
// Faithful to the engine's own http: the load's headers go with every request (HLS segments too),
// redirects are followed (8 at most), https certificates are verified, a silent server fails after
// the timeout, and the engine meets what it would have met: the origin's error status (its code
// with the standard reason; the route keeps the origin's own), a cut connection where the origin's
// body broke off (never a clean end short of the length), 502 where no status came (a
// certificate refused, too many redirects, no connection) and 504 where the origin did not answer
// in time. The route's failure says which, in the engine player's forms, for the player to report
// (players/media/proxy_route.h). HLS playlists are rewritten so that every URI in them is a route
// of its own (players/media/hls_playlist.h). A playlist that stays as it is (a master playlist, or
// a media playlist that ended) is cached too, its URIs resolved, and served from the cache without
// asking the origin; a live one is fetched each time.
//
// Fetches on one link: at most `maxTransfers` chunks at once in all, the higher priority's first
// (players/media/fetch_slots.h).
//
// Threads: the proxy serves on threads of its own (the HTTP server's, one fetcher per request in
// progress) and never calls into a player; `open`, the routes' members and the readings are for any
// thread. The destructor ends every request in progress (the engine sees its connection cut) and
// waits for the threads: for a connection whose engine still holds it and reads nothing, until
// the write into it gives up (two minutes), so the proxy should go after the engines it served.
// Routes may outlive it, answering nothing.
#ifndef VYN_PLAYERS_MEDIA_MEDIA_PROXY_H_
#define VYN_PLAYERS_MEDIA_MEDIA_PROXY_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "players/media/cache/byte_store.h"
#include "players/media/proxy_route.h"

namespace httplib {
class Server;
}

namespace vyn {

struct ProxyCore;

class MediaProxy {
 public:
  struct Options {
    // The bytes one origin request asks for. Small, as the feed benchmark on a shared link showed:
    // a prepared item costs its bound rounded up to a chunk, and a higher priority waits for the
    // chunk in progress; 256 KiB left 8 of 20 items on 4G without a picture, 64 KiB none.
    size_t chunkBytes = size_t{64} * 1024;
    // Origin transfers at once, all routes together.
    int maxTransfers = 2;
    // How long an origin may keep a request waiting: to connect, for the response and for each
    // read of its body (as the engine's "network-timeout").
    double timeoutSeconds = 5;
    int maxRedirects = 8;
    // The send buffer of each of the engine's connections, as asked of the system (which doubles
    // it).
    int sendBufferBytes = 32 * 1024;
    // Where bytes are cached, each resource under the cache's key for its url
    // (players/media/cache/cache_key.h); none: nowhere.
    std::shared_ptr<ByteStore> store;
  };

  // Listens on 127.0.0.1, on a free port.
  explicit MediaProxy(Options options);
  MediaProxy(const MediaProxy&) = delete;
  MediaProxy& operator=(const MediaProxy&) = delete;
  ~MediaProxy();

  bool ok() const;
  // A route for `source`; none when its url is not an http or https url with a host, or the
  // proxy is not serving.
  std::unique_ptr<ProxyRoute> open(const RouteSource& source);
  // The bytes the cache holds from the start of the resource served at `localUrl` (a route's url,
  // or one in a playlist it served); 0 when it holds none, or there is no cache.
  uint64_t cachedFromStart(const std::string& localUrl) const;
  // The sources and what their playlists named that are served now: those of the routes held,
  // and of the engine's requests still answered.
  size_t servedResources() const;
  // Origin transfers waiting for their turn, and those in progress.
  int waitingTransfers() const;
  int runningTransfers() const;

 private:
  const std::shared_ptr<ProxyCore> core_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
};

}  // namespace vyn

#endif  // VYN_PLAYERS_MEDIA_MEDIA_PROXY_H_
