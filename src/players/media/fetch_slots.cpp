#include "players/media/fetch_slots.h"

#include <algorithm>

namespace vyn {

FetchSlots::FetchSlots(int slots, int top) : slots_(std::max(slots, 1)), top_(top) {}

bool FetchSlots::grantable(const Waiter& self) const {
  if (busy_ >= slots_) return false;
  const int mine = (*self.priority)();
  if (mine < top_ && slots_ > 1 && busyBelowTop_ >= slots_ - 1) return false;
  // No one ahead: of a higher priority, or of the same and earlier.
  return std::none_of(waiters_.begin(), waiters_.end(), [&](const Waiter& other) {
    if (other.ticket == self.ticket) return false;
    const int theirs = (*other.priority)();
    return theirs > mine || (theirs == mine && other.ticket < self.ticket);
  });
}

FetchSlots::Slot::Slot(Slot&& other) noexcept : owner_(other.owner_), belowTop_(other.belowTop_) {
  other.owner_ = nullptr;
}

FetchSlots::Slot& FetchSlots::Slot::operator=(Slot&& other) noexcept {
  if (this != &other) {
    if (owner_ != nullptr) owner_->release(belowTop_);
    owner_ = other.owner_;
    belowTop_ = other.belowTop_;
    other.owner_ = nullptr;
  }
  return *this;
}

FetchSlots::Slot::~Slot() {
  if (owner_ != nullptr) owner_->release(belowTop_);
}

std::optional<FetchSlots::Slot> FetchSlots::acquire(const Priority& priority,
                                                    const std::atomic<bool>& cancelled) {
  std::unique_lock<std::mutex> lock(mutex_);
  const auto self = waiters_.insert(waiters_.end(), Waiter{&priority, nextTicket_++});
  changed_.wait(lock, [&] { return cancelled.load() || grantable(*self); });
  waiters_.erase(self);
  // Another waiter may be next now that this one stopped waiting.
  changed_.notify_all();
  if (cancelled.load()) return std::nullopt;
  const bool belowTop = priority() < top_;
  ++busy_;
  if (belowTop) ++busyBelowTop_;
  return Slot(this, belowTop);
}

void FetchSlots::release(bool belowTop) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    --busy_;
    if (belowTop) --busyBelowTop_;
  }
  changed_.notify_all();
}

void FetchSlots::wake() {
  // Under the lock, so that a waiter between its check and its wait does not miss it.
  std::lock_guard<std::mutex> lock(mutex_);
  changed_.notify_all();
}

int FetchSlots::waiting() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(waiters_.size());
}

int FetchSlots::busy() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return busy_;
}

}  // namespace vyn
