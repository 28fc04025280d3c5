// The event message: the one invocation of "event" that a session sends on its view's channel,
// with the snapshot (the player's readings and the session's speed) and the extras laid over it.
// Its map holds the six snapshot keys first, each replaced by the extras' value where they have
// one, then the extras' other keys: the base map's in its order, then the own entries'.
//
// Written straight into the encoder rather than built as a map, so that a vendor callback's event
// costs one allocation, its bytes. Used on the caller's thread; it refers to what it is made from.
#ifndef VYN_SESSION_EVENT_MESSAGE_H_
#define VYN_SESSION_EVENT_MESSAGE_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/written_arguments.h"
#include "session/event_extras.h"
#include "session/snapshot_keys.h"

namespace vyn {

// What the session knows at the moment of an event: the player's readings, in milliseconds, and
// the playback speed.
struct Snapshot {
  int64_t positionMs = 0;
  int64_t durationMs = 0;
  int64_t bufferedPositionMs = 0;
  float playbackSpeed = 1.0f;
};

class EventMessage final : public WrittenArguments {
 public:
  // `type` and `extras` must outlive the message.
  EventMessage(std::string_view type, const Snapshot& snapshot, const EventExtras& extras)
      : type_(type), snapshot_(snapshot), extras_(extras) {}

  size_t expectedBytes() const override;
  void writeTo(StandardWriter& out) const override;

 private:
  const std::string_view type_;
  const Snapshot snapshot_;
  const EventExtras& extras_;
};

}  // namespace vyn

#endif  // VYN_SESSION_EVENT_MESSAGE_H_
