/*
 * Builds players whose answers and callbacks are scripted through a shared state, which also
 * collects their log. Each recording player is a logging player around a `ScriptedPlayer` that
 * reads its answers from that state. Events fired on the state go to the delegate registered with
 * the scripted player, which is the logging player's relay, and from there to the plugin's
 * delegate.
 */
#include "players/doubles/recording_player.h"

#include <utility>

#include "players/doubles/quiet_player.h"

namespace vyn {
std::vector<PlayerOp> RecordingPlayerState::commands() const {
  std::vector<PlayerOp> found;
  for (const PlayerOp& op : ops_) {
    if (!isPlayerReading(op.name)) found.push_back(op);
  }
  return found;
}

bool RecordingPlayerState::firePlayEvent(int32_t event, const std::optional<ValueMap>& param) {
  if (player_ == nullptr || delegate_ == nullptr) return false;
  // The map is lent for the duration of the call; an absent one arrives as a null pointer.
  delegate_->onPlayEvent(*player_, event, param ? &*param : nullptr);
  return true;
}

bool RecordingPlayerState::fireNetStatus(const std::optional<ValueMap>& param) {
  if (player_ == nullptr || delegate_ == nullptr) return false;
  delegate_->onNetStatus(*player_, param ? &*param : nullptr);
  return true;
}

// Does nothing but answer from the state; the logging player around it records each operation.
class ScriptedPlayer final : public QuietPlayer {
 public:
  explicit ScriptedPlayer(std::shared_ptr<RecordingPlayerState> state) : state_(std::move(state)) {
    state_->player_ = this;
  }
  // The state can outlive the player. Clearing the pointer makes later fire calls return false
  // instead of reaching a relay that is being destroyed with its player.
  ~ScriptedPlayer() override { state_->player_ = nullptr; }

  void setVodDelegate(TXVodPlayListener* delegate) override { state_->delegate_ = delegate; }
  int32_t startVodPlay(const std::string&) override { return state_->startResult_; }

  float currentPlaybackTime() override { return state_->currentPlaybackTime_; }
  float duration() override { return state_->duration_; }
  float playableDuration() override { return state_->playableDuration_; }
  int32_t width() override { return state_->width_; }
  int32_t height() override { return state_->height_; }

 private:
  const std::shared_ptr<RecordingPlayerState> state_;
};

// The base is built first and copies `state`, so moving it into the member afterwards is sound.
RecordingPlayer::RecordingPlayer(std::shared_ptr<RecordingPlayerState> state)
    : LoggingPlayer(std::make_unique<ScriptedPlayer>(state),
                    [log = state](const PlayerOp& op) { log->ops_.push_back(op); }),
      state_(std::move(state)) {
  // Construction passes through no logged method, so its entry is added by hand.
  state_->ops_.push_back({"create"});
}

struct RecordingPlayerFactory::Made {
  std::vector<std::shared_ptr<RecordingPlayerState>> players;
  Preparer preparer;
};

RecordingPlayerFactory::RecordingPlayerFactory() : made_(std::make_shared<Made>()) {}

TXVodPlayerMaker RecordingPlayerFactory::maker() const {
  // Captures the shared record, not the factory, so a maker works after the factory is gone and
  // sees a preparer set later.
  return [made = made_]() -> std::unique_ptr<TXVodPlayer> {
    auto state = std::make_shared<RecordingPlayerState>();
    made->players.push_back(state);
    // Runs before the player exists, so scripted answers are in place from its first call.
    if (made->preparer) made->preparer(*state);
    return std::make_unique<RecordingPlayer>(std::move(state));
  };
}

void RecordingPlayerFactory::setPreparer(Preparer preparer) {
  made_->preparer = std::move(preparer);
}

size_t RecordingPlayerFactory::count() const { return made_->players.size(); }

std::shared_ptr<RecordingPlayerState> RecordingPlayerFactory::player(size_t index) const {
  // Throws `std::out_of_range` for an index not below `count()`.
  return made_->players.at(index);
}

std::shared_ptr<RecordingPlayerState> RecordingPlayerFactory::last() const {
  return made_->players.empty() ? nullptr : made_->players.back();
}

}  // namespace vyn
