// How many origin transfers the media proxy (players/media/media_proxy.h) runs at once, all its
// routes together, and who goes next: a few slots on one shared link, handed to the waiter of the
// highest priority first (in the order of their arrival within a priority). A transfer is one
// chunk, so a higher priority never waits longer than for a chunk in progress to end. With more
// than one slot, one is kept for the highest priority (the playing item): waiters below it never
// hold every slot at once. A waiter's priority is read each time a slot may be handed out, so a
// change (a prepared item starting to play) counts for a transfer already waiting.
//
// Threads: any; every member is guarded by `mutex_`.
#ifndef VYN_PLAYERS_MEDIA_FETCH_SLOTS_H_
#define VYN_PLAYERS_MEDIA_FETCH_SLOTS_H_

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <optional>

namespace vyn {

class FetchSlots {
 public:
  // A waiter's priority as it is now: the higher, the sooner.
  using Priority = std::function<int()>;

  // `slots` transfers at once, at least one; `top` the priority one slot is kept for.
  FetchSlots(int slots, int top);
  FetchSlots(const FetchSlots&) = delete;
  FetchSlots& operator=(const FetchSlots&) = delete;

  // A slot held, given back when it goes. REQUIRES: it goes before its FetchSlots.
  class Slot {
   public:
    Slot(Slot&& other) noexcept;
    Slot& operator=(Slot&& other) noexcept;
    ~Slot();

   private:
    friend class FetchSlots;
    Slot(FetchSlots* owner, bool belowTop) : owner_(owner), belowTop_(belowTop) {}
    FetchSlots* owner_;  // not owned; none once moved from
    bool belowTop_;
  };

  // Waits for a slot; none once `cancelled` is set and `wake` called.
  std::optional<Slot> acquire(const Priority& priority, const std::atomic<bool>& cancelled);
  // Has every waiter look again at its cancellation and at the priorities.
  void wake();

  int waiting() const;
  int busy() const;

 private:
  struct Waiter {
    const Priority* priority;
    uint64_t ticket;
  };
  // Whether `self` is the waiter a slot goes to now.
  bool grantable(const Waiter& self) const;
  void release(bool belowTop);

  const int slots_;
  const int top_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int busy_ = 0;
  int busyBelowTop_ = 0;  // slots held by transfers below the top priority
  uint64_t nextTicket_ = 0;
  std::list<Waiter> waiters_;
};

}  // namespace vyn

#endif  // VYN_PLAYERS_MEDIA_FETCH_SLOTS_H_
