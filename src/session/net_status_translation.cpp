#include <cstdint>

#include "platform/value.h"
#include "session/param_normalization.h"
#include "session/session.h"

namespace vyn {

void TencentPlayerSession::onNetStatus(TXVodPlayer&, const ValueMap* param) {
  // Only the video size is read. The report's other entries stay out of the event, and a report
  // without a usable size is dropped rather than completed from the player's own size.
  const int64_t width = pixelsIn(param, "VIDEO_WIDTH");
  const int64_t height = pixelsIn(param, "VIDEO_HEIGHT");
  reportVideoSize(width, height, ValueMap());
}

}  // namespace vyn
