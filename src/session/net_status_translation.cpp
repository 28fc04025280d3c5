#include "platform/value.h"
#include "session/event_translation.h"
#include "session/param_normalization.h"

namespace vyn {

Translation translateNetStatus(const ValueMap* param, const TranslationState& state) {
  // Only the video size is read. The report's other entries stay out of the event, and a report
  // without a usable size is dropped rather than completed from the player's own size.
  const VideoSize size{pixelsIn(param, "VIDEO_WIDTH"), pixelsIn(param, "VIDEO_HEIGHT")};
  return reportVideoSize(size, ValueMap(), state);
}

}  // namespace vyn
