/*
 * Turns each call on a player into a `PlayerOp` for the sink, then passes the call to
 * `ForwardingPlayer`, whose inner player does the work and gives any result. Entries hold what was
 * asked, not what was answered. Equality and the list of reading names let whoever keeps the
 * entries compare them and tell readings from commands.
 */
#include "players/doubles/player_log.h"

#include <algorithm>
#include <array>
#include <utility>

namespace vyn {
namespace {

// Neither pointer's owner ordering before the other means one shared owner. Nothing is locked, so
// a view that has since died still matches itself and still differs from no view; two empty
// pointers match.
bool sameObject(const std::weak_ptr<NativeView>& a, const std::weak_ptr<NativeView>& b) {
  return !a.owner_before(b) && !b.owner_before(a);
}

// Exact, not rounded to the nearest decimal: 1.5f gives 1.5, but 0.1f gives about 0.10000000149,
// so an expected entry must widen the same float.
Value widened(float f) { return Value(static_cast<double>(f)); }

}  // namespace

bool operator==(const PlayerOp& a, const PlayerOp& b) {
  return a.name == b.name && a.args == b.args && a.config == b.config && sameObject(a.view, b.view);
}

bool isPlayerReading(std::string_view name) {
  // These must stay spelled as the reading methods below log them, or a reading would pass for a
  // command.
  static constexpr std::array<std::string_view, 5> kReadings = {
      "currentPlaybackTime", "duration", "playableDuration", "width", "height"};
  return std::find(kReadings.begin(), kReadings.end(), name) != kReadings.end();
}

// An empty sink is allowed: `log` skips it and calls are still forwarded.
LoggingPlayer::LoggingPlayer(std::unique_ptr<TXVodPlayer> inner, PlayerOpSink sink)
    : ForwardingPlayer(std::move(inner)), sink_(std::move(sink)) {}

void LoggingPlayer::setVodDelegate(TXVodPlayListener* delegate) {
  log({"setVodDelegate", {Value(delegate != nullptr)}});
  ForwardingPlayer::setVodDelegate(delegate);
}

void LoggingPlayer::setEnableHWAcceleration(bool enable) {
  log({"setEnableHWAcceleration", {Value(enable)}});
  ForwardingPlayer::setEnableHWAcceleration(enable);
}

void LoggingPlayer::setRenderMode(int32_t mode) {
  log({"setRenderMode", {Value(mode)}});
  ForwardingPlayer::setRenderMode(mode);
}

void LoggingPlayer::setAudioPlayoutVolume(int32_t volume) {
  log({"setAudioPlayoutVolume", {Value(volume)}});
  ForwardingPlayer::setAudioPlayoutVolume(volume);
}

// The `nullopt` fills the configuration's place before the view. The entry holds the view weakly,
// so a kept log does not prolong its life.
void LoggingPlayer::setupVideoWidget(const std::shared_ptr<NativeView>& view, int32_t insertIndex) {
  log({"setupVideoWidget", {Value(insertIndex)}, std::nullopt, view});
  ForwardingPlayer::setupVideoWidget(view, insertIndex);
}

void LoggingPlayer::removeVideoWidget() {
  log({"removeVideoWidget"});
  ForwardingPlayer::removeVideoWidget();
}

void LoggingPlayer::setConfig(const TXVodPlayConfig& config) {
  log({"setConfig", {}, config});
  ForwardingPlayer::setConfig(config);
}

void LoggingPlayer::setStartTime(double seconds) {
  log({"setStartTime", {Value(seconds)}});
  ForwardingPlayer::setStartTime(seconds);
}

void LoggingPlayer::setIsAutoPlay(bool autoPlay) {
  log({"setIsAutoPlay", {Value(autoPlay)}});
  ForwardingPlayer::setIsAutoPlay(autoPlay);
}

void LoggingPlayer::setRate(float rate) {
  log({"setRate", {widened(rate)}});
  ForwardingPlayer::setRate(rate);
}

void LoggingPlayer::setLoop(bool loop) {
  log({"setLoop", {Value(loop)}});
  ForwardingPlayer::setLoop(loop);
}

// The entry is made before the inner player answers, so a start that fails logs the same as one
// that succeeds.
int32_t LoggingPlayer::startVodPlay(const std::string& url) {
  log({"startVodPlay", {Value(url)}});
  return ForwardingPlayer::startVodPlay(url);
}

void LoggingPlayer::stopPlay() {
  log({"stopPlay"});
  ForwardingPlayer::stopPlay();
}

void LoggingPlayer::pause() {
  log({"pause"});
  ForwardingPlayer::pause();
}

void LoggingPlayer::resume() {
  log({"resume"});
  ForwardingPlayer::resume();
}

void LoggingPlayer::seek(float seconds) {
  log({"seek", {widened(seconds)}});
  ForwardingPlayer::seek(seconds);
}

float LoggingPlayer::currentPlaybackTime() {
  log({"currentPlaybackTime"});
  return ForwardingPlayer::currentPlaybackTime();
}

float LoggingPlayer::duration() {
  log({"duration"});
  return ForwardingPlayer::duration();
}

float LoggingPlayer::playableDuration() {
  log({"playableDuration"});
  return ForwardingPlayer::playableDuration();
}

int32_t LoggingPlayer::width() {
  log({"width"});
  return ForwardingPlayer::width();
}

int32_t LoggingPlayer::height() {
  log({"height"});
  return ForwardingPlayer::height();
}

}  // namespace vyn
