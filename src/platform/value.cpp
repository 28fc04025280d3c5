#include "platform/value.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <type_traits>

namespace vyn {
namespace {

thread_local uint64_t comparisonWork = 0;

size_t mix(size_t seed, size_t h) {
  return seed ^ (h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

// The float sameness of `==`: equal numbers, or the same bits (which makes each NaN equal to
// itself and keeps the relation an equivalence, as hashing needs).
template <typename F>
bool sameFloat(F a, F b) {
  using Bits = std::conditional_t<sizeof(F) == 8, uint64_t, uint32_t>;
  return a == b || std::bit_cast<Bits>(a) == std::bit_cast<Bits>(b);
}

// Agrees with `sameFloat`: zeros of both signs hash as one, anything else by its bits (so NaNs of
// different payloads hash apart rather than all alike).
template <typename F>
size_t hashFloat(F f) {
  using Bits = std::conditional_t<sizeof(F) == 8, uint64_t, uint32_t>;
  return std::hash<Bits>{}(f == 0 ? Bits{0} : std::bit_cast<Bits>(f));
}

template <typename F>
bool sameFloats(const std::vector<F>& a, const std::vector<F>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), sameFloat<F>);
}

// Agrees with `==`: kinds hash apart, and a map hashes the same whatever its entry order.
size_t hashValue(const Value& value) {
  const size_t kind = value.variant().index();
  return std::visit(
      [kind](const auto& x) -> size_t {
        using T = std::decay_t<decltype(x)>;
        ++comparisonWork;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return kind;
        } else if constexpr (std::is_same_v<T, double>) {
          return mix(kind, hashFloat(x));
        } else if constexpr (std::is_same_v<T, ValueMap>) {
          size_t sum = 0;
          for (const ValueMap::Entry& e : x) sum += mix(hashValue(e.first), hashValue(e.second));
          return mix(kind, sum);
        } else if constexpr (std::is_same_v<T, bool> || std::is_integral_v<T>) {
          return mix(kind, std::hash<T>{}(x));
        } else if constexpr (std::is_same_v<T, std::string>) {
          comparisonWork += x.size();
          return mix(kind, std::hash<std::string>{}(x));
        } else {
          size_t h = kind;
          if constexpr (!std::is_same_v<T, ValueList>) comparisonWork += x.size();
          for (const auto& element : x) {
            using E = std::decay_t<decltype(element)>;
            if constexpr (std::is_same_v<E, Value>) {
              h = mix(h, hashValue(element));
            } else if constexpr (std::is_floating_point_v<E>) {
              h = mix(h, hashFloat(element));
            } else {
              h = mix(h, std::hash<E>{}(element));
            }
          }
          return h;
        }
      },
      value.variant());
}

// A seed chosen once per process for the positions of keys in a `KeyIndex`.
uint64_t processSeed() {
  static const uint64_t seed = [] {
    std::random_device device;
    return (static_cast<uint64_t>(device()) << 32) ^ device();
  }();
  return seed;
}

// Finds keys among a map's entries by hash, then `==` on equal hashes only: each key is hashed
// once, and the work stays linear in the keys' size whatever they are (maps, NaNs, ...). A few
// keys are scanned in a small array; more go into an open-addressing table at most half full.
// A key's place in the table comes from its hash mixed with the process's seed: the hashes
// themselves are fixed and easy to steer (an int32's is the number itself), and keys whose hashes
// share their low bits would otherwise crowd one run of slots.
class KeyIndex {
 public:
  // `capacity`: how many keys will be added, at most.
  explicit KeyIndex(size_t capacity) {
    if (capacity > kSmall) {
      size_t slots = 4 * kSmall;
      while (slots < 2 * capacity) slots *= 2;
      table_.resize(slots);
      mask_ = slots - 1;
    }
  }

  // The place given with an equal key added before; otherwise adds `key` (which must outlive
  // the index) under `place` and returns nothing.
  std::optional<size_t> findOrAdd(const Value& key, size_t place) {
    const size_t hash = hashValue(key);
    const Slot added{&key, static_cast<uint32_t>(hash), static_cast<uint32_t>(place)};
    if (table_.empty()) {
      if (const Slot* found = findSmall(hash, key)) return found->place;
      small_[count_++] = added;
      return std::nullopt;
    }
    Slot& slot = table_[probe(hash, key)];
    if (slot.key != nullptr) return slot.place;
    slot = added;
    return std::nullopt;
  }

  std::optional<size_t> find(const Value& key) const {
    const size_t hash = hashValue(key);
    const Slot* found = table_.empty() ? findSmall(hash, key) : &table_[probe(hash, key)];
    return found != nullptr && found->key != nullptr ? std::optional<size_t>(found->place)
                                                     : std::nullopt;
  }

 private:
  static constexpr size_t kSmall = 16;

  // Sixteen bytes, so that four share a cache line: the low half of the hash, which sorts out
  // most unequal keys before `==`, and a place (maps on the wire have at most 2^32 entries).
  struct Slot {
    const Value* key = nullptr;  // none: the slot is free
    uint32_t hash = 0;
    uint32_t place = 0;
  };

  const Slot* findSmall(size_t hash, const Value& key) const {
    for (size_t i = 0; i < count_; ++i) {
      if (small_[i].hash == static_cast<uint32_t>(hash) && *small_[i].key == key) {
        return &small_[i];
      }
    }
    return nullptr;
  }

  // The slot of the key equal to `key`, or the free one where it would go.
  size_t probe(size_t hash, const Value& key) const {
    // The finaliser of splitmix64: every bit of the seeded hash reaches the low bits.
    uint64_t h = static_cast<uint64_t>(hash) ^ processSeed();
    h = (h ^ (h >> 30)) * 0xbf58476d1ce4e5b9ULL;
    h = (h ^ (h >> 27)) * 0x94d049bb133111ebULL;
    h ^= h >> 31;
    for (size_t i = static_cast<size_t>(h) & mask_;; i = (i + 1) & mask_) {
      ++comparisonWork;
      const Slot& slot = table_[i];
      if (slot.key == nullptr || (slot.hash == static_cast<uint32_t>(hash) && *slot.key == key)) {
        return i;
      }
    }
  }

  std::array<Slot, kSmall> small_;
  size_t count_ = 0;
  std::vector<Slot> table_;
  size_t mask_ = 0;
};

}  // namespace

ValueMap::ValueMap() = default;
ValueMap::ValueMap(std::initializer_list<Entry> entries) {
  entries_.reserve(entries.size());
  for (const Entry& e : entries) set(e.first, e.second);
}
ValueMap::ValueMap(const ValueMap&) = default;
ValueMap::ValueMap(ValueMap&&) noexcept = default;
ValueMap& ValueMap::operator=(const ValueMap&) = default;
ValueMap& ValueMap::operator=(ValueMap&&) noexcept = default;
ValueMap::~ValueMap() = default;

const Value* ValueMap::find(const Value& key) const {
  for (const Entry& e : entries_) {
    if (e.first == key) return &e.second;
  }
  return nullptr;
}

const Value* ValueMap::find(std::string_view key) const {
  for (const Entry& e : entries_) {
    const std::string* text = e.first.getIf<std::string>();
    if (text != nullptr && *text == key) return &e.second;
  }
  return nullptr;
}

void ValueMap::set(Value key, Value value) {
  for (Entry& e : entries_) {
    if (e.first == key) {
      e.second = std::move(value);
      return;
    }
  }
  entries_.emplace_back(std::move(key), std::move(value));
}

ValueMap ValueMap::fromEntries(std::vector<Entry> entries) {
  ValueMap map;
  // One entry cannot repeat a key.
  if (entries.size() < 2) {
    map.entries_ = std::move(entries);
    return map;
  }
  // For each entry, the place in `map` of the first entry with its key.
  std::vector<size_t> places;
  places.reserve(entries.size());
  size_t distinct = 0;
  {
    // Keys refer into `entries`; they move only once this index is gone.
    KeyIndex index(entries.size());
    for (const Entry& e : entries) {
      const std::optional<size_t> first = index.findOrAdd(e.first, distinct);
      places.push_back(first.value_or(distinct));
      if (!first) ++distinct;
    }
  }
  // Without repeats (the usual case) the entries are the map as they stand.
  if (distinct == entries.size()) {
    map.entries_ = std::move(entries);
    return map;
  }
  map.entries_.reserve(distinct);
  for (size_t i = 0; i < entries.size(); ++i) {
    if (places[i] == map.entries_.size()) {
      map.entries_.push_back(std::move(entries[i]));
    } else {
      map.entries_[places[i]].second = std::move(entries[i].second);
    }
  }
  return map;
}

void ValueMap::set(std::string_view key, Value value) { set(Value(key), std::move(value)); }

bool ValueMap::hasTextKeys() const {
  return std::all_of(entries_.begin(), entries_.end(),
                     [](const Entry& e) { return e.first.getIf<std::string>() != nullptr; });
}

bool operator==(const ValueMap& a, const ValueMap& b) {
  if (a.size() != b.size()) return false;
  KeyIndex index(b.size());
  for (size_t i = 0; i < b.size(); ++i) index.findOrAdd(b.entries_[i].first, i);
  for (const ValueMap::Entry& e : a) {
    const std::optional<size_t> place = index.find(e.first);
    if (!place || !(b.entries_[*place].second == e.second)) return false;
  }
  return true;
}

bool operator==(const Value& a, const Value& b) {
  if (a.v_.index() != b.v_.index()) return false;
  return std::visit(
      [&b](const auto& x) -> bool {
        using T = std::decay_t<decltype(x)>;
        const T& y = *std::get_if<T>(&b.v_);
        ++comparisonWork;
        if constexpr (std::is_same_v<T, double>) {
          return sameFloat(x, y);
        } else if constexpr (std::is_same_v<T, Value::Float32List> ||
                             std::is_same_v<T, Value::Float64List>) {
          comparisonWork += std::min(x.size(), y.size());
          return sameFloats(x, y);
        } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, Value::Bytes> ||
                             std::is_same_v<T, Value::Int32List> ||
                             std::is_same_v<T, Value::Int64List>) {
          comparisonWork += std::min(x.size(), y.size());
          return x == y;
        } else {
          return x == y;
        }
      },
      a.v_);
}

uint64_t valueComparisonWork() { return comparisonWork; }

int64_t truncateToInt64(double d) {
  if (std::isnan(d)) return 0;
  // 2^63 is exact as a double; every double below it and at or above -2^63 converts safely.
  constexpr double kTwoTo63 = 9223372036854775808.0;
  if (d >= kTwoTo63) return std::numeric_limits<int64_t>::max();
  if (d < -kTwoTo63) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(d);
}

float narrowToFloat32(double d) {
  // Halfway between the largest float and 2^128: from there on, rounding to nearest gives an
  // infinity, and converting such a double directly would be undefined.
  constexpr double kFloatOverflow = 0x1.ffffffp127;
  if (d >= kFloatOverflow) return std::numeric_limits<float>::infinity();
  if (d <= -kFloatOverflow) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(d);
}

int64_t roundHalfAwayToInt64(float f) {
  return truncateToInt64(std::round(static_cast<double>(f)));
}

std::optional<int64_t> readInt64(const Value& v) {
  if (const int32_t* i = v.getIf<int32_t>()) return *i;
  if (const int64_t* i = v.getIf<int64_t>()) return *i;
  if (const double* d = v.getIf<double>()) return truncateToInt64(*d);
  return std::nullopt;
}

std::optional<float> readFloat32(const Value& v) {
  if (const int32_t* i = v.getIf<int32_t>()) return static_cast<float>(*i);
  if (const int64_t* i = v.getIf<int64_t>()) return static_cast<float>(*i);
  if (const double* d = v.getIf<double>()) return narrowToFloat32(*d);
  return std::nullopt;
}

std::optional<uint32_t> readLow32(const Value& v) {
  std::optional<int64_t> i = readInt64(v);
  if (!i) return std::nullopt;
  return static_cast<uint32_t>(static_cast<uint64_t>(*i));
}

std::optional<bool> readBool(const Value& v) {
  if (const bool* b = v.getIf<bool>()) return *b;
  return std::nullopt;
}

const ValueMap* readTextKeyedMap(const Value& v) {
  const ValueMap* m = v.getIf<ValueMap>();
  return m != nullptr && m->hasTextKeys() ? m : nullptr;
}

std::optional<int64_t> readVendorInt64(const Value& v) {
  if (const bool* b = v.getIf<bool>()) return *b ? 1 : 0;
  return readInt64(v);
}

std::optional<float> readVendorFloat32(const Value& v) {
  if (const bool* b = v.getIf<bool>()) return *b ? 1.0f : 0.0f;
  return readFloat32(v);
}

const Value* findIn(const ValueMap* map, std::string_view key) {
  return map == nullptr ? nullptr : map->find(key);
}

}  // namespace vyn
