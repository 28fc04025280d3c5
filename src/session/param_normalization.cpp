#include "session/param_normalization.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

namespace vyn {
namespace {

bool isKeptKind(const Value& v) { return v.getIf<std::string>() != nullptr || isVendorNumber(v); }

// One row of the derivation: the plugin key and its two sources.
struct TimeRow {
  std::string_view key;
  std::string_view msSource;
  std::string_view secondsSource;
  std::optional<int64_t> DerivedTimes::*derived;
};

constexpr TimeRow kTimeRows[] = {
    {"positionMs", "EVT_PLAY_PROGRESS_MS", "EVT_PLAY_PROGRESS", &DerivedTimes::positionMs},
    {"durationMs", "EVT_PLAY_DURATION_MS", "EVT_PLAY_DURATION", &DerivedTimes::durationMs},
    {"bufferedPositionMs", "EVT_PLAYABLE_DURATION_MS", "EVT_PLAYABLE_DURATION",
     &DerivedTimes::bufferedPositionMs},
};

}  // namespace

bool passes(const ValueMap::Entry& entry) {
  return entry.first.getIf<std::string>() != nullptr && isKeptKind(entry.second);
}

DerivedTimes deriveTimes(const ValueMap* param) {
  DerivedTimes derived;
  if (param == nullptr) return derived;
  // What `map` would hold under each row's three keys, found in one pass.
  struct Found {
    const Value* ms = nullptr;
    const Value* seconds = nullptr;
    bool own = false;
  } found[std::size(kTimeRows)];
  for (const ValueMap::Entry& entry : *param) {
    if (!passes(entry)) continue;
    const std::string_view key = *entry.first.getIf<std::string>();
    for (size_t row = 0; row < std::size(kTimeRows); ++row) {
      if (key == kTimeRows[row].msSource) {
        found[row].ms = &entry.second;
      } else if (key == kTimeRows[row].secondsSource) {
        found[row].seconds = &entry.second;
      } else if (key == kTimeRows[row].key) {
        found[row].own = true;
      }
    }
  }
  // The precedence of copyMs, then copySeconds, as `map` applies them.
  for (size_t row = 0; row < std::size(kTimeRows); ++row) {
    std::optional<int64_t>& out = derived.*kTimeRows[row].derived;
    if (found[row].ms != nullptr) {
      if (const std::optional<int64_t> ms = readVendorInt64(*found[row].ms)) {
        out = std::max<int64_t>(*ms, 0);
        continue;
      }
    }
    if (found[row].own || found[row].seconds == nullptr) continue;
    if (const std::optional<float> seconds = readVendorFloat32(*found[row].seconds)) {
      out = secondsToMs(*seconds);
    }
  }
  return derived;
}

ValueMap map(const ValueMap* param) {
  ValueMap out;
  if (param == nullptr) return out;
  for (const ValueMap::Entry& entry : *param) {
    if (passes(entry)) out.set(entry.first, entry.second);
  }
  copyMs(out, "EVT_PLAY_PROGRESS_MS", "positionMs");
  copyMs(out, "EVT_PLAY_DURATION_MS", "durationMs");
  copyMs(out, "EVT_PLAYABLE_DURATION_MS", "bufferedPositionMs");
  copySeconds(out, "EVT_PLAY_PROGRESS", "positionMs");
  copySeconds(out, "EVT_PLAY_DURATION", "durationMs");
  copySeconds(out, "EVT_PLAYABLE_DURATION", "bufferedPositionMs");
  return out;
}

void copyMs(ValueMap& map, std::string_view from, std::string_view to) {
  const Value* source = map.find(from);
  if (source == nullptr) return;
  // A float64 source truncates and saturates in readVendorInt64, so an infinite or huge vendor
  // value gives the int64 maximum rather than an undefined conversion.
  const std::optional<int64_t> ms = readVendorInt64(*source);
  if (!ms) return;
  map.set(to, Value(std::max<int64_t>(*ms, 0)));
}

void copySeconds(ValueMap& map, std::string_view from, std::string_view to) {
  if (map.contains(to)) return;
  const Value* source = map.find(from);
  if (source == nullptr) return;
  const std::optional<float> seconds = readVendorFloat32(*source);
  if (!seconds) return;
  map.set(to, Value(secondsToMs(*seconds)));
}

int64_t secondsToMs(float seconds) {
  if (!(seconds > 0.0f)) return 0;
  // The product is taken in single precision on purpose: 1.0005f * 1000 is 1000.49994f, which
  // the UI sees as 1000 (in double precision it would round to 1001).
  const float product = seconds * 1000.0f;
  return roundHalfAwayToInt64(product);
}

int64_t pixelsIn(const ValueMap* param, std::string_view key) {
  return readIn(param, key, readVendorInt64).value_or(0);
}

}  // namespace vyn
