/*
 * Keeps a table of the byte ranges being fetched, under one mutex, with a condition variable for
 * those who wait on them. A reader claims a range or, when its first byte is already covered,
 * waits for the covering claim to go. Dropping a claim erases its entry and wakes the waiters.
 */
#include "players/media/fetches_in_flight.h"

#include <algorithm>
#include <utility>

namespace vyn {

FetchesInFlight::Claim::Claim(Claim&& other) noexcept
    : owner_(other.owner_), id_(other.id_), end_(other.end_) {
  other.owner_ = nullptr;
}

FetchesInFlight::Claim& FetchesInFlight::Claim::operator=(Claim&& other) noexcept {
  if (this != &other) {
    // The range held so far is given up first, or its entry would stay in the table and keep its
    // waiters asleep.
    if (owner_ != nullptr) owner_->release(id_);
    owner_ = other.owner_;
    id_ = other.id_;
    end_ = other.end_;
    other.owner_ = nullptr;
  }
  return *this;
}

FetchesInFlight::Claim::~Claim() {
  if (owner_ != nullptr) owner_->release(id_);
}

bool FetchesInFlight::covered(const std::string& key, uint64_t at) const {
  return std::any_of(fetches_.begin(), fetches_.end(), [&](const auto& entry) {
    const Fetch& fetch = entry.second;
    return fetch.key == key && fetch.begin <= at && at < fetch.end;
  });
}

std::optional<FetchesInFlight::Claim> FetchesInFlight::claim(const std::string& key, uint64_t begin,
                                                             uint64_t end) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (covered(key, begin)) return std::nullopt;
  for (const auto& [id, fetch] : fetches_) {
    // With [100, 200) in progress, a claim of [0, 150) is cut to [0, 100), while one of [150, 300)
    // was refused above, so ranges of one key do not overlap.
    if (fetch.key == key && fetch.begin > begin) end = std::min(end, fetch.begin);
  }
  const uint64_t id = nextId_++;
  fetches_.emplace(id, Fetch{key, begin, end});
  return Claim(this, id, end);
}

bool FetchesInFlight::awaitCovering(const std::string& key, uint64_t at,
                                    const std::atomic<bool>& cancelled) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!covered(key, at)) return false;
  changed_.wait(lock, [&] { return cancelled.load() || !covered(key, at); });
  // Says only that a fetch covered the byte at the call: a cancelled wait gives true as well, and
  // so does a claim dropped early.
  return true;
}

void FetchesInFlight::wake() {
  // Under the lock, so that a waiter between its check and its wait does not miss it.
  std::lock_guard<std::mutex> lock(mutex_);
  changed_.notify_all();
}

void FetchesInFlight::release(uint64_t id) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    fetches_.erase(id);
  }
  changed_.notify_all();
}

}  // namespace vyn
