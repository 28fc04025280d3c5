#include "session/event_message.h"

#include <algorithm>
#include <array>
#include <optional>

#include "session/param_normalization.h"

namespace vyn {
namespace {

constexpr size_t kSnapshotKeyCount = std::size(kSnapshotKeys);
enum SnapshotIndex : size_t { kType, kPosition, kDuration, kBufferedPosition, kBuffering, kSpeed };

// Where `key` stands among the snapshot's keys, if it is one. The snapshot's keys are lower camel
// case and the vendor's upper snake case, so most of a vendor dictionary's keys are told apart by
// their first letter.
std::optional<size_t> snapshotIndexOf(std::string_view key) {
  if (key.empty() || key[0] < 'a' || key[0] > 'z') return std::nullopt;
  for (size_t i = 0; i < kSnapshotKeyCount; ++i) {
    if (kSnapshotKeys[i] == key) return i;
  }
  return std::nullopt;
}

std::optional<size_t> snapshotIndexOf(const Value& key) {
  const std::string* text = readText(key);
  return text != nullptr ? snapshotIndexOf(*text) : std::nullopt;
}

}  // namespace

size_t EventMessage::expectedBytes() const {
  const size_t baseEntries = extras_.base() != nullptr ? extras_.base()->size() : 0;
  return 128 + 40 * (baseEntries + extras_.own().size());
}

void EventMessage::writeTo(StandardWriter& out) const {
  const ValueMap empty;
  const ValueMap& base = extras_.base() != nullptr ? *extras_.base() : empty;
  const auto included = [&](const ValueMap::Entry& entry) {
    return !extras_.filtered() || passes(entry);
  };
  const auto ownValue = [&](std::string_view key) -> const Value* {
    for (const EventExtras::OwnEntry& own : extras_.own()) {
      if (own.key == key) return &own.value;
    }
    return nullptr;
  };
  const auto inBase = [&](std::string_view key) {
    for (const ValueMap::Entry& entry : base) {
      const std::string* text = readText(entry.first);
      if (text != nullptr && *text == key && included(entry)) return true;
    }
    return false;
  };

  // The base's values over the snapshot's keys, and the count of entries the message holds.
  std::array<const Value*, kSnapshotKeyCount> fromBase{};
  size_t entries = kSnapshotKeyCount;
  for (const ValueMap::Entry& entry : base) {
    if (!included(entry)) continue;
    if (const std::optional<size_t> k = snapshotIndexOf(entry.first)) {
      fromBase[*k] = &entry.second;
    } else {
      ++entries;
    }
  }
  for (const EventExtras::OwnEntry& own : extras_.own()) {
    if (!snapshotIndexOf(own.key) && !inBase(own.key)) ++entries;
  }
  out.writeMapHeader(entries);

  // Each snapshot key: an own entry wins over a derived time, which wins over the base's entry,
  // which wins over the snapshot's value.
  const std::optional<int64_t> derived[kSnapshotKeyCount] = {
      std::nullopt,
      extras_.times().positionMs,
      extras_.times().durationMs,
      extras_.times().bufferedPositionMs,
      std::nullopt,
      std::nullopt,
  };
  for (size_t k = 0; k < kSnapshotKeyCount; ++k) {
    out.writeString(kSnapshotKeys[k]);
    if (const Value* own = ownValue(kSnapshotKeys[k])) {
      out.writeValue(*own);
    } else if (derived[k]) {
      out.writeInt64(*derived[k]);
    } else if (fromBase[k] != nullptr) {
      out.writeValue(*fromBase[k]);
    } else {
      switch (k) {
        case kType:
          out.writeString(type_);
          break;
        case kPosition:
          out.writeInt64(snapshot_.positionMs);
          break;
        case kDuration:
          out.writeInt64(snapshot_.durationMs);
          break;
        case kBufferedPosition:
          out.writeInt64(snapshot_.bufferedPositionMs);
          break;
        case kBuffering:
          out.writeBool(false);
          break;
        default:
          out.writeFloat64(static_cast<double>(snapshot_.playbackSpeed));
          break;
      }
    }
  }

  // The base's other entries in its order, each replaced by an own entry of its key; then the own
  // entries the base does not have.
  const auto underSnapshotKey = [&](const ValueMap::Entry& entry) {
    return std::find(fromBase.begin(), fromBase.end(), &entry.second) != fromBase.end();
  };
  for (const ValueMap::Entry& entry : base) {
    if (!included(entry) || underSnapshotKey(entry)) continue;
    const std::string* key = readText(entry.first);
    if (key == nullptr) {
      out.writeValue(entry.first);
      out.writeValue(entry.second);
      continue;
    }
    out.writeString(*key);
    const Value* own = ownValue(*key);
    out.writeValue(own != nullptr ? *own : entry.second);
  }
  for (const EventExtras::OwnEntry& own : extras_.own()) {
    if (snapshotIndexOf(own.key) || inBase(own.key)) continue;
    out.writeString(own.key);
    out.writeValue(own.value);
  }
}

}  // namespace vyn
