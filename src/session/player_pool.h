// Idle vendor players kept for the sessions to come, so that a feed's next item takes one rather
// than making a player (a whole engine, on a device as here) on the platform thread.
//
// A player comes back when the session that owned it goes after its release ("dispose"): released,
// it is detached from its listener; the pool stops it and takes it off its view, so that it keeps
// nothing of its last source, and keeps it while it has room, else lets it go. A session made
// later takes a kept one first. Used on the host's platform thread only.
#ifndef VYN_SESSION_PLAYER_POOL_H_
#define VYN_SESSION_PLAYER_POOL_H_

#include <cstddef>
#include <memory>
#include <vector>

#include "platform/tx_vod_player.h"

namespace vyn {

class PlayerPool {
 public:
  // How many idle players are kept unless told otherwise.
  static constexpr size_t kDefaultCapacity = 2;
  // The most a pool may be told to keep.
  static constexpr size_t kMaxCapacity = 16;

  explicit PlayerPool(TXVodPlayerMaker maker, size_t capacity = kDefaultCapacity);
  PlayerPool(const PlayerPool&) = delete;
  PlayerPool& operator=(const PlayerPool&) = delete;

  // An idle player, without a delegate: the one kept longest, or a new one of the maker's.
  std::unique_ptr<TXVodPlayer> take();
  // Takes back a player whose delegate is cleared: stops it, takes it off its view, and keeps it
  // when there is room, the newest last.
  void give(std::unique_ptr<TXVodPlayer> player);

  // From now on at most `capacity` (held within kMaxCapacity) are kept; those beyond go at once,
  // the oldest first.
  void setCapacity(size_t capacity);
  size_t capacity() const { return capacity_; }
  size_t idle() const { return idle_.size(); }

 private:
  const TXVodPlayerMaker maker_;
  size_t capacity_;
  std::vector<std::unique_ptr<TXVodPlayer>> idle_;
};

}  // namespace vyn

#endif  // VYN_SESSION_PLAYER_POOL_H_
