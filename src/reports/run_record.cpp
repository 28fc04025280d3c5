/*
 * Two helpers for reading and printing a run's items: an event's type, and a time in seconds.
 */
#include "reports/run_record.h"

#include <cstdio>

#include "session/event_message.h"

namespace vyn {

const std::string* eventTypeOf(const Value& payload) {
  return readIn(payload.getIf<ValueMap>(), snapshot_key::kType, readText);
}

std::string secondsText(int64_t ms) {
  const bool negative = ms < 0;
  // Unsigned negation also covers INT64_MIN. The sign is printed separately because -1 / 1000 is
  // 0, and -1 must give "-0.001s".
  const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(ms) : static_cast<uint64_t>(ms);
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%s%llu.%03llus", negative ? "-" : "",
                static_cast<unsigned long long>(magnitude / 1000),
                static_cast<unsigned long long>(magnitude % 1000));
  return buffer;
}

}  // namespace vyn
