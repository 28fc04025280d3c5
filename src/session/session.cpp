#include "session/session.h"

#include <cstddef>
#include <iterator>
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

constexpr std::string_view kSnapshotKeyText[kSnapshotKeys] = {
    "type", "positionMs", "durationMs", "bufferedPositionMs", "buffering", "playbackSpeed",
};

// The snapshot key that `key` is, or kSnapshotKeys.
size_t snapshotKeyOf(std::string_view key) {
  for (size_t k = 0; k < kSnapshotKeys; ++k) {
    if (key == kSnapshotKeyText[k]) return k;
  }
  return kSnapshotKeys;
}

size_t snapshotKeyOf(const Value& key) {
  const std::string* text = key.getIf<std::string>();
  return text != nullptr ? snapshotKeyOf(*text) : kSnapshotKeys;
}

// The entries of `extras` that come from its base map.
template <typename Visit>
void forEachBaseEntry(const EventExtras& extras, Visit visit) {
  if (extras.base() == nullptr) return;
  for (const ValueMap::Entry& entry : *extras.base()) {
    if (!extras.filtered() || passes(entry)) visit(entry);
  }
}

// The event message, written as the map that the snapshot with the extras laid over it makes.
class EventMessage final : public WrittenArguments {
 public:
  EventMessage(std::string_view type, int64_t positionMs, int64_t durationMs,
               int64_t bufferedPositionMs, float playbackSpeed, const EventExtras& extras)
      : type_(type),
        positionMs_(positionMs),
        durationMs_(durationMs),
        bufferedPositionMs_(bufferedPositionMs),
        playbackSpeed_(playbackSpeed),
        extras_(extras) {}

  size_t expectedBytes() const override {
    const size_t baseEntries = extras_.base() != nullptr ? extras_.base()->size() : 0;
    return 160 + 48 * (baseEntries + extras_.own().size());
  }

  void writeTo(StandardWriter& out) const override {
    // What the extras set over each snapshot key, by precedence: own entries over derived times
    // over base entries; and how many keys of their own they add.
    const Value* over[kSnapshotKeys] = {};
    size_t entries = kSnapshotKeys;
    forEachBaseEntry(extras_, [&](const ValueMap::Entry& entry) {
      const size_t k = snapshotKeyOf(entry.first);
      if (k < kSnapshotKeys) {
        over[k] = &entry.second;
      } else {
        ++entries;
      }
    });
    for (const EventExtras::OwnEntry& own : extras_.own()) {
      const size_t k = snapshotKeyOf(own.key);
      if (k < kSnapshotKeys) {
        over[k] = &own.value;
      } else if (findInBase(own.key) == nullptr) {
        ++entries;
      }
    }
    const DerivedTimes& times = extras_.times();
    const std::optional<int64_t> derived[kSnapshotKeys] = {
        std::nullopt, times.positionMs, times.durationMs, times.bufferedPositionMs};

    out.writeMapHeader(entries);
    out.writeString(kSnapshotKeyText[kType]);
    if (over[kType] != nullptr) {
      out.writeValue(*over[kType]);
    } else {
      out.writeString(type_);
    }
    writeTime(out, kPosition, over, derived, positionMs_);
    writeTime(out, kDuration, over, derived, durationMs_);
    writeTime(out, kBufferedPosition, over, derived, bufferedPositionMs_);
    out.writeString(kSnapshotKeyText[kBuffering]);
    if (over[kBuffering] != nullptr) {
      out.writeValue(*over[kBuffering]);
    } else {
      out.writeBool(false);
    }
    out.writeString(kSnapshotKeyText[kPlaybackSpeed]);
    if (over[kPlaybackSpeed] != nullptr) {
      out.writeValue(*over[kPlaybackSpeed]);
    } else {
      out.writeFloat64(static_cast<double>(playbackSpeed_));
    }

    // The extras' other keys: the base's in its order, each replaced by an own entry of the same
    // key, then the own entries the base does not have.
    forEachBaseEntry(extras_, [&](const ValueMap::Entry& entry) {
      if (snapshotKeyOf(entry.first) < kSnapshotKeys) return;
      out.writeValue(entry.first);
      const Value* replaced = findInOwn(entry.first);
      out.writeValue(replaced != nullptr ? *replaced : entry.second);
    });
    for (const EventExtras::OwnEntry& own : extras_.own()) {
      if (snapshotKeyOf(own.key) < kSnapshotKeys || findInBase(own.key) != nullptr) continue;
      out.writeString(own.key);
      out.writeValue(own.value);
    }
  }

 private:
  // A time under its snapshot key: an own or base entry as it is, else the derived or the
  // player's milliseconds. An own entry wins over a derived time, which wins over a base entry.
  void writeTime(StandardWriter& out, size_t k, const Value* const* over,
                 const std::optional<int64_t>* derived, int64_t reading) const {
    out.writeString(kSnapshotKeyText[k]);
    const Value* own = findInOwn(kSnapshotKeyText[k]);
    if (own != nullptr) {
      out.writeValue(*own);
    } else if (derived[k]) {
      out.writeInt64(*derived[k]);
    } else if (over[k] != nullptr) {
      out.writeValue(*over[k]);
    } else {
      out.writeInt64(reading);
    }
  }

  const Value* findInOwn(std::string_view key) const {
    for (const EventExtras::OwnEntry& own : extras_.own()) {
      if (own.key == key) return &own.value;
    }
    return nullptr;
  }
  const Value* findInOwn(const Value& key) const {
    const std::string* text = key.getIf<std::string>();
    return text != nullptr && !extras_.own().empty() ? findInOwn(std::string_view(*text)) : nullptr;
  }

  // Whether the base holds an entry that passes under `key`.
  const Value* findInBase(std::string_view key) const {
    const Value* found = nullptr;
    forEachBaseEntry(extras_, [&](const ValueMap::Entry& entry) {
      const std::string* text = entry.first.getIf<std::string>();
      if (text != nullptr && *text == key) found = &entry.second;
    });
    return found;
  }

  const std::string_view type_;
  const int64_t positionMs_;
  const int64_t durationMs_;
  const int64_t bufferedPositionMs_;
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
  const PlayerSizeReadings size{[this] { return player_->width(); },
                                [this] { return player_->height(); }};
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
