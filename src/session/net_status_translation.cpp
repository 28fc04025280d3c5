#include <cstdint>
#include <string_view>

#include "session/session.h"

namespace vyn {
namespace {

// A size entry in pixels; 0 when absent or not a number.
int64_t dimensionIn(const ValueMap* param, std::string_view key) {
  const Value* v = findIn(param, key);
  if (v == nullptr) return 0;
  return readVendorInt64(*v).value_or(0);
}

}  // namespace

void TencentPlayerSession::onNetStatus(TXVodPlayer&, const ValueMap* param) {
  // Only the size matters here, and the status report's other entries stay out of the event.
  const int64_t width = dimensionIn(param, "VIDEO_WIDTH");
  const int64_t height = dimensionIn(param, "VIDEO_HEIGHT");
  reportVideoSize(width, height, ValueMap());
}

}  // namespace vyn
