// An engine player that tells its listener when the disk cache (players/media/media_cache.h)
// cannot be used for what it reads, so that the UI hears it as a "diagnostic" rather than meeting
// it as a failure: with the play event vod_event::kCacheUnavailable and the cache's reason in
// "EVT_MSG", once a start of a network source (http or https), when the start begins while the
// cache is unavailable or when the cache becomes so during it. Everything else it forwards.
//
// Like every player, it calls its listener on the platform thread from a task of its own, never
// inside a call, never after `setVodDelegate(nullptr)` and never about a start that a later
// start or `stopPlay` replaced.
#ifndef VYN_PLAYERS_MEDIA_CACHE_NOTICE_PLAYER_H_
#define VYN_PLAYERS_MEDIA_CACHE_NOTICE_PLAYER_H_

#include <cstdint>
#include <memory>
#include <string>

#include "platform/task_runner.h"
#include "platform/tx_vod_player.h"
#include "players/forwarding_player.h"
#include "players/media/media_cache.h"

namespace vyn {

class CacheNoticePlayer final : public ForwardingPlayer {
 public:
  // `poster` reaches the platform thread.
  CacheNoticePlayer(std::unique_ptr<TXVodPlayer> inner, std::shared_ptr<MediaCache> cache,
                    std::shared_ptr<TaskPoster> poster);

  int32_t startVodPlay(const std::string& url) override;
  void stopPlay() override;

 private:
  // Tells the listener from a task, if the start is still `start` then.
  void tellLater();
  void tell(uint64_t start);

  const std::shared_ptr<MediaCache> cache_;
  const std::shared_ptr<TaskPoster> poster_;
  uint64_t start_ = 0;    // counts the starts and stops
  bool network_ = false;  // the start now reads a network source
  bool told_ = false;     // the start now has been told
  const std::shared_ptr<MediaCache::Watcher> watcher_;
  // The posted tasks' way to tell that the player is still there.
  const std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// The players of `engines`, each told of the cache's failures.
TXVodPlayerMaker withCacheNotices(TXVodPlayerMaker engines, std::shared_ptr<MediaCache> cache,
                                  std::shared_ptr<TaskPoster> poster);

}  // namespace vyn

#endif  // VYN_PLAYERS_MEDIA_CACHE_NOTICE_PLAYER_H_
