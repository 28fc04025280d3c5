/*
 * Implements the player interface by logging calls and answering from preset values, with no real
 * playback. The log and the values live in a shared RecordingPlayerState, which can outlive its
 * player and through which events are fired at the delegate. RecordingPlayerFactory installs a
 * maker that creates such players and keeps their states in creation order. Its destructor puts
 * the previous maker back, so nested factories must be destroyed in reverse order of construction.
 */
#include "sim/recording_player.h"

#include <utility>

namespace vyn {
std::vector<PlayerOp> RecordingPlayerState::commands() const {
  std::vector<PlayerOp> found;
  for (const PlayerOp& op : ops_) {
    if (!isPlayerReading(op.name)) found.push_back(op);
  }
  return found;
}

bool RecordingPlayerState::firePlayEvent(int32_t event, const std::optional<ValueMap>& param) {
  // Firing needs a live player and a delegate; false tells the caller that nothing was delivered.
  if (player_ == nullptr || delegate_ == nullptr) return false;
  // The delegate gets a pointer into the caller's optional, and an absent map arrives as nullptr,
  // distinct from an empty one.
  delegate_->onPlayEvent(*player_, event, param ? &*param : nullptr);
  return true;
}

bool RecordingPlayerState::fireNetStatus(const std::optional<ValueMap>& param) {
  if (player_ == nullptr || delegate_ == nullptr) return false;
  delegate_->onNetStatus(*player_, param ? &*param : nullptr);
  return true;
}

RecordingPlayer::RecordingPlayer(std::shared_ptr<RecordingPlayerState> state)
    : state_(std::move(state)) {
  state_->player_ = this;
  log({"create"});
}

// The state may still be held elsewhere, and without this reset a later fire would dereference a
// destroyed player.
RecordingPlayer::~RecordingPlayer() { state_->player_ = nullptr; }

void RecordingPlayer::setVodDelegate(TXVodPlayListener* delegate) {
  state_->delegate_ = delegate;
  log({"setVodDelegate", {Value(delegate != nullptr)}});
}

void RecordingPlayer::setEnableHWAcceleration(bool enable) {
  log({"setEnableHWAcceleration", {Value(enable)}});
}

void RecordingPlayer::setRenderMode(int32_t mode) { log({"setRenderMode", {Value(mode)}}); }

void RecordingPlayer::setAudioPlayoutVolume(int32_t volume) {
  log({"setAudioPlayoutVolume", {Value(volume)}});
}

void RecordingPlayer::setupVideoWidget(const std::shared_ptr<NativeView>& view,
                                       int32_t insertIndex) {
  // The nullopt fills the configuration's place, so that the view lands in the field after it.
  log({"setupVideoWidget", {Value(insertIndex)}, std::nullopt, view});
}

void RecordingPlayer::removeVideoWidget() { log({"removeVideoWidget"}); }

void RecordingPlayer::setConfig(const TXVodPlayConfig& config) { log({"setConfig", {}, config}); }

void RecordingPlayer::setStartTime(double seconds) { log({"setStartTime", {Value(seconds)}}); }

void RecordingPlayer::setIsAutoPlay(bool autoPlay) { log({"setIsAutoPlay", {Value(autoPlay)}}); }

// Widening keeps the float's rounding: 1.25f is logged as exactly 1.25, but 1.1f as about
// 1.10000002, which does not equal the double 1.1.
void RecordingPlayer::setRate(float rate) { log({"setRate", {Value(static_cast<double>(rate))}}); }

int32_t RecordingPlayer::startVodPlay(const std::string& url) {
  log({"startVodPlay", {Value(url)}});
  // The start is logged whatever the result, so a refused start still shows up among the calls.
  return state_->startResult_;
}

void RecordingPlayer::stopPlay() { log({"stopPlay"}); }

void RecordingPlayer::pause() { log({"pause"}); }

void RecordingPlayer::resume() { log({"resume"}); }

void RecordingPlayer::seek(float seconds) { log({"seek", {Value(static_cast<double>(seconds))}}); }

float RecordingPlayer::currentPlaybackTime() {
  log({"currentPlaybackTime"});
  return state_->currentPlaybackTime_;
}

float RecordingPlayer::duration() {
  log({"duration"});
  return state_->duration_;
}

float RecordingPlayer::playableDuration() {
  log({"playableDuration"});
  return state_->playableDuration_;
}

int32_t RecordingPlayer::width() {
  log({"width"});
  return state_->width_;
}

int32_t RecordingPlayer::height() {
  log({"height"});
  return state_->height_;
}

// Owned jointly by the factory and the maker it installs, so the maker's captured pointer does not
// depend on the factory's lifetime.
struct RecordingPlayerFactory::Made {
  std::vector<std::shared_ptr<RecordingPlayerState>> players;
  Preparer preparer;
};

RecordingPlayerFactory::RecordingPlayerFactory() : made_(std::make_shared<Made>()) {
  previous_ = setTXVodPlayerMaker([made = made_]() -> std::unique_ptr<TXVodPlayer> {
    auto state = std::make_shared<RecordingPlayerState>();
    made->players.push_back(state);
    // Runs before the player is constructed, so results and readings set here hold from its first
    // call. The state is already listed, so last() returns it inside the preparer.
    if (made->preparer) made->preparer(*state);
    return std::make_unique<RecordingPlayer>(std::move(state));
  });
}

RecordingPlayerFactory::~RecordingPlayerFactory() { setTXVodPlayerMaker(std::move(previous_)); }

void RecordingPlayerFactory::setPreparer(Preparer preparer) {
  // Affects players made from now on; those already made keep their state as it is.
  made_->preparer = std::move(preparer);
}

size_t RecordingPlayerFactory::count() const { return made_->players.size(); }

std::shared_ptr<RecordingPlayerState> RecordingPlayerFactory::player(size_t index) const {
  // An index past the last player throws std::out_of_range.
  return made_->players.at(index);
}

std::shared_ptr<RecordingPlayerState> RecordingPlayerFactory::last() const {
  return made_->players.empty() ? nullptr : made_->players.back();
}

}  // namespace vyn
