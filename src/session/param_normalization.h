// Turns the vendor player's parameter dictionary into the text-keyed extras of a play event, with
// the vendor's position, duration and buffered position derived as whole milliseconds under the
// plugin's own keys, and reads the video sizes that the vendor's callbacks carry. Pure functions
// on caller-owned values; any thread.
#ifndef VYN_SESSION_PARAM_NORMALIZATION_H_
#define VYN_SESSION_PARAM_NORMALIZATION_H_

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/value.h"
#include "session/vendor_time.h"

namespace vyn {

// Whether an entry of a vendor dictionary is kept: a text key, with text, a number or a boolean as
// value. The normalised parameters are the kept entries but those under the event's own keys
// ("type" and the snapshot's, session/snapshot_keys.h), which are the plugin's.
inline bool passes(const ValueMap::Entry& entry) {
  const Value& value = entry.second;
  return readText(entry.first) != nullptr && (readText(value) != nullptr || isVendorNumber(value));
}

// What the normalisation derives under the plugin's keys "positionMs", "durationMs" and
// "bufferedPositionMs" from the vendor's "EVT_PLAY_PROGRESS_MS", "EVT_PLAY_DURATION_MS" and
// "EVT_PLAYABLE_DURATION_MS" (milliseconds, truncated toward zero) or "EVT_PLAY_PROGRESS",
// "EVT_PLAY_DURATION" and "EVT_PLAYABLE_DURATION" (seconds, `secondsToMs`). For each key a
// millisecond source that is a number wins (0 when not above 0); failing that, a seconds source
// that is a number is converted; failing both, nothing is derived and the snapshot's reading
// stands. A boolean counts as 0 or 1.
struct DerivedTimes {
  std::optional<int64_t> positionMs;
  std::optional<int64_t> durationMs;
  std::optional<int64_t> bufferedPositionMs;
  friend bool operator==(const DerivedTimes&, const DerivedTimes&) = default;
};
DerivedTimes deriveTimes(const ValueMap* param);

// The number under `key` of a vendor dictionary as whole pixels (truncated toward zero, a boolean
// as 0 or 1); 0 when `param` is absent or the entry is missing or not a number (text included).
int64_t pixelsIn(const ValueMap* param, std::string_view key);

}  // namespace vyn

#endif  // VYN_SESSION_PARAM_NORMALIZATION_H_
