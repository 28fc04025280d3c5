// The engine side of a program on its disk cache (players/media/media_cache.h): the engine
// players, which read their network sources through the cache's proxy and tell their sessions
// when the cache cannot be used (players/media/cache_notice_player.h), and the preloader that
// fills it (players/media/media_preloader.h), none when there is no store to fill: a preload would
// fetch bytes only to drop them.
//
// Used on the platform thread, where the maker makes its players.
#ifndef VYN_PLAYERS_MEDIA_CACHED_ENGINES_H_
#define VYN_PLAYERS_MEDIA_CACHED_ENGINES_H_

#include <memory>

#include "platform/task_runner.h"
#include "platform/tx_vod_player.h"
#include "platform/vod_preloader.h"
#include "players/media/media_cache.h"
#include "players/media/mpv_player.h"

namespace vyn {

struct CachedEngines {
  TXVodPlayerMaker players;
  std::shared_ptr<VodPreloader> preloader;  // none without a store
};

// The engine players made with `options`, and the preloader, on `cache`; `poster` reaches the
// platform thread.
CachedEngines cachedEngines(const std::shared_ptr<MediaCache>& cache, const MpvOptions& options,
                            const std::shared_ptr<TaskPoster>& poster);

}  // namespace vyn

#endif  // VYN_PLAYERS_MEDIA_CACHED_ENGINES_H_
