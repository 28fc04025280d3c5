// The vendor's video-on-demand player, its listener, and the process-wide maker that gives each
// playback session its player.
//
// The player calls its listener back on the host's platform thread, the thread on which it is
// driven; the sessions send events straight from those callbacks.
#ifndef VYN_PLATFORM_TX_VOD_PLAYER_H_
#define VYN_PLATFORM_TX_VOD_PLAYER_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/native_view.h"
#include "platform/tx_vod_play_config.h"
#include "platform/value.h"

namespace vyn {

class TXVodPlayer;

class TXVodPlayListener {
 public:
  TXVodPlayListener() = default;
  TXVodPlayListener(const TXVodPlayListener&) = delete;
  TXVodPlayListener& operator=(const TXVodPlayListener&) = delete;
  virtual ~TXVodPlayListener() = default;

  // A play event: a code with an optional parameter dictionary.
  virtual void onPlayEvent(TXVodPlayer& player, int32_t event, const ValueMap* param) = 0;
  // A network status report: an optional status dictionary.
  virtual void onNetStatus(TXVodPlayer& player, const ValueMap* param) = 0;
};

class TXVodPlayer {
 public:
  TXVodPlayer() = default;
  TXVodPlayer(const TXVodPlayer&) = delete;
  TXVodPlayer& operator=(const TXVodPlayer&) = delete;
  virtual ~TXVodPlayer() = default;

  // Callbacks go to `delegate` from now on, or stop with nullptr. The player does not own it; the
  // delegate must stay alive while it is set (a session owns its player, so it always does).
  virtual void setVodDelegate(TXVodPlayListener* delegate) = 0;
  virtual void setEnableHWAcceleration(bool enable) = 0;
  // 0 fills the view, 1 fits the picture inside it.
  virtual void setRenderMode(int32_t mode) = 0;
  // 0 to 100.
  virtual void setAudioPlayoutVolume(int32_t volume) = 0;
  // Draws the picture in `view`; the player keeps no ownership of it.
  virtual void setupVideoWidget(const std::shared_ptr<NativeView>& view, int32_t insertIndex) = 0;
  virtual void removeVideoWidget() = 0;
  // Applies to the next start.
  virtual void setConfig(const TXVodPlayConfig& config) = 0;
  virtual void setStartTime(double seconds) = 0;
  virtual void setIsAutoPlay(bool autoPlay) = 0;
  virtual void setRate(float rate) = 0;
  // 0 when the source is accepted.
  virtual int32_t startVodPlay(const std::string& url) = 0;
  virtual void stopPlay() = 0;
  virtual void pause() = 0;
  virtual void resume() = 0;
  virtual void seek(float seconds) = 0;

  // Readings, in seconds.
  virtual float currentPlaybackTime() = 0;
  virtual float duration() = 0;
  virtual float playableDuration() = 0;
  // The video size in pixels; 0 while unknown.
  virtual int32_t width() = 0;
  virtual int32_t height() = 0;
};

// The play event codes with which the player reports a failure. Not a range: the codes between
// them mean other things.
bool isVodPlayErrorCode(int32_t code);

// Makes a new idle player (the vendor's `init`).
using TXVodPlayerMaker = std::function<std::unique_ptr<TXVodPlayer>()>;

// Installs the process-wide maker and returns the one it replaces. Install it before the first
// view is created, on the platform thread; it is not synchronised.
TXVodPlayerMaker setTXVodPlayerMaker(TXVodPlayerMaker maker);

// A new player from the installed maker. REQUIRES: a maker is installed (the program stops with
// a message otherwise, since a session cannot exist without a player).
std::unique_ptr<TXVodPlayer> makeTXVodPlayer();

}  // namespace vyn

#endif  // VYN_PLATFORM_TX_VOD_PLAYER_H_
