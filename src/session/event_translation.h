// What the vendor player's callbacks come to: at most one event of the plugin's vocabulary for
// each play event or network status, worked out from what the vendor sent and the session's
// reporting state, without touching the session. The session sends the event and keeps the state.
//
// Pure functions, but for the player readings a size fallback asks for; any thread, though the
// session calls them on the platform thread.
#ifndef VYN_SESSION_EVENT_TRANSLATION_H_
#define VYN_SESSION_EVENT_TRANSLATION_H_

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/value.h"
#include "session/event_extras.h"
#include "session/event_types.h"

namespace vyn {

// An event for the session to send: its type and the extras laid over the snapshot.
struct OutgoingEvent {
  OutgoingEvent(EventType eventType, EventExtras&& eventExtras)
      : type(eventType), extras(std::move(eventExtras)) {}
  // The event over the normalised parameters of `param`, made in place.
  OutgoingEvent(EventType eventType, const ValueMap* param)
      : type(eventType), extras(EventExtras::normalised(param)) {}

  EventType type;
  EventExtras extras;
};

// A video size in pixels; 0 by 0 means none reported yet.
struct VideoSize {
  int64_t width = 0;
  int64_t height = 0;
  friend bool operator==(const VideoSize&, const VideoSize&) = default;
};

// What the translators remember between callbacks. Every load starts it afresh; "stop" clears
// the first-frame flag only.
struct TranslationState {
  bool firstFrameSent = false;  // "firstFrame" reported since the last load or stop
  VideoSize lastVideoSize;      // the last size reported, by either callback
  int64_t loopPasses = 0;       // the ends of the media a looping player played on from
  friend bool operator==(const TranslationState&, const TranslationState&) = default;
};

// A translator's result: the event, if any, and the state after it.
struct Translation {
  std::optional<OutgoingEvent> event;
  TranslationState state;
};

// The player's own video size, asked for only when a size event lacks a dimension, width first.
class PlayerSizeReadings {
 public:
  virtual int32_t width() const = 0;
  virtual int32_t height() const = 0;

 protected:
  ~PlayerSizeReadings() = default;
};

// The text of an error event when the vendor sent none of its own: this prefix, the code, ")".
// ("Tencent core playback failed".)
inline constexpr char kPlaybackFailedPrefix[] = "腾讯内核播放失败(";
// The text of a cache diagnostic when the player sent none of its own. ("The disk cache is not
// used: this source is read from the network.")
inline constexpr char kCacheUnavailableMessage[] = "磁盘缓存不可用，从网络读取";

// A play event. Codes 2003 to 2014 go by their row (2008, 2010 to 2012 give nothing), the cache's
// failure gives "diagnostic" "cache" with "message" (the vendor's EVT_MSG, else
// kCacheUnavailableMessage), a loop pass's end gives "looped" with "loopCount" (the passes ended
// since the load, this one included), the error codes give "error" with "message" and
// "errorCode", every other code gives nothing. The extras start from the vendor's normalised
// parameters (param_normalization.h).
Translation translatePlayEvent(int32_t code, const ValueMap* param, const TranslationState& state,
                               const PlayerSizeReadings& player);

// The "diagnostic" "videoSize" event over `extras` when both sides of `size` are at least 1 and
// it differs from the last size reported; the state then remembers it. Both callbacks bring
// sizes, and the UI hears of each new one once, whichever brings it first.
Translation reportVideoSize(VideoSize size, EventExtras extras, const TranslationState& state);

// A network status: "diagnostic" "videoSize" when "VIDEO_WIDTH" and "VIDEO_HEIGHT" make a valid
// size that differs from the last one reported; nothing else of the status is used.
Translation translateNetStatus(const ValueMap* param, const TranslationState& state);

}  // namespace vyn

#endif  // VYN_SESSION_EVENT_TRANSLATION_H_
