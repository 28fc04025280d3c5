/*
 * Builds the player maker and the preloader around one cache, so that both are given the same
 * proxy.
 */
#include "players/media/cached_engines.h"

#include "players/media/cache_notice_player.h"
#include "players/media/media_preloader.h"

namespace vyn {

CachedEngines cachedEngines(const std::shared_ptr<MediaCache>& cache, const MpvOptions& options,
                            const std::shared_ptr<TaskPoster>& poster) {
  MpvOptions reading = options;
  // Replaces whatever proxy `options` named, in the copy that the maker takes over.
  reading.proxy = cache->proxy();
  CachedEngines made{
      withCacheNotices(makeMpvPlayerMaker(poster, std::move(reading)), cache, poster), nullptr};
  if (cache->store()) {
    made.preloader = std::make_shared<MediaPreloader>(cache->proxy(), cache->store(), poster);
  }
  return made;
}

}  // namespace vyn
