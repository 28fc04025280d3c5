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

namespace vyn {

// A vendor time in seconds as whole milliseconds for the UI: the product with 1000 taken in
// 32-bit float arithmetic, rounded half away from zero; 0 for anything not above 0 (NaN too), and
// saturated where it does not fit in 64 bits.
int64_t secondsToMs(float seconds);

// The text-keyed entries of `param` whose values are text, numbers or booleans, unchanged, plus
// "positionMs", "durationMs" and "bufferedPositionMs" where the vendor gave a source for them.
// For each derived key a millisecond source wins, then an entry the vendor sent under the key
// itself, then a seconds source. Absent `param` gives an empty map.
ValueMap map(const ValueMap* param);

// Whether an entry of a vendor dictionary is kept by `map`: a text key, with text, a number or a
// boolean as value.
inline bool passes(const ValueMap::Entry& entry) {
  return entry.first.getIf<std::string>() != nullptr && entry.second.isBoolNumberOrText();
}

// The derived keys of `map(param)`, worked out without building it: each holds what `map` derives
// under that key, and is empty where `map` derives nothing (it then leaves the vendor's own entry,
// or no entry at all). So `map(param)` is the entries of `param` that pass, in their order, with
// these set over them.
struct DerivedTimes {
  std::optional<int64_t> positionMs;
  std::optional<int64_t> durationMs;
  std::optional<int64_t> bufferedPositionMs;
  friend bool operator==(const DerivedTimes&, const DerivedTimes&) = default;
};
DerivedTimes deriveTimes(const ValueMap* param);

// Stores the number under `from` as int64 milliseconds under `to` (truncated toward zero, 0 when
// not above 0, saturated beyond the int64 range), replacing what was there. Does nothing when
// `from` is missing or not a number; a boolean counts as 0 or 1.
void copyMs(ValueMap& map, std::string_view from, std::string_view to);

// Unless `to` already holds something, stores the number under `from`, read as seconds in 32-bit
// float, as int64 milliseconds under `to` (the rule of the event snapshot: `secondsToMs`). Does
// nothing when `from` is missing or not a number; a boolean counts as 0 or 1.
void copySeconds(ValueMap& map, std::string_view from, std::string_view to);

// The number under `key` of a vendor dictionary as whole pixels (truncated toward zero, a boolean
// as 0 or 1); 0 when `param` is absent or the entry is missing or not a number (text included).
int64_t pixelsIn(const ValueMap* param, std::string_view key);

}  // namespace vyn

#endif  // VYN_SESSION_PARAM_NORMALIZATION_H_
