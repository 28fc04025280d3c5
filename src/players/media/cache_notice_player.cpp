/*
 * Wraps an engine player and sends its delegate at most one event per start when the disk cache is
 * unavailable to a network source. A start and the cache's watcher both lead to a posted task,
 * which checks the state again before it calls the delegate.
 */
#include "players/media/cache_notice_player.h"

#include <utility>

#include "players/media/origin_url.h"

namespace vyn {

CacheNoticePlayer::CacheNoticePlayer(std::unique_ptr<TXVodPlayer> inner,
                                     std::shared_ptr<MediaCache> cache,
                                     std::shared_ptr<TaskPoster> poster)
    : ForwardingPlayer(std::move(inner)),
      cache_(std::move(cache)),
      poster_(std::move(poster)),
      watcher_(std::make_shared<MediaCache::Watcher>([this](const std::string&) {
        if (network_ && !told_) tellLater();
      })) {
  cache_->watch(watcher_);
}

int32_t CacheNoticePlayer::startVodPlay(const std::string& url) {
  const int32_t result = ForwardingPlayer::startVodPlay(url);
  // The new number makes tasks posted for an earlier start fail the check in `tell`.
  ++start_;
  told_ = false;
  network_ = result == 0 && parseOriginUrl(url).has_value();
  if (network_ && cache_->unavailable()) tellLater();
  return result;
}

void CacheNoticePlayer::stopPlay() {
  ForwardingPlayer::stopPlay();
  ++start_;
  network_ = false;
}

void CacheNoticePlayer::tellLater() {
  poster_->post([alive = std::weak_ptr<int>(alive_), this, start = start_] {
    // The task may run after the player is gone, so the weak pointer is checked before `this` is
    // used.
    if (alive.lock()) tell(start);
  });
}

void CacheNoticePlayer::tell(uint64_t start) {
  const std::optional<std::string>& why = cache_->unavailable();
  // Several tasks may be queued for one start, since `told_` is set only below: the first to pass
  // sets it and the rest return here.
  if (start != start_ || !network_ || told_ || !why || delegate() == nullptr) return;
  // Set before the call: a listener that starts another play from the event resets it, and setting
  // it afterwards would silence that new start.
  told_ = true;
  const ValueMap param{{Value("EVT_MSG"), Value(*why)}};
  delegate()->onPlayEvent(*this, vod_event::kCacheUnavailable, &param);
}

TXVodPlayerMaker withCacheNotices(TXVodPlayerMaker engines, std::shared_ptr<MediaCache> cache,
                                  std::shared_ptr<TaskPoster> poster) {
  return [engines = std::move(engines), cache = std::move(cache),
          poster = std::move(poster)]() -> std::unique_ptr<TXVodPlayer> {
    return std::make_unique<CacheNoticePlayer>(engines(), cache, poster);
  };
}

}  // namespace vyn
