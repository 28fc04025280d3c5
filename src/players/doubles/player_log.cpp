#include "players/doubles/player_log.h"

#include <algorithm>
#include <array>
#include <utility>

namespace vyn {
namespace {

bool sameObject(const std::weak_ptr<NativeView>& a, const std::weak_ptr<NativeView>& b) {
  return !a.owner_before(b) && !b.owner_before(a);
}

Value widened(float f) { return Value(static_cast<double>(f)); }

}  // namespace

bool operator==(const PlayerOp& a, const PlayerOp& b) {
  return a.name == b.name && a.args == b.args && a.config == b.config && sameObject(a.view, b.view);
}

bool isPlayerReading(std::string_view name) {
  static constexpr std::array<std::string_view, 5> kReadings = {
      "currentPlaybackTime", "duration", "playableDuration", "width", "height"};
  return std::find(kReadings.begin(), kReadings.end(), name) != kReadings.end();
}

LoggingPlayer::LoggingPlayer(std::unique_ptr<TXVodPlayer> inner, PlayerOpSink sink)
    : sink_(std::move(sink)), inner_(std::move(inner)) {}

void LoggingPlayer::Relay::onPlayEvent(TXVodPlayer&, int32_t event, const ValueMap* param) {
  if (outer_.delegate_ != nullptr) outer_.delegate_->onPlayEvent(outer_, event, param);
}

void LoggingPlayer::Relay::onNetStatus(TXVodPlayer&, const ValueMap* param) {
  if (outer_.delegate_ != nullptr) outer_.delegate_->onNetStatus(outer_, param);
}

void LoggingPlayer::setVodDelegate(TXVodPlayListener* delegate) {
  log({"setVodDelegate", {Value(delegate != nullptr)}});
  delegate_ = delegate;
  inner_->setVodDelegate(delegate != nullptr ? &relay_ : nullptr);
}

void LoggingPlayer::setEnableHWAcceleration(bool enable) {
  log({"setEnableHWAcceleration", {Value(enable)}});
  inner_->setEnableHWAcceleration(enable);
}

void LoggingPlayer::setRenderMode(int32_t mode) {
  log({"setRenderMode", {Value(mode)}});
  inner_->setRenderMode(mode);
}

void LoggingPlayer::setAudioPlayoutVolume(int32_t volume) {
  log({"setAudioPlayoutVolume", {Value(volume)}});
  inner_->setAudioPlayoutVolume(volume);
}

void LoggingPlayer::setupVideoWidget(const std::shared_ptr<NativeView>& view, int32_t insertIndex) {
  log({"setupVideoWidget", {Value(insertIndex)}, std::nullopt, view});
  inner_->setupVideoWidget(view, insertIndex);
}

void LoggingPlayer::removeVideoWidget() {
  log({"removeVideoWidget"});
  inner_->removeVideoWidget();
}

void LoggingPlayer::setConfig(const TXVodPlayConfig& config) {
  log({"setConfig", {}, config});
  inner_->setConfig(config);
}

void LoggingPlayer::setStartTime(double seconds) {
  log({"setStartTime", {Value(seconds)}});
  inner_->setStartTime(seconds);
}

void LoggingPlayer::setIsAutoPlay(bool autoPlay) {
  log({"setIsAutoPlay", {Value(autoPlay)}});
  inner_->setIsAutoPlay(autoPlay);
}

void LoggingPlayer::setRate(float rate) {
  log({"setRate", {widened(rate)}});
  inner_->setRate(rate);
}

void LoggingPlayer::setLoop(bool loop) {
  log({"setLoop", {Value(loop)}});
  inner_->setLoop(loop);
}

int32_t LoggingPlayer::startVodPlay(const std::string& url) {
  log({"startVodPlay", {Value(url)}});
  return inner_->startVodPlay(url);
}

void LoggingPlayer::stopPlay() {
  log({"stopPlay"});
  inner_->stopPlay();
}

void LoggingPlayer::pause() {
  log({"pause"});
  inner_->pause();
}

void LoggingPlayer::resume() {
  log({"resume"});
  inner_->resume();
}

void LoggingPlayer::seek(float seconds) {
  log({"seek", {widened(seconds)}});
  inner_->seek(seconds);
}

float LoggingPlayer::currentPlaybackTime() {
  log({"currentPlaybackTime"});
  return inner_->currentPlaybackTime();
}

float LoggingPlayer::duration() {
  log({"duration"});
  return inner_->duration();
}

float LoggingPlayer::playableDuration() {
  log({"playableDuration"});
  return inner_->playableDuration();
}

int32_t LoggingPlayer::width() {
  log({"width"});
  return inner_->width();
}

int32_t LoggingPlayer::height() {
  log({"height"});
  return inner_->height();
}

}  // namespace vyn
