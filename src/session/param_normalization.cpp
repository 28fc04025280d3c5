#include "session/param_normalization.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace vyn {

DerivedTimes deriveTimes(const ValueMap* param) {
  if (param == nullptr) return {};
  const auto derive = [param](std::string_view msSource,
                              std::string_view secondsSource) -> std::optional<int64_t> {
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
