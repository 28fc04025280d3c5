// The vendor's preloader and its process-wide disk cache, in names of our own: what lets a feed
// fetch the start of its coming items into the cache without a player, so that their players read
// it from disk when they come.
//
// Every player reads its sources through the cache, and a preload fills it; the cache keeps what
// it holds of each source under a key (the source's url without its query, or a key the caller
// gives, as signed urls change their query), across runs, within a bound in bytes, the least
// recently used going first.
//
// A preload fetches the start of one source: a number of bytes of it, or the media of its first
// milliseconds (for HLS: the playlist and the segments that cover them). Its listener hears once
// how it went, on the host's platform thread, from a task of the preloader's own, never inside
// one of its calls; a preload stopped is heard of no more. A preload gives way to what a playing
// player reads. Used on the platform thread only.
#ifndef VYN_PLATFORM_VOD_PRELOADER_H_
#define VYN_PLATFORM_VOD_PRELOADER_H_

#include <cstdint>
#include <memory>
#include <string>

#include "platform/tx_vod_play_config.h"

namespace vyn {

struct VodPreloadRequest {
  std::string url;
  TXVodPlayConfig::Headers headers;
  std::string cacheKey;    // empty: the url without its query
  int64_t bytes = 0;       // the first bytes; or, when 0,
  int64_t durationMs = 0;  // the media of the first milliseconds
  friend bool operator==(const VodPreloadRequest&, const VodPreloadRequest&) = default;
};

struct VodPreloadOutcome {
  enum class Kind {
    kDone,      // in the cache
    kNotFound,  // the server has no such source (HTTP 404 or 410), or no such file
    kRefused,   // the server answered with another error status
    kNetwork,   // the server could not be reached, or broke off, or timed out
  };
  Kind kind = Kind::kDone;
  int64_t bytesCached = 0;  // done: what the cache holds of the source's start
  int32_t httpStatus = 0;   // refused or not found over HTTP: the server's status
  std::string message;      // failed: what went wrong, in the player's words
};

class VodPreloadListener {
 public:
  VodPreloadListener() = default;
  VodPreloadListener(const VodPreloadListener&) = delete;
  VodPreloadListener& operator=(const VodPreloadListener&) = delete;
  virtual ~VodPreloadListener() = default;

  virtual void onPreloadDone(int64_t taskId, const VodPreloadOutcome& outcome) = 0;
};

class VodPreloader {
 public:
  VodPreloader() = default;
  VodPreloader(const VodPreloader&) = delete;
  VodPreloader& operator=(const VodPreloader&) = delete;
  // Stops every preload; no listener hears of them.
  virtual ~VodPreloader() = default;

  // Starts fetching `request`; returns the preload's id, never 0. `listener` must stay alive
  // until it has heard of the preload, or the preload is stopped.
  virtual int64_t startPreload(const VodPreloadRequest& request, VodPreloadListener* listener) = 0;
  // Stops a preload that is not done yet; its listener hears nothing of it. Any other id: nothing.
  virtual void stopPreload(int64_t taskId) = 0;
  // Keeps the cache within `bytes` from now on, letting the least recently used go.
  virtual void setMaxCacheBytes(int64_t bytes) = 0;
};

// Installs the process-wide preloader, which the plugin's registration hands its preloads to, and
// returns the one it replaces. Install it before the plugin registers, on the platform thread; it
// is not synchronised.
std::shared_ptr<VodPreloader> setVodPreloader(std::shared_ptr<VodPreloader> preloader);
// The installed preloader; none until one is installed.
std::shared_ptr<VodPreloader> installedVodPreloader();

}  // namespace vyn

#endif  // VYN_PLATFORM_VOD_PRELOADER_H_
