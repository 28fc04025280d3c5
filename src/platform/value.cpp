#include "platform/value.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <type_traits>
#include <unordered_map>

namespace vyn {
namespace {

size_t mix(size_t seed, size_t h) {
  return seed ^ (h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

// Zeros of either sign are equal, so they must hash alike; every NaN is unequal to all, so its hash
// does not matter.
template <typename F>
size_t hashFloat(F f) {
  return std::hash<F>{}(f == 0 ? F(0) : f);
}

// Agrees with `==`: kinds hash apart, and a map hashes the same whatever its entry order.
size_t hashValue(const Value& value) {
  const size_t kind = value.variant().index();
  return std::visit(
      [kind](const auto& x) -> size_t {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return kind;
        } else if constexpr (std::is_same_v<T, double> || std::is_same_v<T, float>) {
          return mix(kind, hashFloat(x));
        } else if constexpr (std::is_same_v<T, ValueMap>) {
          size_t sum = 0;
          for (const ValueMap::Entry& e : x) sum += mix(hashValue(e.first), hashValue(e.second));
          return mix(kind, sum);
        } else if constexpr (std::is_same_v<T, bool> || std::is_integral_v<T> ||
                             std::is_same_v<T, std::string>) {
          return mix(kind, std::hash<T>{}(x));
        } else {
          size_t h = kind;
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

struct ValueHash {
  size_t operator()(const Value& v) const { return hashValue(v); }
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
  // A few keys are compared faster one by one than hashed; without repeats (the usual case) the
  // entries are the map as they stand.
  if (entries.size() <= 16) {
    bool repeats = false;
    for (size_t i = 1; i < entries.size() && !repeats; ++i) {
      for (size_t j = 0; j < i && !repeats; ++j) repeats = entries[i].first == entries[j].first;
    }
    if (!repeats) {
      map.entries_ = std::move(entries);
      return map;
    }
    for (Entry& e : entries) map.set(std::move(e.first), std::move(e.second));
    return map;
  }
  map.entries_.reserve(entries.size());
  // For each entry of `map`, the entry of `entries` whose key it takes.
  std::vector<size_t> keySources;
  keySources.reserve(entries.size());
  {
    // Keys refer into `entries`; they move only once this index is gone.
    std::unordered_map<std::reference_wrapper<const Value>, size_t, ValueHash,
                       std::equal_to<const Value>>
        places;
    places.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
      const auto [place, added] =
          places.try_emplace(std::cref(entries[i].first), keySources.size());
      if (added) {
        keySources.push_back(i);
        map.entries_.emplace_back(Value(), std::move(entries[i].second));
      } else {
        map.entries_[place->second].second = std::move(entries[i].second);
      }
    }
  }
  for (size_t j = 0; j < keySources.size(); ++j) {
    map.entries_[j].first = std::move(entries[keySources[j]].first);
  }
  return map;
}

void ValueMap::set(std::string_view key, Value value) { set(Value(key), std::move(value)); }

bool ValueMap::erase(const Value& key) {
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [&](const Entry& e) { return e.first == key; });
  if (it == entries_.end()) return false;
  entries_.erase(it);
  return true;
}

bool ValueMap::hasTextKeys() const {
  return std::all_of(entries_.begin(), entries_.end(),
                     [](const Entry& e) { return e.first.getIf<std::string>() != nullptr; });
}

bool operator==(const ValueMap& a, const ValueMap& b) {
  if (a.size() != b.size()) return false;
  for (const ValueMap::Entry& e : a) {
    const Value* other = b.find(e.first);
    if (other == nullptr || !(*other == e.second)) return false;
  }
  return true;
}

bool Value::isNumber() const {
  return std::holds_alternative<int32_t>(v_) || std::holds_alternative<int64_t>(v_) ||
         std::holds_alternative<double>(v_);
}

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

const std::string* readText(const Value& v) { return v.getIf<std::string>(); }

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

bool isVendorNumber(const Value& v) { return v.isNumber() || v.getIf<bool>() != nullptr; }

const Value* findIn(const ValueMap* map, std::string_view key) {
  return map == nullptr ? nullptr : map->find(key);
}

}  // namespace vyn
