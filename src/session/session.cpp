#include "session/session.h"

#include <cmath>
#include <utility>

namespace vyn {

TencentPlayerSession::TencentPlayerSession() : player(makeTXVodPlayer()) {
  player->setVodDelegate(this);
  player->setEnableHWAcceleration(true);
  player->setRenderMode(renderModeFor(fillMode));
  player->setAudioPlayoutVolume(100);
}

TencentPlayerSession::~TencentPlayerSession() = default;

void TencentPlayerSession::event(const std::string& type, const ValueMap& extras) {
  if (released) return;
  const int64_t positionMs = secondsToMs(player->currentPlaybackTime());
  const int64_t durationMs = secondsToMs(player->duration());
  const int64_t bufferedPositionMs = secondsToMs(player->playableDuration());

  ValueMap message;
  message.reserve(6 + extras.size());
  message.set("type", Value(type));
  message.set("positionMs", Value(positionMs));
  message.set("durationMs", Value(durationMs));
  message.set("bufferedPositionMs", Value(bufferedPositionMs));
  message.set("buffering", Value(false));
  message.set("playbackSpeed", Value(static_cast<double>(playbackSpeed)));
  for (const auto& [key, value] : extras) message.set(key, value);

  if (std::shared_ptr<MethodChannel> target = channel.lock()) {
    target->invokeMethod("event", Value(std::move(message)));
  }
}

void TencentPlayerSession::release() {
  if (released) return;
  released = true;
  player->setVodDelegate(nullptr);
  player->stopPlay();
  player->removeVideoWidget();
  renderView.reset();
  channel.reset();
}

void TencentPlayerSession::reportVideoSize(int64_t width, int64_t height, ValueMap extras) {
  if (width < 1 || height < 1) return;
  if (width == lastVideoWidth && height == lastVideoHeight) return;
  lastVideoWidth = width;
  lastVideoHeight = height;
  extras.set("diagnostic", Value("videoSize"));
  extras.set("videoWidth", Value(width));
  extras.set("videoHeight", Value(height));
  extras.set("hasVideo", Value(true));
  extras.set("hasSelectedVideo", Value(true));
  event("diagnostic", extras);
}

int32_t renderModeFor(bool fillMode) { return fillMode ? 0 : 1; }

int64_t secondsToMs(float seconds) {
  if (!(seconds > 0.0f)) return 0;
  // The product is taken in single precision on purpose: 1.0005f * 1000 is 1000.49994f, which
  // the UI sees as 1000 (in double precision it would round to 1001).
  const float product = seconds * 1000.0f;
  return roundHalfAwayToInt64(product);
}

}  // namespace vyn
