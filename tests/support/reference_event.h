// The event message's rule as a plain reference for the tests: the normalised parameters built as
// a map, step by step as the rule reads (`map`, `copyMs`, `copySeconds`), the map an extras
// description stands for, and the message built as a map and encoded. The session writes the same
// bytes without building anything; tests and the differential fuzz target hold it to these.
#ifndef VYN_TESTS_SUPPORT_REFERENCE_EVENT_H_
#define VYN_TESTS_SUPPORT_REFERENCE_EVENT_H_

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "platform/message_codec.h"
#include "platform/value.h"
#include "session/event_extras.h"
#include "session/event_message.h"
#include "session/event_translation.h"

namespace vyn::reference {

// The text-keyed entries of `param` whose values are text, numbers or booleans, less those under
// the snapshot's keys, then the three millisecond keys: first the millisecond sources of all
// three rows, then their seconds sources. Absent `param` gives an empty map.
ValueMap map(const ValueMap* param);
// Stores the number under `from` as int64 milliseconds under `to` (truncated, 0 when not above
// 0), replacing what was there; nothing when `from` is missing or not a number.
void copyMs(ValueMap& map, std::string_view from, std::string_view to);
// Unless `to` holds something already, stores the number under `from`, read as 32-bit float
// seconds, as milliseconds under `to`; nothing when `from` is missing or not a number.
void copySeconds(ValueMap& map, std::string_view from, std::string_view to);

// The map that `extras` stands for: its base (filtered or whole), the derived times, then its own
// entries, each set over what came before.
ValueMap extrasMap(const EventExtras& extras);

// A translator's event as the type and the map its extras stand for, to compare and print.
struct PlainEvent {
  std::string type;
  ValueMap extras;
  friend bool operator==(const PlainEvent&, const PlainEvent&) = default;
};
std::optional<PlainEvent> plain(const std::optional<OutgoingEvent>& event);
void PrintTo(const PlainEvent& event, std::ostream* os);

// The event message's map: the six snapshot entries, then every entry of `extras` set over them.
ValueMap message(std::string_view type, const Snapshot& snapshot, const ValueMap& extras);
// That map encoded as the "event" method call.
Bytes messageBytes(std::string_view type, const Snapshot& snapshot, const ValueMap& extras);

}  // namespace vyn::reference

#endif  // VYN_TESTS_SUPPORT_REFERENCE_EVENT_H_
