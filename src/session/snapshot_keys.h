// The keys of an event message's snapshot: the event type and the player's state at the moment
// of the event, which every "event" on a view's channel carries (session/event_message.h).
//
// Constant data; any thread may read it.
#ifndef VYN_SESSION_SNAPSHOT_KEYS_H_
#define VYN_SESSION_SNAPSHOT_KEYS_H_

#include <string_view>

namespace vyn {

// The snapshot's keys, in the order the message holds them.
namespace snapshot_key {
inline constexpr std::string_view kType = "type";
inline constexpr std::string_view kPositionMs = "positionMs";
inline constexpr std::string_view kDurationMs = "durationMs";
inline constexpr std::string_view kBufferedPositionMs = "bufferedPositionMs";
inline constexpr std::string_view kBuffering = "buffering";
inline constexpr std::string_view kPlaybackSpeed = "playbackSpeed";
}  // namespace snapshot_key
inline constexpr std::string_view kSnapshotKeys[] = {
    snapshot_key::kType,       snapshot_key::kPositionMs,
    snapshot_key::kDurationMs, snapshot_key::kBufferedPositionMs,
    snapshot_key::kBuffering,  snapshot_key::kPlaybackSpeed,
};

}  // namespace vyn

#endif  // VYN_SESSION_SNAPSHOT_KEYS_H_
