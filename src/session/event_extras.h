// The extras of an event, described rather than built, so that the session writes them straight
// into its message (session/event_message.h). Used on the caller's thread; plain data but for the
// map it refers to.
#ifndef VYN_SESSION_EVENT_EXTRAS_H_
#define VYN_SESSION_EVENT_EXTRAS_H_

#include <array>
#include <cstddef>
#include <string_view>

#include "platform/value.h"
#include "session/param_normalization.h"
#include "session/snapshot_keys.h"

namespace vyn {

// The keys the plugin sets in events itself, each over whatever the vendor sent under it.
enum class OwnKey : size_t {
  kBuffering,  // the stall or start a "buffering", "playing", "firstFrame" or "progress" reports
  kMessage,    // an error's text
  kErrorCode,  // a playback failure's vendor code
  // A new video size: "diagnostic" "videoSize", its sides, and that there is a video.
  kDiagnostic,
  kVideoWidth,
  kVideoHeight,
  kHasVideo,
  kHasSelectedVideo,
  kLoopCount,  // a looping session's passes ended since its load
};
// The keys' names, by `OwnKey`; an event holds its own entries in this order.
inline constexpr std::string_view kOwnKeyNames[] = {
    snapshot_key::kBuffering,
    "message",
    "errorCode",
    "diagnostic",
    "videoWidth",
    "videoHeight",
    "hasVideo",
    "hasSelectedVideo",
    "loopCount",
};
inline constexpr size_t kOwnKeyCount = std::size(kOwnKeyNames);
constexpr std::string_view ownKeyName(OwnKey key) { return kOwnKeyNames[static_cast<size_t>(key)]; }

// In order: the entries of a map (a vendor dictionary's entries that pass the normalisation, or a
// caller's map whole), then the times the normalisation derived, then the plugin's own entries,
// each set over what came before as `ValueMap::set` would.
//
// Refers to the map it was made from, which must outlive it: a vendor dictionary lives through
// its callback, in which its event is sent.
class EventExtras {
 public:
  // No extras.
  EventExtras() = default;
  // The normalised parameters of `param` (param_normalization.h); none when absent.
  static EventExtras normalised(const ValueMap* param);
  // Every entry of `map`, as it stands.
  static EventExtras of(const ValueMap& map);

  // Sets the own entry `key` to `value`, over whatever the extras hold under its name.
  // REQUIRES: `value` is not null.
  EventExtras& set(OwnKey key, Value value) {
    own_[static_cast<size_t>(key)] = std::move(value);
    return *this;
  }

  // The entries the extras start from, or nullptr; with `filtered`, only those that pass.
  const ValueMap* base() const { return base_; }
  bool filtered() const { return filtered_; }
  const DerivedTimes& times() const { return times_; }
  // The own entry under `key`, or nullptr when it is not set.
  const Value* own(OwnKey key) const { return own(static_cast<size_t>(key)); }
  // The same by the key's place in `kOwnKeyNames`.
  const Value* own(size_t index) const { return own_[index].isNull() ? nullptr : &own_[index]; }

 private:
  const ValueMap* base_ = nullptr;
  bool filtered_ = false;
  DerivedTimes times_;
  // Null where not set.
  std::array<Value, kOwnKeyCount> own_;
};

}  // namespace vyn

#endif  // VYN_SESSION_EVENT_EXTRAS_H_
