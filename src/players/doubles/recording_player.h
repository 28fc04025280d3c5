// A stand-in for the vendor's VOD player that records every operation made on it, answers
// readings that a test sets, and lets a test fire the listener's callbacks; and a maker that
// hands such players to the sessions while a test watches each one.
//
// What a test sees of a player lives in a shared `RecordingPlayerState`, which outlives the
// player (a session owns its player outright). Used on the host's platform thread only.
#ifndef VYN_PLAYERS_DOUBLES_RECORDING_PLAYER_H_
#define VYN_PLAYERS_DOUBLES_RECORDING_PLAYER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/native_view.h"
#include "platform/tx_vod_play_config.h"
#include "platform/tx_vod_player.h"
#include "platform/value.h"
#include "players/doubles/player_log.h"

namespace vyn {

class RecordingPlayer;
class ScriptedPlayer;

// The log, the readings and the callbacks of one recording player.
class RecordingPlayerState {
 public:
  RecordingPlayerState() = default;
  RecordingPlayerState(const RecordingPlayerState&) = delete;
  RecordingPlayerState& operator=(const RecordingPlayerState&) = delete;

  // Every operation so far, in order, readings included.
  const std::vector<PlayerOp>& ops() const { return ops_; }
  // The same without the readings (`currentPlaybackTime`, `duration`, `playableDuration`,
  // `width`, `height`).
  std::vector<PlayerOp> commands() const;
  void clearOps() { ops_.clear(); }

  // Whether the player still exists.
  bool alive() const { return player_ != nullptr; }
  // Whether the player has a delegate to call back; kept after the player goes.
  bool hasDelegate() const { return delegate_ != nullptr; }

  // What the player answers from now on.
  void setCurrentPlaybackTime(float seconds) { currentPlaybackTime_ = seconds; }
  void setDuration(float seconds) { duration_ = seconds; }
  void setPlayableDuration(float seconds) { playableDuration_ = seconds; }
  void setVideoSize(int32_t width, int32_t height) {
    width_ = width;
    height_ = height;
  }
  void setStartResult(int32_t result) { startResult_ = result; }

  // Calls the delegate's callback as the player would; returns false, doing nothing, when the
  // player is gone or has no delegate.
  bool firePlayEvent(int32_t event, const std::optional<ValueMap>& param = std::nullopt);
  bool fireNetStatus(const std::optional<ValueMap>& param = std::nullopt);

 private:
  friend class RecordingPlayer;
  friend class ScriptedPlayer;

  std::vector<PlayerOp> ops_;
  // Not owned: the scripted player inside the recording player sets it in its constructor and
  // clears it in its destructor.
  TXVodPlayer* player_ = nullptr;
  // Not owned: the recording player's relay, set while the player has a delegate.
  TXVodPlayListener* delegate_ = nullptr;
  float currentPlaybackTime_ = 0;
  float duration_ = 0;
  float playableDuration_ = 0;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t startResult_ = 0;
};

// A logging player around a scripted one: every operation is logged in the state, in the
// encoding the command-line program prints, and readings and results come from the state.
class RecordingPlayer final : public LoggingPlayer {
 public:
  explicit RecordingPlayer(
      std::shared_ptr<RecordingPlayerState> state = std::make_shared<RecordingPlayerState>());

  const std::shared_ptr<RecordingPlayerState>& state() const { return state_; }

 private:
  const std::shared_ptr<RecordingPlayerState> state_;
};

// A maker of recording players that keeps the state of each player made, in creation order.
class RecordingPlayerFactory {
 public:
  using Preparer = std::function<void(RecordingPlayerState& state)>;

  RecordingPlayerFactory();
  RecordingPlayerFactory(const RecordingPlayerFactory&) = delete;
  RecordingPlayerFactory& operator=(const RecordingPlayerFactory&) = delete;

  // Makes players for this factory; it may be copied and outlive the factory.
  TXVodPlayerMaker maker() const;

  // Runs on each new player's state before the player is handed out (to set its readings).
  void setPreparer(Preparer preparer);

  size_t count() const;
  // The state of the `index`th player made. REQUIRES: index < count().
  std::shared_ptr<RecordingPlayerState> player(size_t index) const;
  // The state of the latest player made, or nullptr.
  std::shared_ptr<RecordingPlayerState> last() const;

 private:
  struct Made;

  // Shared with the makers handed out.
  const std::shared_ptr<Made> made_;
};

}  // namespace vyn

#endif  // VYN_PLAYERS_DOUBLES_RECORDING_PLAYER_H_
