/*
 * Hands out and takes back idle players through one vector ordered oldest first: taking and
 * shrinking work at its front, returning at its back.
 */
#include "session/player_pool.h"

#include <algorithm>
#include <utility>

namespace vyn {

PlayerPool::PlayerPool(TXVodPlayerMaker maker, size_t capacity)
    : maker_(std::move(maker)), capacity_(std::min(capacity, kMaxCapacity)) {}

std::unique_ptr<TXVodPlayer> PlayerPool::take() {
  if (idle_.empty()) return makeTXVodPlayer(maker_);
  std::unique_ptr<TXVodPlayer> player = std::move(idle_.front());
  idle_.erase(idle_.begin());
  return player;
}

void PlayerPool::give(std::unique_ptr<TXVodPlayer> player) {
  if (!player) return;
  // A released session's player may still play: commands reach it after the release.
  player->stopPlay();
  player->removeVideoWidget();
  // Without room, `player` still owns the object and destroys it on return.
  if (idle_.size() < capacity_) idle_.push_back(std::move(player));
}

void PlayerPool::setCapacity(size_t capacity) {
  capacity_ = std::min(capacity, kMaxCapacity);
  if (idle_.size() > capacity_) {
    // With 5 idle and a capacity of 2, the first 3 are destroyed.
    idle_.erase(idle_.begin(),
                idle_.begin() + static_cast<std::ptrdiff_t>(idle_.size() - capacity_));
  }
}

}  // namespace vyn
