#include "session/session.h"

#include <cstddef>
#include <optional>
#include <span>
#include <utility>

#include "platform/standard_codec.h"
#include "session/param_normalization.h"

namespace vyn {
namespace {

// The snapshot's keys, in the order the message holds them.
enum SnapshotKey : size_t {
  kType,
  kPosition,
  kDuration,
  kBufferedPosition,
  kBuffering,
  kPlaybackSpeed,
  kSnapshotKeys,
};

// The snapshot key that `key` is, or kSnapshotKeys. Always inlined: the writer asks it of every
// entry, and a call costs more than the answer.
[[gnu::always_inline]] inline size_t snapshotKeyOf(std::string_view key) {
  switch (key.size()) {
    case 4:
      return isText(key, "type") ? kType : kSnapshotKeys;
    case 9:
      return isText(key, "buffering") ? kBuffering : kSnapshotKeys;
    case 10:
      if (isText(key, "positionMs")) return kPosition;
      return isText(key, "durationMs") ? kDuration : kSnapshotKeys;
    case 13:
      return isText(key, "playbackSpeed") ? kPlaybackSpeed : kSnapshotKeys;
    case 18:
      return isText(key, "bufferedPositionMs") ? kBufferedPosition : kSnapshotKeys;
    default:
      return kSnapshotKeys;
  }
}

// The event message: the map that the snapshot with the extras laid over it makes, written
// without building it. The snapshot's keys come first, each with the last value the extras set
// for it; then the extras' other keys, in the order they were first set.
class EventMessage final : public WrittenArguments {
 public:
  EventMessage(std::string_view type, int64_t positionMs, int64_t durationMs,
               int64_t bufferedPositionMs, float playbackSpeed, const EventExtras& extras)
      : type_(type),
        times_{positionMs, durationMs, bufferedPositionMs},
        playbackSpeed_(playbackSpeed),
        extras_(extras) {}

  size_t expectedBytes() const override {
    const size_t baseEntries = extras_.base() != nullptr ? extras_.base()->size() : 0;
    return 128 + 40 * (baseEntries + extras_.own().size());
  }

  void writeTo(StandardWriter& out) const override {
    // The value set over each snapshot key: an own entry wins over a derived time, which wins
    // over an entry of the base. Only keys of a snapshot key's length need a closer look.
    const Value* over[kSnapshotKeys] = {};
    bool ownOver[kSnapshotKeys] = {};
    // The base's entries under snapshot keys, by index, for the first 64 of them.
    uint64_t underSnapshotKey = 0;
    size_t index = 0;
    for (const ValueMap::Entry& entry : base()) {
      const size_t i = index++;
      const size_t k = snapshotKeyOfEntry(entry);
      if (k == kSnapshotKeys) continue;
      if (i < 64) underSnapshotKey |= uint64_t{1} << i;
      if (passes(entry)) over[k] = &entry.second;
    }
    // Own keys that the base does not have add entries of their own, marked by index.
    static_assert(EventExtras::kMaxOwn <= 32);
    size_t ownAdded = 0;
    uint32_t ownAddedAt = 0;
    uint32_t ownBit = 1;
    for (const EventExtras::OwnEntry& own : extras_.own()) {
      const size_t k = snapshotKeyOf(own.key);
      if (k < kSnapshotKeys) {
        over[k] = &own.value;
        ownOver[k] = true;
      } else if (findInBase(own.key) == nullptr) {
        ++ownAdded;
        ownAddedAt |= ownBit;
      }
      ownBit <<= 1;
    }
    const DerivedTimes& derived = extras_.times();
    const bool hasOwn = !extras_.own().empty();

    // The entry count goes first, but is known only once the base's entries are written: below
    // 254 entries at most, its one byte is filled in after; otherwise it is counted first.
    const size_t most = kSnapshotKeys + base().size() + extras_.own().size();
    const size_t countAt = out.position() + 1;
    out.writeMapHeader(most < 254 ? 0 : kSnapshotKeys + ownAdded + baseAdded());
    out.writeString("type");
    if (over[kType] != nullptr) {
      out.writeValue(*over[kType]);
    } else {
      out.writeString(type_);
    }
    out.writeString("positionMs");
    writeTime(out, kPosition, over, ownOver, derived.positionMs);
    out.writeString("durationMs");
    writeTime(out, kDuration, over, ownOver, derived.durationMs);
    out.writeString("bufferedPositionMs");
    writeTime(out, kBufferedPosition, over, ownOver, derived.bufferedPositionMs);
    out.writeString("buffering");
    if (over[kBuffering] != nullptr) {
      out.writeValue(*over[kBuffering]);
    } else {
      out.writeBool(false);
    }
    out.writeString("playbackSpeed");
    if (over[kPlaybackSpeed] != nullptr) {
      out.writeValue(*over[kPlaybackSpeed]);
    } else {
      out.writeFloat64(static_cast<double>(playbackSpeed_));
    }

    // The base's other keys in its order, each replaced by an own entry of the same key; then
    // the own entries the base does not have.
    size_t entries = kSnapshotKeys + ownAdded;
    index = 0;
    for (const ValueMap::Entry& entry : base()) {
      const size_t i = index++;
      const bool snapshotKey =
          i < 64 ? (underSnapshotKey >> i & 1) != 0 : snapshotKeyOfEntry(entry) < kSnapshotKeys;
      if (snapshotKey || !passes(entry)) continue;
      ++entries;
      const Text* text = entry.first.getIf<Text>();
      if (text != nullptr) {
        out.writeString(*text);
      } else {
        out.writeValue(entry.first);
      }
      const Value* replaced = text != nullptr && hasOwn ? findInOwn(*text) : nullptr;
      out.writeValue(replaced != nullptr ? *replaced : entry.second);
    }
    EventExtras::OwnEntries::Iterator own = extras_.own().begin();
    for (uint32_t added = ownAddedAt; added != 0; added >>= 1, ++own) {
      if ((added & 1) == 0) continue;
      out.writeString((*own).key);
      out.writeValue((*own).value);
    }
    if (most < 254) out.setByte(countAt, static_cast<uint8_t>(entries));
  }

 private:
  // The base's entries, every one; `passes` tells those the extras take when they are filtered.
  std::span<const ValueMap::Entry> base() const {
    if (extras_.base() == nullptr) return {};
    return {extras_.base()->begin(), extras_.base()->end()};
  }
  bool passes(const ValueMap::Entry& entry) const {
    return !extras_.filtered() || vyn::passes(entry);
  }
  // The base's entries that the extras take, beyond the snapshot's keys.
  size_t baseAdded() const {
    size_t added = 0;
    for (const ValueMap::Entry& entry : base()) {
      if (passes(entry) && snapshotKeyOfEntry(entry) == kSnapshotKeys) ++added;
    }
    return added;
  }
  static size_t snapshotKeyOfEntry(const ValueMap::Entry& entry) {
    const Text* text = entry.first.getIf<Text>();
    return text != nullptr ? snapshotKeyOf(*text) : kSnapshotKeys;
  }

  // A time: an own entry, else a derived time, else a base entry, else the player's reading.
  void writeTime(StandardWriter& out, size_t k, const Value* const* over, const bool* ownOver,
                 const std::optional<int64_t>& derived) const {
    if (over[k] != nullptr && (ownOver[k] || !derived)) {
      out.writeValue(*over[k]);
    } else {
      out.writeInt64(derived ? *derived : times_[k - kPosition]);
    }
  }

  const Value* findInOwn(std::string_view key) const {
    for (const EventExtras::OwnEntry& own : extras_.own()) {
      if (own.key == key) return &own.value;
    }
    return nullptr;
  }

  // The base's entry that passes under `key`, or nullptr.
  const Value* findInBase(std::string_view key) const {
    for (const ValueMap::Entry& entry : base()) {
      const Text* text = entry.first.getIf<Text>();
      if (text != nullptr && *text == key && passes(entry)) return &entry.second;
    }
    return nullptr;
  }

  const std::string_view type_;
  // The player's position, duration and buffered position, in milliseconds.
  const int64_t times_[3];
  const float playbackSpeed_;
  const EventExtras& extras_;
};

}  // namespace

TencentPlayerSession::TencentPlayerSession(std::unique_ptr<TXVodPlayer> player)
    : player_(std::move(player)) {
  player_->setVodDelegate(this);
  player_->setEnableHWAcceleration(true);
  player_->setRenderMode(renderModeFor(fillMode_));
  player_->setAudioPlayoutVolume(100);
}

TencentPlayerSession::~TencentPlayerSession() = default;

void TencentPlayerSession::bind(const std::shared_ptr<NativeView>& root,
                                const std::shared_ptr<MethodChannel>& channel) {
  renderView_ = root;
  channel_ = channel;
  player_->removeVideoWidget();
  player_->setupVideoWidget(root, 0);
  player_->setRenderMode(renderModeFor(fillMode_));
  event("progress");
}

void TencentPlayerSession::unbind(const std::shared_ptr<NativeView>& root,
                                  const std::shared_ptr<MethodChannel>& channel) {
  // Compared with lock(): the caller still holds root and channel, so a link to them cannot have
  // expired, and an empty or expired link is never theirs.
  if (renderView_.lock() == root) {
    player_->removeVideoWidget();
    renderView_.reset();
  }
  if (channel_.lock() == channel) channel_.reset();
}

void TencentPlayerSession::release() {
  if (released_) return;
  released_ = true;
  player_->setVodDelegate(nullptr);
  player_->stopPlay();
  player_->removeVideoWidget();
  renderView_.reset();
  channel_.reset();
}

void TencentPlayerSession::load(const std::optional<LoadRequest>& request) {
  if (!request) {
    event("error", EventExtras().set("message", Value(kUrlRequiredMessage)));
    return;
  }
  const TXVodPlayConfig config = makeLoadConfig(request->headers);
  reported_ = TranslationState{};

  player_->stopPlay();
  player_->setConfig(config);
  player_->setStartTime(static_cast<double>(request->startPositionMs) / 1000.0);
  player_->setIsAutoPlay(request->autoplay);
  player_->setRate(playbackSpeed_);
  player_->setRenderMode(renderModeFor(fillMode_));
  const int32_t result = player_->startVodPlay(request->url);

  if (result == 0) {
    event("buffering", EventExtras().set("buffering", Value(true)));
  } else {
    event("error",
          EventExtras().set("message", Value(kStartFailedPrefix + std::to_string(result) + ")")));
  }
}

void TencentPlayerSession::play() {
  player_->resume();
  event("playing", EventExtras().set("buffering", Value(false)));
}

void TencentPlayerSession::pause() {
  player_->pause();
  event("paused");
}

void TencentPlayerSession::stop() {
  player_->stopPlay();
  reported_.firstFrameSent = false;
  event("paused");
}

void TencentPlayerSession::seek(int64_t positionMs) {
  // The event goes first, so its snapshot shows the position from before the seek.
  event("buffering", EventExtras().set("buffering", Value(true)));
  // Beyond 2^24 ms the millisecond count is rounded to a float first.
  player_->seek(static_cast<float>(positionMs) / 1000.0f);
}

void TencentPlayerSession::setSpeed(float speed) {
  playbackSpeed_ = speed;
  player_->setRate(speed);
  event("progress");
}

void TencentPlayerSession::setVolume(int32_t percentage) {
  player_->setAudioPlayoutVolume(percentage);
}

void TencentPlayerSession::setFillMode(bool fill) {
  fillMode_ = fill;
  player_->setRenderMode(renderModeFor(fill));
}

void TencentPlayerSession::onPlayEvent(TXVodPlayer&, int32_t code, const ValueMap* param) {
  // The player's readings, should the event lack the size.
  struct Readings final : PlayerSizeReadings {
    explicit Readings(TXVodPlayer& p) : player(p) {}
    int32_t width() const override { return player.width(); }
    int32_t height() const override { return player.height(); }
    TXVodPlayer& player;
  } size(*player_);
  Translation translation = translatePlayEvent(code, param, reported_, size);
  reported_ = translation.state;
  send(translation.event);
}

void TencentPlayerSession::onNetStatus(TXVodPlayer&, const ValueMap* param) {
  Translation translation = translateNetStatus(param, reported_);
  reported_ = translation.state;
  send(translation.event);
}

void TencentPlayerSession::send(const std::optional<OutgoingEvent>& outgoing) {
  if (outgoing) event(outgoing->type, outgoing->extras);
}

void TencentPlayerSession::event(std::string_view type, const ValueMap& extras) {
  event(type, EventExtras::of(extras));
}

void TencentPlayerSession::event(std::string_view type, const EventExtras& extras) {
  if (released_) return;
  const int64_t positionMs = secondsToMs(player_->currentPlaybackTime());
  const int64_t durationMs = secondsToMs(player_->duration());
  const int64_t bufferedPositionMs = secondsToMs(player_->playableDuration());
  if (std::shared_ptr<MethodChannel> target = channel_.lock()) {
    target->invokeMethod("event", EventMessage(type, positionMs, durationMs, bufferedPositionMs,
                                               playbackSpeed_, extras));
  }
}

int32_t renderModeFor(bool fillMode) { return fillMode ? 0 : 1; }

}  // namespace vyn
