/*
 * Reads numbers out of the vendor's dictionary for the translators: three times in milliseconds,
 * each from a preferred or a fallback key, and single pixel values.
 */
#include "session/param_normalization.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vyn {

DerivedTimes deriveTimes(const ValueMap* param) {
  if (param == nullptr) return {};
  const auto derive = [param](std::string_view msSource,
                              std::string_view secondsSource) -> std::optional<int64_t> {
    // A numeric millisecond entry settles the result even when negative: -5 here with 3.0 under
    // the seconds key gives 0, and the seconds are not looked at.
    if (const std::optional<int64_t> ms = readIn(param, msSource, readVendorInt64)) {
      return std::max<int64_t>(*ms, 0);
    }
    if (const std::optional<float> seconds = readIn(param, secondsSource, readVendorFloat32)) {
      return secondsToMs(*seconds);
    }
    return std::nullopt;
  };
  return DerivedTimes{
      derive("EVT_PLAY_PROGRESS_MS", "EVT_PLAY_PROGRESS"),
      derive("EVT_PLAY_DURATION_MS", "EVT_PLAY_DURATION"),
      derive("EVT_PLAYABLE_DURATION_MS", "EVT_PLAYABLE_DURATION"),
  };
}

int64_t pixelsIn(const ValueMap* param, std::string_view key) {
  return readIn(param, key, readVendorInt64).value_or(0);
}

}  // namespace vyn
