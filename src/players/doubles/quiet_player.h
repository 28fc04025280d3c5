// A vendor player that does nothing and answers fixed readings: the base of stand-ins that act
// on a few operations only, and a player for measurements that must not allocate or log.
//
// Used on the host's platform thread only, as every player is.
#ifndef VYN_PLAYERS_DOUBLES_QUIET_PLAYER_H_
#define VYN_PLAYERS_DOUBLES_QUIET_PLAYER_H_

#include <cstdint>
#include <memory>
#include <string>

#include "platform/native_view.h"
#include "platform/tx_vod_play_config.h"
#include "platform/tx_vod_player.h"

namespace vyn {

class QuietPlayer : public TXVodPlayer {
 public:
  // What the readings answer, in seconds and pixels.
  struct Readings {
    float currentPlaybackTime = 0;
    float duration = 0;
    float playableDuration = 0;
    int32_t width = 0;
    int32_t height = 0;
  };

  QuietPlayer() = default;
  explicit QuietPlayer(Readings readings) : readings_(readings) {}

  // Never calls a delegate back.
  void setVodDelegate(TXVodPlayListener*) override {}
  void setEnableHWAcceleration(bool) override {}
  void setRenderMode(int32_t) override {}
  void setAudioPlayoutVolume(int32_t) override {}
  void setupVideoWidget(const std::shared_ptr<NativeView>&, int32_t) override {}
  void removeVideoWidget() override {}
  void setConfig(const TXVodPlayConfig&) override {}
  void setStartTime(double) override {}
  void setIsAutoPlay(bool) override {}
  void setRate(float) override {}
  void setLoop(bool) override {}
  // Accepts every source.
  int32_t startVodPlay(const std::string&) override { return 0; }
  void stopPlay() override {}
  void pause() override {}
  void resume() override {}
  void seek(float) override {}

  float currentPlaybackTime() override { return readings_.currentPlaybackTime; }
  float duration() override { return readings_.duration; }
  float playableDuration() override { return readings_.playableDuration; }
  int32_t width() override { return readings_.width; }
  int32_t height() override { return readings_.height; }

 private:
  Readings readings_;
};

}  // namespace vyn

#endif  // VYN_PLAYERS_DOUBLES_QUIET_PLAYER_H_
