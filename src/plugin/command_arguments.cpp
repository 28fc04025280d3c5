/*
 * Forces speed and volume arguments into fixed ranges.
 */
#include "plugin/command_arguments.h"

#include <algorithm>

#include "platform/value.h"

namespace vyn {

float clampSpeed(float speed) {
  // Negated so that NaN, too, becomes 0.25.
  if (!(speed >= 0.25f)) return 0.25f;
  return std::min(speed, 3.0f);
}

int32_t volumePercentage(float volume) {
  // NaN or a negative gives 0; 1.7 gives 100.
  const float product = volume >= 0.0f ? std::min(volume, 1.0f) * 100.0f : 0.0f;
  return static_cast<int32_t>(roundHalfAwayToInt64(product));
}

}  // namespace vyn
