// A vendor player that forwards every operation to another it owns, and hands the other's
// callbacks on to its own delegate as its own (naming itself, the player the delegate drives). A
// player that wraps another (the logging player, the engine's cache notices) overrides only what
// it changes, calling the forwarder for the rest.
//
// Used on the host's platform thread only, as the players are; it calls its delegate only as the
// inner player calls it (never after `setVodDelegate(nullptr)`, never from its destructor).
#ifndef VYN_PLAYERS_FORWARDING_PLAYER_H_
#define VYN_PLAYERS_FORWARDING_PLAYER_H_

#include <cstdint>
#include <memory>
#include <string>

#include "platform/native_view.h"
#include "platform/tx_vod_play_config.h"
#include "platform/tx_vod_player.h"
#include "platform/value.h"

namespace vyn {

class ForwardingPlayer : public TXVodPlayer {
 public:
  explicit ForwardingPlayer(std::unique_ptr<TXVodPlayer> inner) : inner_(std::move(inner)) {}

  TXVodPlayer& inner() { return *inner_; }

  void setVodDelegate(TXVodPlayListener* delegate) override {
    delegate_ = delegate;
    inner_->setVodDelegate(delegate != nullptr ? &relay_ : nullptr);
  }
  void setEnableHWAcceleration(bool enable) override { inner_->setEnableHWAcceleration(enable); }
  void setRenderMode(int32_t mode) override { inner_->setRenderMode(mode); }
  void setAudioPlayoutVolume(int32_t volume) override { inner_->setAudioPlayoutVolume(volume); }
  void setupVideoWidget(const std::shared_ptr<NativeView>& view, int32_t insertIndex) override {
    inner_->setupVideoWidget(view, insertIndex);
  }
  void removeVideoWidget() override { inner_->removeVideoWidget(); }
  void setConfig(const TXVodPlayConfig& config) override { inner_->setConfig(config); }
  void setStartTime(double seconds) override { inner_->setStartTime(seconds); }
  void setIsAutoPlay(bool autoPlay) override { inner_->setIsAutoPlay(autoPlay); }
  void setRate(float rate) override { inner_->setRate(rate); }
  void setLoop(bool loop) override { inner_->setLoop(loop); }
  int32_t startVodPlay(const std::string& url) override { return inner_->startVodPlay(url); }
  void stopPlay() override { inner_->stopPlay(); }
  void pause() override { inner_->pause(); }
  void resume() override { inner_->resume(); }
  void seek(float seconds) override { inner_->seek(seconds); }

  float currentPlaybackTime() override { return inner_->currentPlaybackTime(); }
  float duration() override { return inner_->duration(); }
  float playableDuration() override { return inner_->playableDuration(); }
  int32_t width() override { return inner_->width(); }
  int32_t height() override { return inner_->height(); }

 protected:
  // The delegate set now; none before one is set or after `setVodDelegate(nullptr)`.
  TXVodPlayListener* delegate() const { return delegate_; }

 private:
  // Hands the inner player's callbacks on as this player's.
  class Relay final : public TXVodPlayListener {
   public:
    explicit Relay(ForwardingPlayer& outer) : outer_(outer) {}
    void onPlayEvent(TXVodPlayer&, int32_t event, const ValueMap* param) override {
      if (outer_.delegate_ != nullptr) outer_.delegate_->onPlayEvent(outer_, event, param);
    }
    void onNetStatus(TXVodPlayer&, const ValueMap* param) override {
      if (outer_.delegate_ != nullptr) outer_.delegate_->onNetStatus(outer_, param);
    }

   private:
    ForwardingPlayer& outer_;
  };

  // Not owned: whoever set it keeps it alive while it is set.
  TXVodPlayListener* delegate_ = nullptr;
  // Declared before the inner player, so the inner player goes first and never calls a relay
  // that is gone.
  Relay relay_{*this};
  const std::unique_ptr<TXVodPlayer> inner_;
};

}  // namespace vyn

#endif  // VYN_PLAYERS_FORWARDING_PLAYER_H_
