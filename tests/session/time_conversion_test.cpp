#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "session/param_normalization.h"
#include "session/session.h"

namespace vyn {
namespace {

// Catches a product taken in double precision, a rounding that is not half away from zero, and
// an out-of-range conversion that would be undefined.
TEST(SecondsToMsTest, ConvertsInSinglePrecisionAndNeverFails) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  const struct {
    const char* name;
    float seconds;
    int64_t expected;
  } kCases[] = {
      {"zero", 0.0f, 0},
      {"negative", -1.0f, 0},
      {"negative zero", -0.0f, 0},
      {"NaN", std::nanf(""), 0},
      {"negative infinity", -kInf, 0},
      {"plain", 2.5f, 2500},
      {"half rounds up", 0.0005f, 1},
      {"half rounds away", 0.0015f, 2},
      {"single-precision product below the half", 1.0005f, 1000},
      {"smallest positive", std::numeric_limits<float>::denorm_min(), 0},
      {"large, product rounded to a float", 9.0e12f, 9000000352681984},
      {"beyond int64", 1.0e30f, kMax},
      {"product overflows to infinity", std::numeric_limits<float>::max(), kMax},
      {"infinity", kInf, kMax},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(secondsToMs(c.seconds), c.expected);
  }
}

// Catches the render mode rule turned around.
TEST(RenderModeTest, FillIsZeroFitIsOne) {
  EXPECT_EQ(renderModeFor(true), 0);
  EXPECT_EQ(renderModeFor(false), 1);
}

}  // namespace
}  // namespace vyn
