#include "session/event_extras.h"

#include <cstdlib>
#include <memory>
#include <type_traits>
#include <utility>

namespace vyn {

template <typename Source>
EventExtras& EventExtras::assign(Source&& other) {
  if (this == &other) return *this;
  clearOwn();
  base_ = other.base_;
  filtered_ = other.filtered_;
  times_ = other.times_;
  for (size_t i = 0; i < other.ownCount_; ++i) {
    OwnEntry* into = &own_[ownCount_].entry;
    if constexpr (std::is_lvalue_reference_v<Source>) {
      std::construct_at(into, other.own_[i].entry);
    } else {
      std::construct_at(into, std::move(other.own_[i].entry));
    }
    ++ownCount_;
  }
  return *this;
}

EventExtras& EventExtras::operator=(const EventExtras& other) { return assign(other); }

EventExtras& EventExtras::operator=(EventExtras&& other) noexcept {
  return assign(std::move(other));
}

EventExtras EventExtras::normalised(const ValueMap* param) {
  EventExtras extras;
  extras.base_ = param;
  extras.filtered_ = true;
  extras.times_ = deriveTimes(param);
  return extras;
}

EventExtras EventExtras::of(const ValueMap& map) {
  EventExtras extras;
  extras.base_ = &map;
  return extras;
}

EventExtras& EventExtras::set(std::string_view key, Value value) {
  for (size_t i = 0; i < ownCount_; ++i) {
    if (own_[i].entry.key == key) {
      own_[i].entry.value = std::move(value);
      return *this;
    }
  }
  // Every caller sets a fixed handful of literal keys, so this is a programming error.
  if (ownCount_ == kMaxOwn) std::abort();
  std::construct_at(&own_[ownCount_].entry, key, std::move(value));
  ++ownCount_;
  return *this;
}

ValueMap EventExtras::toMap() const {
  ValueMap out;
  if (base_ != nullptr) {
    for (const ValueMap::Entry& entry : *base_) {
      if (!filtered_ || passes(entry)) out.set(entry.first, entry.second);
    }
  }
  if (times_.positionMs) out.set("positionMs", Value(*times_.positionMs));
  if (times_.durationMs) out.set("durationMs", Value(*times_.durationMs));
  if (times_.bufferedPositionMs) out.set("bufferedPositionMs", Value(*times_.bufferedPositionMs));
  for (const OwnEntry& entry : own()) out.set(entry.key, entry.value);
  return out;
}

}  // namespace vyn
