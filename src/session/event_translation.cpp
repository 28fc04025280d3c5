#include "session/event_translation.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "platform/tx_vod_player.h"
#include "session/param_normalization.h"

namespace vyn {
namespace {

// The vendor's own text under `key` when it has any.
const std::string* nonEmptyText(const ValueMap* param, std::string_view key) {
  const std::string* text = readIn(param, key, readText);
  return text != nullptr && !text->empty() ? text : nullptr;
}

std::string errorMessage(const ValueMap* param, int32_t code) {
  if (const std::string* text = nonEmptyText(param, "EVT_MSG")) return *text;
  if (const std::string* text = nonEmptyText(param, "EVT_GET_MSG")) return *text;
  return kPlaybackFailedPrefix + std::to_string(code) + ")";
}

// The text of a cache diagnostic: the player's own, or, when it sent none, what it means.
std::string cacheMessage(const ValueMap* param) {
  if (const std::string* text = nonEmptyText(param, "EVT_MSG")) return *text;
  return kCacheUnavailableMessage;
}

// The event `type` over the normalised parameters of `param`, built in its place (an empty
// optional first would have its whole room zero-filled).
Translation reported(EventType type, const ValueMap* param, const TranslationState& state) {
  return Translation{std::optional<OutgoingEvent>(std::in_place, type, param), state};
}

Translation withBuffering(EventType type, const ValueMap* param, bool buffering,
                          const TranslationState& state) {
  Translation translation = reported(type, param, state);
  translation.event->extras.set(OwnKey::kBuffering, Value(buffering));
  return translation;
}

}  // namespace

Translation reportVideoSize(VideoSize size, EventExtras extras, const TranslationState& state) {
  if (size.width < 1 || size.height < 1 || size == state.lastVideoSize) return {{}, state};
  Translation translation{std::nullopt, state};
  translation.state.lastVideoSize = size;
  EventExtras& out = translation.event.emplace(event_type::kDiagnostic, std::move(extras)).extras;
  out.set(OwnKey::kDiagnostic, Value("videoSize"));
  out.set(OwnKey::kVideoWidth, Value(size.width));
  out.set(OwnKey::kVideoHeight, Value(size.height));
  out.set(OwnKey::kHasVideo, Value(true));
  out.set(OwnKey::kHasSelectedVideo, Value(true));
  return translation;
}

Translation translatePlayEvent(int32_t code, const ValueMap* param, const TranslationState& state,
                               const PlayerSizeReadings& player) {
  switch (code) {
    case vod_event::kFirstFrame: {
      if (state.firstFrameSent) return {{}, state};
      TranslationState next = state;
      next.firstFrameSent = true;
      return withBuffering(event_type::kFirstFrame, param, false, next);
    }
    case vod_event::kPlayBegin:
      return reported(event_type::kPlaying, param, state);
    case vod_event::kProgress:
      return reported(event_type::kProgress, param, state);
    case vod_event::kPlayEnd:
      return reported(event_type::kEnded, param, state);
    case vod_event::kLoading:
      return withBuffering(event_type::kBuffering, param, true, state);
    case vod_event::kVideoSizeChanged: {
      VideoSize size{pixelsIn(param, "EVT_PARAM1"), pixelsIn(param, "EVT_PARAM2")};
      // The vendor sometimes leaves the size out of the event; the player knows it by then.
      if (size.width < 1) size.width = player.width();
      if (size.height < 1) size.height = player.height();
      return reportVideoSize(size, EventExtras::normalised(param), state);
    }
    case vod_event::kPrepared:
      return reported(event_type::kReady, param, state);
    case vod_event::kLoadingEnd:
      return withBuffering(event_type::kProgress, param, false, state);
    case vod_event::kCacheUnavailable: {
      Translation translation = reported(event_type::kDiagnostic, param, state);
      translation.event->extras.set(OwnKey::kDiagnostic, Value("cache"));
      translation.event->extras.set(OwnKey::kMessage, Value(cacheMessage(param)));
      return translation;
    }
    case vod_event::kLoopPassEnd: {
      TranslationState next = state;
      ++next.loopPasses;
      Translation translation = reported(event_type::kLooped, param, next);
      translation.event->extras.set(OwnKey::kLoopCount, Value(next.loopPasses));
      return translation;
    }
    default:
      break;
  }
  if (!isVodPlayErrorCode(code)) return {{}, state};
  Translation translation = reported(event_type::kError, param, state);
  translation.event->extras.set(OwnKey::kMessage, Value(errorMessage(param, code)));
  translation.event->extras.set(OwnKey::kErrorCode, Value(static_cast<int64_t>(code)));
  return translation;
}

Translation translateNetStatus(const ValueMap* param, const TranslationState& state) {
  // Only the video size is read. The report's other entries stay out of the event, and a report
  // without a usable size is dropped rather than completed from the player's own size.
  const VideoSize size{pixelsIn(param, "VIDEO_WIDTH"), pixelsIn(param, "VIDEO_HEIGHT")};
  return reportVideoSize(size, EventExtras(), state);
}

}  // namespace vyn
