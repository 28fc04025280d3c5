// The extras of an event, described rather than built, so that the session writes them straight
// into its message. Used on the caller's thread; plain data but for the map it refers to.
#ifndef VYN_SESSION_EVENT_EXTRAS_H_
#define VYN_SESSION_EVENT_EXTRAS_H_

#include <array>
#include <cstddef>
#include <memory>
#include <string_view>
#include <utility>

#include "platform/value.h"
#include "session/param_normalization.h"

namespace vyn {

// In order: the entries of a map (a vendor dictionary's entries that pass the normalisation, or a
// caller's map whole), then the times the normalisation derived, then a few entries of the
// extras' own, each set over what came before as `ValueMap::set` would. `toMap` gives the map they
// stand for; the session writes that map's bytes without building it.
//
// Refers to the map it was made from, which must outlive it: a vendor dictionary lives through
// its callback, in which its event is sent.
class EventExtras {
 public:
  // The most entries of its own the extras hold (a video size has five).
  static constexpr size_t kMaxOwn = 5;

  struct OwnEntry {
    OwnEntry(std::string_view k, Value&& v) : key(k), value(std::move(v)) {}
    OwnEntry(const OwnEntry&) = default;
    OwnEntry(OwnEntry&&) = default;
    std::string_view key;  // a literal
    Value value;
  };

 private:
  // Room for an own entry, which is made in it only when set: an unused slot costs nothing to
  // make, move or destroy. (A `std::optional`'s room is zero-filled whole when it is made empty,
  // which for five of them is most of the work of an event.)
  union Slot {
    Slot() {}
    ~Slot() {}
    OwnEntry entry;
  };

 public:
  // No extras.
  EventExtras() = default;
  // Copies and moves carry only the own entries in use.
  EventExtras(const EventExtras& other) { *this = other; }
  EventExtras(EventExtras&& other) noexcept { *this = std::move(other); }
  EventExtras& operator=(const EventExtras& other);
  EventExtras& operator=(EventExtras&& other) noexcept;
  ~EventExtras() { clearOwn(); }
  // The normalised parameters of `param` (param_normalization.h: `map`); none when absent.
  static EventExtras normalised(const ValueMap* param);
  // Every entry of `map`, as it stands.
  static EventExtras of(const ValueMap& map);

  // Sets `key`, a literal, to `value` over whatever the extras hold under it.
  // REQUIRES: fewer than kMaxOwn keys of its own so far, or `key` one of them.
  EventExtras& set(std::string_view key, Value value);

  // The entries the extras start from, or nullptr; with `filtered`, only those that pass.
  const ValueMap* base() const { return base_; }
  bool filtered() const { return filtered_; }
  const DerivedTimes& times() const { return times_; }
  // The own entries in the order they were first set.
  class OwnEntries {
   public:
    struct Iterator {
      const Slot* at;
      const OwnEntry& operator*() const { return at->entry; }
      Iterator& operator++() {
        ++at;
        return *this;
      }
      bool operator!=(const Iterator& other) const { return at != other.at; }
    };
    Iterator begin() const { return {first_}; }
    Iterator end() const { return {first_ + count_}; }
    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }

   private:
    friend class EventExtras;
    OwnEntries(const Slot* first, size_t count) : first_(first), count_(count) {}
    const Slot* first_;
    size_t count_;
  };
  OwnEntries own() const { return {own_.data(), ownCount_}; }

  // The map these extras stand for.
  ValueMap toMap() const;
  // Equal when they stand for equal maps.
  friend bool operator==(const EventExtras& a, const EventExtras& b) {
    return a.toMap() == b.toMap();
  }

 private:
  // Takes `other`'s extras in place of these: its own entries are copied from an lvalue and
  // moved from an rvalue.
  template <typename Source>
  EventExtras& assign(Source&& other);
  void clearOwn() {
    for (size_t i = 0; i < ownCount_; ++i) std::destroy_at(&own_[i].entry);
    ownCount_ = 0;
  }

  const ValueMap* base_ = nullptr;
  bool filtered_ = false;
  DerivedTimes times_;
  // The first `ownCount_` slots hold the own entries.
  std::array<Slot, kMaxOwn> own_;
  size_t ownCount_ = 0;
};

}  // namespace vyn

#endif  // VYN_SESSION_EVENT_EXTRAS_H_
