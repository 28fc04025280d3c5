#include "session/event_message.h"

#include <algorithm>
#include <array>
#include <optional>

#include "platform/standard_writer.h"
#include "session/param_normalization.h"

namespace vyn {
namespace {

constexpr size_t kSnapshotKeyCount = std::size(kSnapshotKeys);
enum SnapshotIndex : size_t { kType, kPosition, kDuration, kBufferedPosition, kBuffering, kSpeed };

// Where `key` stands among the snapshot's keys, if it is one.
constexpr std::optional<size_t> snapshotIndexOf(std::string_view key) {
  for (size_t i = 0; i < kSnapshotKeyCount; ++i) {
    if (kSnapshotKeys[i] == key) return i;
  }
  return std::nullopt;
}

// The same for a key of a map. The snapshot's keys are lower camel case and the vendor's upper
// snake case, so most of a vendor dictionary's keys are told apart by their first letter.
inline std::optional<size_t> snapshotIndexOf(const Value& key) {
  const std::string* text = readText(key);
  if (text == nullptr || text->empty() || (*text)[0] < 'a' || (*text)[0] > 'z') {
    return std::nullopt;
  }
  return snapshotIndexOf(std::string_view(*text));
}

// The snapshot key each own key is, if any.
constexpr std::array<std::optional<size_t>, kOwnKeyCount> kOwnSnapshotIndex = [] {
  std::array<std::optional<size_t>, kOwnKeyCount> index{};
  for (size_t i = 0; i < kOwnKeyCount; ++i) index[i] = snapshotIndexOf(kOwnKeyNames[i]);
  return index;
}();

// The own key named `key` that is no snapshot key, if any.
std::optional<size_t> besideOwnIndexOf(std::string_view key) {
  for (size_t i = 0; i < kOwnKeyCount; ++i) {
    if (!kOwnSnapshotIndex[i] && kOwnKeyNames[i] == key) return i;
  }
  return std::nullopt;
}

}  // namespace

size_t EventMessage::expectedBytes() const {
  // The snapshot and a few own entries take less than 256 bytes; a vendor's entry seldom more
  // than 40.
  return 256 + 40 * (extras_.base() != nullptr ? extras_.base()->size() : 0);
}

void EventMessage::writeTo(StandardWriter& out) const {
  static const ValueMap kNoBase;
  const ValueMap& base = extras_.base() != nullptr ? *extras_.base() : kNoBase;
  const auto included = [&](const ValueMap::Entry& entry) {
    return !extras_.filtered() || passes(entry);
  };

  // The own entries over snapshot keys, and how many are under other keys: each of those replaces
  // a base entry of its key in place, or follows the base.
  std::array<const Value*, kSnapshotKeyCount> ownOver{};
  size_t ownBeside = 0;
  for (size_t i = 0; i < kOwnKeyCount; ++i) {
    if (extras_.own(i) == nullptr) continue;
    if (kOwnSnapshotIndex[i]) {
      ownOver[*kOwnSnapshotIndex[i]] = extras_.own(i);
    } else {
      ++ownBeside;
    }
  }
  // The own entry that replaces the base's entry under `key`, or nullptr.
  const auto ownInPlaceOf = [&](const Value& key) -> const Value* {
    const std::string* text = ownBeside != 0 ? readText(key) : nullptr;
    const std::optional<size_t> i = text != nullptr ? besideOwnIndexOf(*text) : std::nullopt;
    return i ? extras_.own(*i) : nullptr;
  };

  // A caller's map's entries under snapshot keys (a vendor dictionary's are dropped: the type and
  // the snapshot are the plugin's), and the count of entries the message holds.
  std::array<const Value*, kSnapshotKeyCount> fromBase{};
  size_t entries = kSnapshotKeyCount + ownBeside;
  for (const ValueMap::Entry& entry : base) {
    if (!included(entry)) continue;
    if (const std::optional<size_t> k = snapshotIndexOf(entry.first)) {
      if (!extras_.filtered()) fromBase[*k] = &entry.second;
    } else if (ownInPlaceOf(entry.first) == nullptr) {
      ++entries;
    }
  }
  out.writeMapHeader(entries);

  // Each snapshot key's value, in the order that wins: an own entry, a derived time, a caller's
  // map's entry, the snapshot's own.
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
    if (ownOver[k] != nullptr) {
      out.writeValue(*ownOver[k]);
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

  // The base's other entries in its order; then the own entries it does not have.
  for (const ValueMap::Entry& entry : base) {
    if (!included(entry) || snapshotIndexOf(entry.first)) continue;
    if (const std::string* key = readText(entry.first)) {
      out.writeString(*key);
    } else {
      out.writeValue(entry.first);
    }
    const Value* own = ownInPlaceOf(entry.first);
    out.writeValue(own != nullptr ? *own : entry.second);
  }
  if (ownBeside == 0) return;
  for (size_t i = 0; i < kOwnKeyCount; ++i) {
    if (extras_.own(i) == nullptr || kOwnSnapshotIndex[i]) continue;
    const bool inBase = std::any_of(base.begin(), base.end(), [&](const ValueMap::Entry& entry) {
      const std::string* key = readText(entry.first);
      return key != nullptr && *key == kOwnKeyNames[i] && included(entry);
    });
    if (inBase) continue;
    out.writeString(kOwnKeyNames[i]);
    out.writeValue(*extras_.own(i));
  }
}

}  // namespace vyn
