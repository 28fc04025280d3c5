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
  const auto found = std::find(std::begin(kSnapshotKeys), std::end(kSnapshotKeys), key);
  if (found == std::end(kSnapshotKeys)) return std::nullopt;
  return static_cast<size_t>(found - std::begin(kSnapshotKeys));
}

// The same for a key of a map.
std::optional<size_t> snapshotIndexOf(const Value& key) {
  const std::string* text = readText(key);
  if (text == nullptr) return std::nullopt;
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

// Whether the extras keep `entry` of their base: a vendor dictionary's entries that pass the
// normalisation, a caller's map's every entry.
bool included(const EventExtras& extras, const ValueMap::Entry& entry) {
  return !extras.filtered() || passes(entry);
}

// Where the message's entries come from, found before any is written: the map's header, which
// holds their count, comes first.
struct Layout {
  // The own entries over snapshot keys, and how many are under other keys: each of those replaces
  // a base entry of its key in place, or follows the base.
  std::array<const Value*, kSnapshotKeyCount> ownOver{};
  size_t ownBeside = 0;
  // A caller's map's entries under snapshot keys (a vendor dictionary's are dropped: the type and
  // the snapshot are the plugin's).
  std::array<const Value*, kSnapshotKeyCount> fromBase{};
  size_t entries = 0;
};

// The own entry that replaces the base's entry under `key`, or nullptr.
const Value* ownInPlaceOf(const EventExtras& extras, const Layout& layout, const Value& key) {
  const std::string* text = layout.ownBeside != 0 ? readText(key) : nullptr;
  const std::optional<size_t> i = text != nullptr ? besideOwnIndexOf(*text) : std::nullopt;
  return i ? extras.own(*i) : nullptr;
}

Layout layoutOf(const EventExtras& extras, const ValueMap& base) {
  Layout layout;
  for (size_t i = 0; i < kOwnKeyCount; ++i) {
    if (extras.own(i) == nullptr) continue;
    if (kOwnSnapshotIndex[i]) {
      layout.ownOver[*kOwnSnapshotIndex[i]] = extras.own(i);
    } else {
      ++layout.ownBeside;
    }
  }
  layout.entries = kSnapshotKeyCount + layout.ownBeside;
  for (const ValueMap::Entry& entry : base) {
    if (!included(extras, entry)) continue;
    if (const std::optional<size_t> k = snapshotIndexOf(entry.first)) {
      if (!extras.filtered()) layout.fromBase[*k] = &entry.second;
    } else if (ownInPlaceOf(extras, layout, entry.first) == nullptr) {
      ++layout.entries;
    }
  }
  return layout;
}

// The snapshot's own value of the snapshot key `k`.
void writeSnapshotValue(StandardWriter& out, size_t k, std::string_view type,
                        const Snapshot& snapshot) {
  switch (k) {
    case kType:
      out.writeString(type);
      break;
    case kPosition:
      out.writeInt64(snapshot.positionMs);
      break;
    case kDuration:
      out.writeInt64(snapshot.durationMs);
      break;
    case kBufferedPosition:
      out.writeInt64(snapshot.bufferedPositionMs);
      break;
    case kBuffering:
      out.writeBool(false);
      break;
    default:
      out.writeFloat64(static_cast<double>(snapshot.playbackSpeed));
      break;
  }
}

// Each snapshot key's entry, its value in the order that wins: an own entry, a derived time, a
// caller's map's entry, the snapshot's own.
void writeSnapshotEntries(StandardWriter& out, const EventExtras& extras, const Layout& layout,
                          std::string_view type, const Snapshot& snapshot) {
  const std::optional<int64_t> derived[kSnapshotKeyCount] = {
      std::nullopt,
      extras.times().positionMs,
      extras.times().durationMs,
      extras.times().bufferedPositionMs,
      std::nullopt,
      std::nullopt,
  };
  for (size_t k = 0; k < kSnapshotKeyCount; ++k) {
    out.writeString(kSnapshotKeys[k]);
    if (layout.ownOver[k] != nullptr) {
      out.writeValue(*layout.ownOver[k]);
    } else if (derived[k]) {
      out.writeInt64(*derived[k]);
    } else if (layout.fromBase[k] != nullptr) {
      out.writeValue(*layout.fromBase[k]);
    } else {
      writeSnapshotValue(out, k, type, snapshot);
    }
  }
}

// The base's entries under other keys, in its order, each replaced by the own entry of its key.
void writeBaseEntries(StandardWriter& out, const EventExtras& extras, const Layout& layout,
                      const ValueMap& base) {
  for (const ValueMap::Entry& entry : base) {
    if (!included(extras, entry) || snapshotIndexOf(entry.first)) continue;
    if (const std::string* key = readText(entry.first)) {
      out.writeString(*key);
    } else {
      out.writeValue(entry.first);
    }
    const Value* own = ownInPlaceOf(extras, layout, entry.first);
    out.writeValue(own != nullptr ? *own : entry.second);
  }
}

// The own entries under other keys that the base does not have.
void writeOwnEntriesBeside(StandardWriter& out, const EventExtras& extras, const ValueMap& base) {
  for (size_t i = 0; i < kOwnKeyCount; ++i) {
    if (extras.own(i) == nullptr || kOwnSnapshotIndex[i]) continue;
    const bool inBase = std::any_of(base.begin(), base.end(), [&](const ValueMap::Entry& entry) {
      const std::string* key = readText(entry.first);
      return key != nullptr && *key == kOwnKeyNames[i] && included(extras, entry);
    });
    if (inBase) continue;
    out.writeString(kOwnKeyNames[i]);
    out.writeValue(*extras.own(i));
  }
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
  const Layout layout = layoutOf(extras_, base);
  out.writeMapHeader(layout.entries);
  writeSnapshotEntries(out, extras_, layout, type_, snapshot_);
  writeBaseEntries(out, extras_, layout, base);
  if (layout.ownBeside != 0) writeOwnEntriesBeside(out, extras_, base);
}

}  // namespace vyn
