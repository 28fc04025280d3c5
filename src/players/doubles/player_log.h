// The operation log of a vendor player: one entry per operation made on it, and a player that
// wraps another and reports each operation made through it, so whoever drives a stand-in player
// (a test, the command-line program) can watch what the plugin asked of it.
//
// Used on the host's platform thread only, as the players are.
#ifndef VYN_PLAYERS_DOUBLES_PLAYER_LOG_H_
#define VYN_PLAYERS_DOUBLES_PLAYER_LOG_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/native_view.h"
#include "platform/tx_vod_play_config.h"
#include "platform/tx_vod_player.h"
#include "platform/value.h"
#include "players/forwarding_player.h"

namespace vyn {

// One operation on the player, named after the player's method ("create" for the player's
// construction), with its arguments as values: booleans as booleans, 32-bit integers as int32,
// floats widened exactly to float64, text as text. `setVodDelegate` records whether a delegate
// was set. `setConfig` keeps the configuration whole in `config`; `setupVideoWidget` records
// its insert index as the argument and its view in `view`, compared by identity. Readings are
// logged by name, without arguments.
struct PlayerOp {
  // Not explicit, so that an expected log reads as a braced list: {"setRate", {Value(1.5)}}.
  PlayerOp(std::string opName, ValueList opArgs = {},  // NOLINT(google-explicit-constructor)
           std::optional<TXVodPlayConfig> opConfig = std::nullopt,
           std::weak_ptr<NativeView> opView = {})
      : name(std::move(opName)),
        args(std::move(opArgs)),
        config(std::move(opConfig)),
        view(std::move(opView)) {}

  std::string name;
  ValueList args;
  std::optional<TXVodPlayConfig> config;
  std::weak_ptr<NativeView> view;

  friend bool operator==(const PlayerOp& a, const PlayerOp& b);
};

// True for the names of the readings: `currentPlaybackTime`, `duration`, `playableDuration`,
// `width`, `height`.
bool isPlayerReading(std::string_view name);

using PlayerOpSink = std::function<void(const PlayerOp& op)>;

// Forwards every operation to `inner` and reports it to the sink first, so an operation appears
// in the log before anything it leads to. The delegate's callbacks name this player, the one the
// delegate drives, rather than the inner one.
class LoggingPlayer : public ForwardingPlayer {
 public:
  LoggingPlayer(std::unique_ptr<TXVodPlayer> inner, PlayerOpSink sink);

  void setVodDelegate(TXVodPlayListener* delegate) override;
  void setEnableHWAcceleration(bool enable) override;
  void setRenderMode(int32_t mode) override;
  void setAudioPlayoutVolume(int32_t volume) override;
  void setupVideoWidget(const std::shared_ptr<NativeView>& view, int32_t insertIndex) override;
  void removeVideoWidget() override;
  void setConfig(const TXVodPlayConfig& config) override;
  void setStartTime(double seconds) override;
  void setIsAutoPlay(bool autoPlay) override;
  void setRate(float rate) override;
  void setLoop(bool loop) override;
  int32_t startVodPlay(const std::string& url) override;
  void stopPlay() override;
  void pause() override;
  void resume() override;
  void seek(float seconds) override;

  float currentPlaybackTime() override;
  float duration() override;
  float playableDuration() override;
  int32_t width() override;
  int32_t height() override;

 private:
  void log(const PlayerOp& op) const {
    if (sink_) sink_(op);
  }

  const PlayerOpSink sink_;
};

}  // namespace vyn

#endif  // VYN_PLAYERS_DOUBLES_PLAYER_LOG_H_
