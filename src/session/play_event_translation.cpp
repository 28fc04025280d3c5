/*
 * Chooses the event for a player callback by its code: the numbered range is tried first, then the
 * error codes, and other codes give nothing. The session's state is never changed in place; each
 * path returns the state to hold from then on, and the caller must store it, or first frames and
 * sizes would be reported again. Sizes from play events and from network statuses both end in
 * `reportVideoSize`, so they share one memory of the last size.
 */
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "platform/tx_vod_player.h"
#include "session/event_translation.h"
#include "session/param_normalization.h"

namespace vyn {
namespace {

// The vendor's own text under `key` when it has any.
const std::string* nonEmptyText(const ValueMap* param, std::string_view key) {
  const std::string* text = readIn(param, key, readText);
  return text != nullptr && !text->empty() ? text : nullptr;
}

// An empty "EVT_MSG" counts as missing, so "EVT_GET_MSG" is tried next. With neither, code -5
// gives the prefix followed by "-5)".
std::string errorMessage(const ValueMap* param, int32_t code) {
  if (const std::string* text = nonEmptyText(param, "EVT_MSG")) return *text;
  if (const std::string* text = nonEmptyText(param, "EVT_GET_MSG")) return *text;
  return kPlaybackFailedPrefix + std::to_string(code) + ")";
}

Translation reported(std::string type, ValueMap extras, const TranslationState& state) {
  return {OutgoingEvent{std::move(type), std::move(extras)}, state};
}

Translation withBuffering(std::string type, ValueMap extras, bool buffering,
                          const TranslationState& state) {
  extras.set(Value("buffering"), Value(buffering));
  return reported(std::move(type), std::move(extras), state);
}

}  // namespace

Translation reportVideoSize(VideoSize size, ValueMap extras, const TranslationState& state) {
  // After 1280 by 720, the same size again gives nothing, while 1920 by 1080 is reported and
  // remembered. A size with a side below 1 leaves the remembered one as it was.
  if (size.width < 1 || size.height < 1 || size == state.lastVideoSize) return {{}, state};
  TranslationState next = state;
  next.lastVideoSize = size;
  extras.set("diagnostic", Value("videoSize"));
  extras.set("videoWidth", Value(size.width));
  extras.set("videoHeight", Value(size.height));
  extras.set("hasVideo", Value(true));
  extras.set("hasSelectedVideo", Value(true));
  return reported("diagnostic", std::move(extras), next);
}

Translation translatePlayEvent(int32_t code, const ValueMap* param, const TranslationState& state,
                               const PlayerSizeReadings& player) {
  if (code >= vod_event::kFirstInRange && code <= vod_event::kLastInRange) {
    switch (code) {
      case vod_event::kFirstFrame: {
        if (state.firstFrameSent) return {{}, state};
        TranslationState next = state;
        next.firstFrameSent = true;
        return withBuffering("firstFrame", map(param), false, next);
      }
      case vod_event::kPlayBegin:
        return reported("playing", map(param), state);
      case vod_event::kProgress:
        return reported("progress", map(param), state);
      case vod_event::kPlayEnd:
        return reported("ended", map(param), state);
      case vod_event::kLoading:
        return withBuffering("buffering", map(param), true, state);
      case vod_event::kVideoSizeChanged: {
        VideoSize size{pixelsIn(param, "EVT_PARAM1"), pixelsIn(param, "EVT_PARAM2")};
        // The vendor sometimes leaves the size out of the event; the player knows it by then.
        if (size.width < 1) size.width = player.width();
        // Each side falls back on its own: 0 by 720 from the event with a player width of 1280
        // becomes 1280 by 720. If the player has no size either, `reportVideoSize` drops the
        // event.
        if (size.height < 1) size.height = player.height();
        return reportVideoSize(size, map(param), state);
      }
      case vod_event::kPrepared:
        return reported("ready", map(param), state);
      case vod_event::kLoadingEnd:
        // The end of loading travels as "progress", with "buffering" false to undo the true sent
        // when loading began.
        return withBuffering("progress", map(param), false, state);
      default:
        // Codes of the range without a row stop here and never reach the error test below.
        return {{}, state};
    }
  }
  if (!isVodPlayErrorCode(code)) return {{}, state};
  ValueMap extras = map(param);
  extras.set(Value("message"), Value(errorMessage(param, code)));
  extras.set(Value("errorCode"), Value(static_cast<int64_t>(code)));
  return reported("error", std::move(extras), state);
}

}  // namespace vyn
