#include "session/kept_events.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "platform/standard_reader.h"
#include "platform/standard_writer.h"

namespace vyn {

bool KeptEvents::keeps(std::string_view type) {
  return std::find(std::begin(kTypes), std::end(kTypes), type) != std::end(kTypes);
}

void KeptEvents::keep(std::string_view type, const Snapshot& snapshot, const EventExtras& extras) {
  if (!keeps(type)) return;
  const EventMessage message(type, snapshot, extras);
  // Written as the session writes it for a channel, and read back: the one rule of what an event
  // holds stays the event message's. Read again with the standard codec, the value encodes to the
  // same bytes as the message.
  StandardWriter writer(message.expectedBytes());
  message.writeTo(writer);
  const Bytes bytes = writer.finish();
  StandardReader reader(bytes);
  std::optional<Value> value = reader.readLastValue();
  // The message is the plugin's own, so it always reads back.
  if (!value) return;
  if (events_.size() == kLimit) events_.erase(events_.begin());
  events_.push_back(std::move(*value));
}

std::vector<Value> KeptEvents::take() { return std::exchange(events_, {}); }

}  // namespace vyn
