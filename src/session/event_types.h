// The event types a session sends: the "type" of every "event" invocation on a view's channel.
// The UI must ignore a type it does not know; docs/protocol.md lists these (a test holds the two
// together).
//
// Constant data; any thread may read it.
#ifndef VYN_SESSION_EVENT_TYPES_H_
#define VYN_SESSION_EVENT_TYPES_H_

#include <string_view>

namespace vyn {
namespace event_type {

// A view bound the session, the speed changed, a progress tick, loading ended.
inline constexpr std::string_view kProgress = "progress";
// A load was accepted, a seek began, playback stalled.
inline constexpr std::string_view kBuffering = "buffering";
// The source is prepared.
inline constexpr std::string_view kReady = "ready";
// "play", or the player reports playback running.
inline constexpr std::string_view kPlaying = "playing";
// "pause" or "stop".
inline constexpr std::string_view kPaused = "paused";
// The first video frame of a load, once until the next load or stop.
inline constexpr std::string_view kFirstFrame = "firstFrame";
// The end of the media.
inline constexpr std::string_view kEnded = "ended";
// A new video size ("diagnostic": "videoSize").
inline constexpr std::string_view kDiagnostic = "diagnostic";
// A load without a usable url, a refused start, a playback failure.
inline constexpr std::string_view kError = "error";

}  // namespace event_type

// Every type, in the order docs/protocol.md lists them.
inline constexpr std::string_view kEventTypes[] = {
    event_type::kProgress, event_type::kBuffering,  event_type::kReady,
    event_type::kPlaying,  event_type::kPaused,     event_type::kFirstFrame,
    event_type::kEnded,    event_type::kDiagnostic, event_type::kError,
};

}  // namespace vyn

#endif  // VYN_SESSION_EVENT_TYPES_H_
