#include "session/vendor_time.h"

#include <limits>

namespace vyn {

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

float seekSeconds(int64_t positionMs) { return static_cast<float>(positionMs) / 1000.0f; }

double startSeconds(int64_t positionMs) { return static_cast<double>(positionMs) / 1000.0; }

}  // namespace vyn
