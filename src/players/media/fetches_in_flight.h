// The media proxy's origin fetches in progress (players/media/media_proxy.h), by the cache key of
// what they fetch and the range they asked for, so that a reader waits for bytes another reader
// is fetching and then takes them from the cache, rather than asking the origin for them again:
// two sessions on one source, or a preload and the player of its item, share one fetch. A wait
// lasts a chunk's transfer at most, as a higher priority's wait for a transfer slot does.
//
// Threads: any; every member is guarded by `mutex_`.
#ifndef VYN_PLAYERS_MEDIA_FETCHES_IN_FLIGHT_H_
#define VYN_PLAYERS_MEDIA_FETCHES_IN_FLIGHT_H_

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace vyn {

class FetchesInFlight {
 public:
  FetchesInFlight() = default;
  FetchesInFlight(const FetchesInFlight&) = delete;
  FetchesInFlight& operator=(const FetchesInFlight&) = delete;

  // A fetch noted as in progress until its claim goes. REQUIRES: it goes before its owner.
  class Claim {
   public:
    Claim(Claim&& other) noexcept;
    Claim& operator=(Claim&& other) noexcept;
    ~Claim();
    // Where the range claimed ends (exclusive): before the next fetch in progress of the key.
    uint64_t end() const { return end_; }

   private:
    friend class FetchesInFlight;
    Claim(FetchesInFlight* owner, uint64_t id, uint64_t end) : owner_(owner), id_(id), end_(end) {}
    FetchesInFlight* owner_;  // not owned; none once moved from
    uint64_t id_;
    uint64_t end_;
  };

  // Notes [begin, end) of `key` as being fetched, cut short where another fetch of it begins;
  // none when another covers `begin` (its bytes are coming: wait for them). REQUIRES: begin < end.
  std::optional<Claim> claim(const std::string& key, uint64_t begin, uint64_t end);
  // Waits while a fetch in progress covers byte `at` of `key`, or until `cancelled` is set and
  // `wake` called; whether there was one.
  bool awaitCovering(const std::string& key, uint64_t at, const std::atomic<bool>& cancelled);
  // Has every waiter look again at its cancellation.
  void wake();

 private:
  struct Fetch {
    std::string key;
    uint64_t begin = 0;
    uint64_t end = 0;
  };
  // Whether a fetch of `key` in progress covers byte `at`.
  bool covered(const std::string& key, uint64_t at) const;
  void release(uint64_t id);

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<uint64_t, Fetch> fetches_;
  uint64_t nextId_ = 1;
};

}  // namespace vyn

#endif  // VYN_PLAYERS_MEDIA_FETCHES_IN_FLIGHT_H_
