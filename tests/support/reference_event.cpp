/*
 * Turns event parameters and extras into plain maps, and a message map into encoded bytes, along
 * two paths. `plain` goes through `extrasMap`, which calls `map` only for a filtered base;
 * `messageBytes` goes through `message` to the codec. Inside `map`, `copyMs` and `copySeconds`
 * read their sources from the very map they write to, so each step sees what earlier steps stored.
 */
#include "support/reference_event.h"

#include <algorithm>
#include <iterator>
#include <optional>

#include "platform/standard_method_codec.h"
#include "session/param_normalization.h"
#include "support/value_printing.h"

namespace vyn::reference {

ValueMap map(const ValueMap* param) {
  ValueMap out;
  if (param == nullptr) return out;
  for (const auto& [key, value] : *param) {
    const std::string* text = key.getIf<std::string>();
    if (text == nullptr) continue;
    // The type and the snapshot are the plugin's: the vendor's entries under their keys go.
    if (std::find(std::begin(kSnapshotKeys), std::end(kSnapshotKeys), *text) !=
        std::end(kSnapshotKeys)) {
      continue;
    }
    if (value.getIf<std::string>() != nullptr || isVendorNumber(value)) out.set(key, value);
  }
  // The millisecond sources go first because `copySeconds` skips a key already filled: 1500 under
  // EVT_PLAY_PROGRESS_MS with 2 under EVT_PLAY_PROGRESS gives positionMs 1500. A vendor entry left
  // under a target key would block the seconds in the same way.
  copyMs(out, "EVT_PLAY_PROGRESS_MS", "positionMs");
  copyMs(out, "EVT_PLAY_DURATION_MS", "durationMs");
  copyMs(out, "EVT_PLAYABLE_DURATION_MS", "bufferedPositionMs");
  copySeconds(out, "EVT_PLAY_PROGRESS", "positionMs");
  copySeconds(out, "EVT_PLAY_DURATION", "durationMs");
  copySeconds(out, "EVT_PLAYABLE_DURATION", "bufferedPositionMs");
  return out;
}

void copyMs(ValueMap& map, std::string_view from, std::string_view to) {
  const Value* source = map.find(from);
  if (source == nullptr) return;
  const std::optional<int64_t> ms = readVendorInt64(*source);
  if (!ms) return;
  // A negative count is stored as 0 rather than skipped, so the key counts as filled and
  // `copySeconds` leaves it alone.
  map.set(to, Value(std::max<int64_t>(*ms, 0)));
}

void copySeconds(ValueMap& map, std::string_view from, std::string_view to) {
  if (map.contains(to)) return;
  const Value* source = map.find(from);
  if (source == nullptr) return;
  const std::optional<float> seconds = readVendorFloat32(*source);
  if (!seconds) return;
  map.set(to, Value(secondsToMs(*seconds)));
}

ValueMap extrasMap(const EventExtras& extras) {
  ValueMap out;
  if (extras.base() != nullptr) {
    out = extras.filtered() ? map(extras.base()) : *extras.base();
  }
  // Own entries go in last so that they win over the base; a null one leaves the base's entry
  // under that name.
  for (size_t i = 0; i < kOwnKeyCount; ++i) {
    if (const Value* own = extras.own(i)) out.set(kOwnKeyNames[i], *own);
  }
  return out;
}

std::optional<PlainEvent> plain(const std::optional<OutgoingEvent>& event) {
  if (!event) return std::nullopt;
  return PlainEvent{std::string(event->type), extrasMap(event->extras)};
}

void PrintTo(const PlainEvent& event, std::ostream* os) {
  *os << event.type << " " << describe(event.extras);
}

ValueMap message(std::string_view type, const Snapshot& snapshot, const ValueMap& extras) {
  // `buffering` starts as false whatever the snapshot says; an entry in `extras` can still replace
  // it.
  ValueMap out{{Value("type"), Value(type)},
               {Value("positionMs"), Value(snapshot.positionMs)},
               {Value("durationMs"), Value(snapshot.durationMs)},
               {Value("bufferedPositionMs"), Value(snapshot.bufferedPositionMs)},
               {Value("buffering"), Value(false)},
               {Value("playbackSpeed"), Value(static_cast<double>(snapshot.playbackSpeed))}};
  for (const auto& [key, value] : extras) out.set(key, value);
  return out;
}

Bytes messageBytes(std::string_view type, const Snapshot& snapshot, const ValueMap& extras) {
  return StandardMethodCodec::sharedInstance().encodeMethodCall(
      MethodCall{"event", Value(message(type, snapshot, extras))});
}

}  // namespace vyn::reference
