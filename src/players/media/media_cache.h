// The engine's disk cache as a program sets it up: the store in its folder
// (players/media/cache/disk_store.h), the media proxy that reads through it, which the engine
// players and the preloader share (players/media/media_proxy.h), and why it cannot be used when it
// cannot: a folder that cannot hold it (a file, read-only, no folder at all), or a disk that fills
// while it runs. Then what the players read goes to the network alone, and their sessions tell the
// UI so in a "diagnostic" (players/media/cache_notice_player.h), never as a playback failure.
//
// Threads: made and used on the platform thread. The store's failure is met on a thread of the
// proxy's, which only posts it to the platform thread; the watchers hear of it there, from that
// task.
#ifndef VYN_PLAYERS_MEDIA_MEDIA_CACHE_H_
#define VYN_PLAYERS_MEDIA_MEDIA_CACHE_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/task_runner.h"
#include "players/media/cache/disk_store.h"
#include "players/media/media_proxy.h"

namespace vyn {

struct MediaCacheSettings {
  // Where it is kept: a folder, made where missing; empty: the platform has no cache folder (the
  // cache is then unavailable, and says so); none: no cache at all, by choice (nothing is said of
  // it then).
  std::optional<std::string> folder;
  uint64_t limitBytes = kDefaultCacheLimitBytes;
  // The proxy's settings but for its store, which is the cache's.
  MediaProxy::Options proxy;
};

class MediaCache {
 public:
  // Hears why the cache stopped taking bytes.
  using Watcher = std::function<void(const std::string& why)>;

  // Opens the store in `settings.folder` (a folder that cannot hold it leaves none, and says why)
  // and makes the proxy on it; `poster` reaches the platform thread.
  static std::shared_ptr<MediaCache> open(const MediaCacheSettings& settings,
                                          const std::shared_ptr<TaskPoster>& poster);
  // Settings with the platform's cache folder (players/media/cache/cache_folder.h), empty where it
  // has none.
  static MediaCacheSettings atDefaultFolder();

  MediaCache(const MediaCache&) = delete;
  MediaCache& operator=(const MediaCache&) = delete;

  const std::shared_ptr<MediaProxy>& proxy() const { return proxy_; }
  // None when there is no cache, or it could not be opened.
  const std::shared_ptr<DiskByteStore>& store() const { return store_; }
  // Why what the players read does not go into the cache, as a sentence for the UI; none while it
  // does, and when there is no cache by choice.
  const std::optional<std::string>& unavailable() const { return unavailable_; }
  // `watcher` hears, once, when the cache becomes unavailable, for as long as it is held.
  void watch(const std::shared_ptr<Watcher>& watcher);

 private:
  MediaCache() = default;
  // The store's failure, posted to the platform thread.
  void degraded(const std::string& why);

  std::shared_ptr<DiskByteStore> store_;
  std::shared_ptr<MediaProxy> proxy_;
  std::optional<std::string> unavailable_;
  std::vector<std::weak_ptr<Watcher>> watchers_;
};

}  // namespace vyn

#endif  // VYN_PLAYERS_MEDIA_MEDIA_CACHE_H_
