#include "session/session.h"

#include <cstddef>
#include <optional>
#include <span>
#include <utility>

#include "session/event_message.h"
#include "session/event_types.h"
#include "session/param_normalization.h"
#include "session/vendor_time.h"

namespace vyn {

TencentPlayerSession::TencentPlayerSession(std::unique_ptr<TXVodPlayer> player,
                                           std::weak_ptr<PlayerPool> pool)
    : player_(std::move(player)), pool_(std::move(pool)) {
  player_->setVodDelegate(this);
  player_->setEnableHWAcceleration(true);
  player_->setRenderMode(renderModeFor(fillMode_));
  player_->setAudioPlayoutVolume(100);
}

TencentPlayerSession::~TencentPlayerSession() {
  // Only a released player is detached; one still listening to this session goes with it.
  if (!released_) return;
  if (std::shared_ptr<PlayerPool> pool = pool_.lock()) pool->give(std::move(player_));
}

void TencentPlayerSession::bind(const std::shared_ptr<NativeView>& root,
                                const std::shared_ptr<MethodChannel>& channel, BindEvents events) {
  renderView_ = root;
  channel_.reset();
  awaitingListen_.reset();
  player_->removeVideoWidget();
  player_->setupVideoWidget(root, 0);
  player_->setRenderMode(renderModeFor(fillMode_));
  if (events == BindEvents::kOnListen) {
    awaitingListen_ = channel;
    return;
  }
  channel_ = channel;
  greet(channel);
}

void TencentPlayerSession::listen(const std::shared_ptr<MethodChannel>& channel) {
  if (channel_.lock() == channel) {
    event(event_type::kProgress);
  } else if (awaitingListen_.lock() == channel) {
    awaitingListen_.reset();
    channel_ = channel;
    greet(channel);
  }
}

void TencentPlayerSession::greet(const std::shared_ptr<MethodChannel>& channel) {
  event(event_type::kProgress);
  // A released session holds none, so this sends nothing either.
  for (Value& kept : kept_.take()) {
    channel->invokeMethod(std::string(kEventMethod), std::move(kept));
  }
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
  if (awaitingListen_.lock() == channel) awaitingListen_.reset();
}

void TencentPlayerSession::release() {
  if (released_) return;
  released_ = true;
  player_->setVodDelegate(nullptr);
  player_->stopPlay();
  player_->removeVideoWidget();
  renderView_.reset();
  channel_.reset();
  awaitingListen_.reset();
  kept_.clear();
}

void TencentPlayerSession::load(const std::optional<LoadRequest>& request) {
  if (!request) {
    // The command's own complaint, no news of a source: a view that binds later has no use for
    // it, so it is not kept.
    if (!channel_.expired()) {
      event(event_type::kError, EventExtras().set(OwnKey::kMessage, Value(kUrlRequiredMessage)));
    }
    return;
  }
  if (start(*request)) {
    event(event_type::kBuffering, EventExtras().set(OwnKey::kBuffering, Value(true)));
  }
}

void TencentPlayerSession::play() {
  // After a stop (which forgets the source), at the end of the media and after a refused start,
  // the vendor's resume plays nothing: the last source starts again from its start instead, so
  // that the session plays as "playing" says.
  if ((stopped_ || ended_ || !hasSource_) && lastLoad_ && !released_) {
    LoadRequest again = *lastLoad_;
    again.autoplay = true;
    again.startPositionMs = 0;
    if (!start(again)) return;
  } else {
    player_->resume();
  }
  event(event_type::kPlaying, EventExtras().set(OwnKey::kBuffering, Value(false)));
}

bool TencentPlayerSession::start(const LoadRequest& request) {
  const TXVodPlayConfig config = makeLoadConfig(request);
  translationState_ = TranslationState{};
  lastLoad_ = request;
  stopped_ = false;
  ended_ = false;

  player_->stopPlay();
  player_->setConfig(config);
  player_->setStartTime(startSeconds(request.startPositionMs));
  player_->setIsAutoPlay(request.autoplay);
  player_->setRate(playbackSpeed_);
  player_->setRenderMode(renderModeFor(fillMode_));
  player_->setLoop(loop_);
  const int32_t result = player_->startVodPlay(request.url);
  hasSource_ = result == 0;
  // News of the source it replaced.
  kept_.clear();
  if (result != 0) {
    event(event_type::kError,
          EventExtras().set(OwnKey::kMessage,
                            Value(kStartFailedPrefix + std::to_string(result) + ")")));
  }
  return result == 0;
}

void TencentPlayerSession::pause() {
  player_->pause();
  event(event_type::kPaused);
}

void TencentPlayerSession::stop() {
  player_->stopPlay();
  stopped_ = true;
  translationState_.firstFrameSent = false;
  // News of the source the player has let go.
  kept_.clear();
  event(event_type::kPaused);
}

void TencentPlayerSession::seek(int64_t positionMs) {
  // From the end a seek brings the player back, paused where it went: "play" resumes there.
  ended_ = false;
  // The event goes first, so its snapshot shows the position from before the seek.
  event(event_type::kBuffering, EventExtras().set(OwnKey::kBuffering, Value(true)));
  player_->seek(seekSeconds(positionMs));
}

void TencentPlayerSession::setSpeed(float speed) {
  playbackSpeed_ = speed;
  player_->setRate(speed);
  event(event_type::kProgress);
}

void TencentPlayerSession::setVolume(int32_t percentage) {
  player_->setAudioPlayoutVolume(percentage);
}

void TencentPlayerSession::setFillMode(bool fill) {
  fillMode_ = fill;
  player_->setRenderMode(renderModeFor(fill));
}

void TencentPlayerSession::setLoop(bool loop) {
  loop_ = loop;
  player_->setLoop(loop);
}

void TencentPlayerSession::onPlayEvent(TXVodPlayer&, int32_t code, const ValueMap* param) {
  if (code == vod_event::kPlayEnd) ended_ = true;
  // The player's readings, should the event lack the size.
  struct Readings final : PlayerSizeReadings {
    explicit Readings(TXVodPlayer& p) : player(p) {}
    int32_t width() const override { return player.width(); }
    int32_t height() const override { return player.height(); }
    TXVodPlayer& player;
  } size(*player_);
  Translation translation = translatePlayEvent(code, param, translationState_, size);
  translationState_ = translation.state;
  if (translation.event) event(translation.event->type.name(), translation.event->extras);
}

void TencentPlayerSession::onNetStatus(TXVodPlayer&, const ValueMap* param) {
  Translation translation = translateNetStatus(param, translationState_);
  translationState_ = translation.state;
  if (translation.event) event(translation.event->type.name(), translation.event->extras);
}

void TencentPlayerSession::event(std::string_view type, const ValueMap& extras) {
  event(type, EventExtras::of(extras));
}

void TencentPlayerSession::event(std::string_view type, const EventExtras& extras) {
  if (released_) return;
  const int64_t positionMs = secondsToMs(player_->currentPlaybackTime());
  const int64_t durationMs = secondsToMs(player_->duration());
  const int64_t bufferedPositionMs = secondsToMs(player_->playableDuration());
  const Snapshot snapshot{positionMs, durationMs, bufferedPositionMs, playbackSpeed_};
  if (std::shared_ptr<MethodChannel> target = channel_.lock()) {
    target->invokeMethod(kEventMethod, EventMessage(type, snapshot, extras));
  } else {
    kept_.keep(type, snapshot, extras);
  }
}

int32_t renderModeFor(bool fillMode) { return fillMode ? 0 : 1; }

}  // namespace vyn
