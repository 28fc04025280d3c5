// The events a session keeps while no view is bound to it, for the next view that binds: the
// lifecycle ones ("ready", "diagnostic", "firstFrame", "ended", "error"), in the order they were
// made, the last `kLimit` of them. "progress" and "buffering" are not kept: the first "progress"
// of a bind carries their news in its snapshot.
//
// Each is kept as the value of the message the session would have sent then, snapshot and all,
// so the next view receives exactly those bytes. Kept in a source file of its own, away from the
// session's event path: a bound session's event pays for no more than the test of its channel.
// Used on the host's platform thread only.
#ifndef VYN_SESSION_KEPT_EVENTS_H_
#define VYN_SESSION_KEPT_EVENTS_H_

#include <cstddef>
#include <string_view>
#include <vector>

#include "platform/value.h"
#include "session/event_extras.h"
#include "session/event_message.h"
#include "session/event_types.h"

namespace vyn {

class KeptEvents {
 public:
  // At most this many are kept; a later one pushes the oldest out.
  static constexpr size_t kLimit = 16;
  // The types that are kept.
  static constexpr EventType kTypes[] = {event_type::kReady, event_type::kDiagnostic,
                                         event_type::kFirstFrame, event_type::kEnded,
                                         event_type::kError};

  // Whether an event of `type` is kept while unbound.
  static bool keeps(std::string_view type);

  // Keeps the event map that the session's message for `type`, `snapshot` and `extras` holds
  // (event_message.h), when events of `type` are kept; else nothing.
  void keep(std::string_view type, const Snapshot& snapshot, const EventExtras& extras);
  // The kept event maps, oldest first; none are kept after.
  std::vector<Value> take();
  void clear() { events_.clear(); }

  size_t size() const { return events_.size(); }

 private:
  // Empty, it takes no heap: most sessions never keep anything.
  std::vector<Value> events_;
};

}  // namespace vyn

#endif  // VYN_SESSION_KEPT_EVENTS_H_
