/*
 * Starts an event's extras from a map without copying its entries.
 */
#include "session/event_extras.h"

namespace vyn {

EventExtras EventExtras::normalised(const ValueMap* param) {
  EventExtras extras;
  extras.base_ = param;
  // Only a mark: EventMessage::writeTo tests the entries as it writes.
  extras.filtered_ = true;
  extras.times_ = deriveTimes(param);
  return extras;
}

EventExtras EventExtras::of(const ValueMap& map) {
  EventExtras extras;
  extras.base_ = &map;
  return extras;
}

}  // namespace vyn
