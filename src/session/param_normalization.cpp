#include "session/param_normalization.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace vyn {

DerivedTimes deriveTimes(const ValueMap* param) {
  DerivedTimes derived;
  if (param == nullptr) return derived;
  // What `map` would hold under each row's keys (plugin key, millisecond source, seconds source),
  // found in one pass; the rows as `map` applies them.
  struct Row {
    const Value* ms = nullptr;
    const Value* seconds = nullptr;
    bool own = false;
  } position, duration, buffered;
  for (const ValueMap::Entry& entry : *param) {
    if (!passes(entry)) continue;
    const std::string_view key = *entry.first.getIf<std::string>();
    // By length first: most keys are none of these.
    switch (key.size()) {
      case 10:
        if (isText(key, "positionMs")) position.own = true;
        if (isText(key, "durationMs")) duration.own = true;
        break;
      case 17:
        if (isText(key, "EVT_PLAY_PROGRESS")) position.seconds = &entry.second;
        if (isText(key, "EVT_PLAY_DURATION")) duration.seconds = &entry.second;
        break;
      case 18:
        if (isText(key, "bufferedPositionMs")) buffered.own = true;
        break;
      case 20:
        if (isText(key, "EVT_PLAY_PROGRESS_MS")) position.ms = &entry.second;
        if (isText(key, "EVT_PLAY_DURATION_MS")) duration.ms = &entry.second;
        break;
      case 21:
        if (isText(key, "EVT_PLAYABLE_DURATION")) buffered.seconds = &entry.second;
        break;
      case 24:
        if (isText(key, "EVT_PLAYABLE_DURATION_MS")) buffered.ms = &entry.second;
        break;
      default:
        break;
    }
  }
  // copyMs's rule, then copySeconds's, for one row.
  const auto derive = [](const Row& row) -> std::optional<int64_t> {
    if (row.ms != nullptr) {
      if (const std::optional<int64_t> ms = readVendorInt64(*row.ms)) {
        return std::max<int64_t>(*ms, 0);
      }
    }
    if (row.own || row.seconds == nullptr) return std::nullopt;
    if (const std::optional<float> seconds = readVendorFloat32(*row.seconds)) {
      return secondsToMs(*seconds);
    }
    return std::nullopt;
  };
  derived.positionMs = derive(position);
  derived.durationMs = derive(duration);
  derived.bufferedPositionMs = derive(buffered);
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
  // Half away from zero for a product that is not negative: adding 0.5 in double precision is
  // exact for every float below 2^52, and every float from there on is a whole number already.
  // Truncating then rounds down; from 2^63 on (an infinity too) the count saturates.
  const double rounded = static_cast<double>(product) + 0.5;
  constexpr double kTwoTo63 = 9223372036854775808.0;
  if (rounded >= kTwoTo63) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(rounded);
}

int64_t pixelsIn(const ValueMap* param, std::string_view key) {
  return readIn(param, key, readVendorInt64).value_or(0);
}

}  // namespace vyn
