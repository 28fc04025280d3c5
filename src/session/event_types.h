// The event types a session sends: the "type" of every "event" invocation on a view's channel.
// The UI must ignore a type it does not know; docs/protocol.md lists these (a test holds the two
// together).
//
// Constant data; any thread may read it.
#ifndef VYN_SESSION_EVENT_TYPES_H_
#define VYN_SESSION_EVENT_TYPES_H_

#include <string_view>

namespace vyn {

inline constexpr std::string_view kEventTypes[] = {
    "progress",    // a view bound the session, the speed changed, a progress tick, loading ended
    "buffering",   // a load was accepted, a seek began, playback stalled
    "ready",       // the source is prepared
    "playing",     // "play", or the player reports playback running
    "paused",      // "pause" or "stop"
    "firstFrame",  // the first video frame of a load, once until the next load or stop
    "ended",       // the end of the media
    "diagnostic",  // a new video size ("diagnostic": "videoSize")
    "error",       // a load without a usable url, a refused start, a playback failure
};

}  // namespace vyn

#endif  // VYN_SESSION_EVENT_TYPES_H_
