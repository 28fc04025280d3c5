#include "players/media/cached_engines.h"

#include "players/media/cache_notice_player.h"
#include "players/media/media_preloader.h"

namespace vyn {

CachedEngines cachedEngines(const std::shared_ptr<MediaCache>& cache, const MpvOptions& options,
                            const std::shared_ptr<TaskPoster>& poster) {
  // The engine player reads through the proxy its options name, once they name one; until then
  // its network sources go to their origins, and only what the proxy's own routes read is
  // cached.
  CachedEngines made{withCacheNotices(makeMpvPlayerMaker(poster, options), cache, poster), nullptr};
  if (cache->store()) {
    made.preloader = std::make_shared<MediaPreloader>(cache->proxy(), cache->store(), poster);
  }
  return made;
}

}  // namespace vyn
