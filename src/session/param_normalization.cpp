#include "session/param_normalization.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

namespace vyn {
namespace {

bool isKeptKind(const Value& v) { return v.getIf<std::string>() != nullptr || isVendorNumber(v); }

}  // namespace

ValueMap map(const ValueMap* param) {
  ValueMap out;
  if (param == nullptr) return out;
  for (const auto& [key, value] : *param) {
    if (key.getIf<std::string>() == nullptr || !isKeptKind(value)) continue;
    out.set(key, value);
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
