// The event types a session sends: the "type" of every "event" invocation on a view's channel.
// The UI must ignore a type it does not know; docs/protocol.md lists these (a test holds the two
// together).
//
// Constant data; any thread may read it.
#ifndef VYN_SESSION_EVENT_TYPES_H_
#define VYN_SESSION_EVENT_TYPES_H_

#include <string_view>

namespace vyn {

// The type of an event: text made only from a constant, so an event may hold it for as long as
// it lives. It reads as the text it is.
class EventType {
 public:
  consteval explicit EventType(const char* name) : name_(name) {}
  constexpr std::string_view name() const { return name_; }
  constexpr operator std::string_view() const { return name_; }  // NOLINT: reads as text
  friend constexpr bool operator==(EventType a, EventType b) { return a.name_ == b.name_; }
  friend constexpr bool operator==(EventType a, std::string_view b) { return a.name_ == b; }

 private:
  std::string_view name_;
};

// The method of the one message a session sends on its view's channel, whose argument is the
// event map.
inline constexpr std::string_view kEventMethod = "event";

namespace event_type {

// A view bound the session, the speed changed, a progress tick, loading ended.
inline constexpr EventType kProgress{"progress"};
// A load was accepted, a seek began, playback stalled.
inline constexpr EventType kBuffering{"buffering"};
// The source is prepared.
inline constexpr EventType kReady{"ready"};
// "play", or the player reports playback running.
inline constexpr EventType kPlaying{"playing"};
// "pause" or "stop".
inline constexpr EventType kPaused{"paused"};
// The first video frame of a load, once until the next load or stop.
inline constexpr EventType kFirstFrame{"firstFrame"};
// The end of the media.
inline constexpr EventType kEnded{"ended"};
// A looping session's end of the media: it plays on from the start.
inline constexpr EventType kLooped{"looped"};
// A new video size ("diagnostic": "videoSize"), or the disk cache not used ("diagnostic":
// "cache").
inline constexpr EventType kDiagnostic{"diagnostic"};
// A load without a usable url, a refused start, a playback failure.
inline constexpr EventType kError{"error"};

}  // namespace event_type

// Every type, in the order docs/protocol.md lists them.
inline constexpr EventType kEventTypes[] = {
    event_type::kProgress,   event_type::kBuffering,  event_type::kReady, event_type::kPlaying,
    event_type::kPaused,     event_type::kFirstFrame, event_type::kEnded, event_type::kLooped,
    event_type::kDiagnostic, event_type::kError,
};

}  // namespace vyn

#endif  // VYN_SESSION_EVENT_TYPES_H_
