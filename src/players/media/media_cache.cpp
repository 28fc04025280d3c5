/*
 * Builds the disk store first, if a folder is named, then a proxy that is handed whatever store
 * came of it, even none, so that reading works without a cache. One optional string holds the
 * reason the cache is off; the first reason stays and bars a second round of calls to the
 * watchers.
 */
#include "players/media/media_cache.h"

#include <algorithm>
#include <utility>

#include "players/media/cache/cache_folder.h"

namespace vyn {

MediaCacheSettings MediaCache::atDefaultFolder() {
  MediaCacheSettings settings;
  settings.folder = defaultCacheFolder().value_or(std::string());
  return settings;
}

std::shared_ptr<MediaCache> MediaCache::open(const MediaCacheSettings& settings,
                                             const std::shared_ptr<TaskPoster>& poster) {
  std::shared_ptr<MediaCache> cache(new MediaCache());
  if (settings.folder && settings.folder->empty()) {
    cache->unavailable_ =
        "disk cache off: there is no cache folder (neither XDG_CACHE_HOME nor HOME is set); "
        "sources are read from the network";
  } else if (settings.folder) {
    DiskStoreOptions options;
    options.folder = *settings.folder;
    options.limitBytes = settings.limitBytes;
    // Both steps hold the cache weakly: the cache owns the store, so a strong pointer kept there
    // could keep the cache alive through its own member.
    options.onDegraded = [poster, weak = std::weak_ptr<MediaCache>(cache)](const std::string& why) {
      poster->post([weak, why] {
        if (std::shared_ptr<MediaCache> alive = weak.lock()) alive->degraded(why);
      });
    };
    DiskStoreOpening opening = DiskByteStore::open(options);
    cache->store_ = std::move(opening.store);
    if (!cache->store_) cache->unavailable_ = std::move(opening.diagnostic);
  }
  MediaProxy::Options proxy = settings.proxy;
  proxy.store = cache->store_;
  cache->proxy_ = std::make_shared<MediaProxy>(std::move(proxy));
  return cache;
}

// One that joins after the cache failed is not called: it has to read unavailable() itself.
void MediaCache::watch(const std::shared_ptr<Watcher>& watcher) {
  std::erase_if(watchers_, [](const std::weak_ptr<Watcher>& w) { return w.expired(); });
  watchers_.push_back(watcher);
}

void MediaCache::degraded(const std::string& why) {
  if (unavailable_) return;
  unavailable_ = why;
  // A watcher that goes while another is told (its player released by a session) is not told.
  const std::vector<std::weak_ptr<Watcher>> watchers = watchers_;
  // The loop walks a copy, as a watcher that calls watch() would change watchers_ under it.
  for (const std::weak_ptr<Watcher>& weak : watchers) {
    if (const std::shared_ptr<Watcher> watcher = weak.lock()) (*watcher)(why);
  }
}

}  // namespace vyn
