// A simulated vendor player that plays made-up media on the headless host's virtual clock, so the
// plugin can be watched through a whole playback life without a device or a network.
//
// It plays `sim://NAME?duration=MS&width=W&height=H&prepare=MS&stall=AT:FOR,...&fail=CODE&
// failAt=MS` sources (every setting optional) and fails any other source shortly after the start,
// as a player that cannot reach it. Its callbacks reach the delegate from loop tasks only, never
// inside one of its own operations. Used on the host's platform thread only.
#ifndef VYN_PLAYERS_SIM_SIM_PLAYER_H_
#define VYN_PLAYERS_SIM_SIM_PLAYER_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/native_view.h"
#include "platform/task_runner.h"
#include "platform/tx_vod_play_config.h"
#include "platform/tx_vod_player.h"
#include "platform/value.h"

namespace vyn {

// The sim players' way to the loop. Whoever owns the loop holds the clock in a shared_ptr and
// lets it go before the loop goes; players keep it weakly, so one that outlives the loop (in the
// process-wide session store, say) simply stops acting on its own.
struct SimClock {
  explicit SimClock(TaskRunner& runner) : loop(runner) {}
  SimClock(const SimClock&) = delete;
  SimClock& operator=(const SimClock&) = delete;

  TaskRunner& loop;
};

// What a sim:// source describes. Times are milliseconds.
struct SimSource {
  struct Stall {
    int64_t atMs = 0;   // media position where playback stalls
    int64_t forMs = 0;  // how long, in clock time, the stall lasts
    friend bool operator==(const Stall&, const Stall&) = default;
  };

  std::string name;
  int64_t durationMs = 60000;
  int32_t width = 1280;
  int32_t height = 720;
  int64_t prepareMs = 300;
  std::vector<Stall> stalls;  // in position order
  // The vendor code to fail with (one of its error codes), when playback reaches the position
  // `failAtMs` or, without it, instead of preparing.
  std::optional<int32_t> failCode;
  std::optional<int64_t> failAtMs;

  friend bool operator==(const SimSource&, const SimSource&) = default;
};

// Limits of the settings, so that no source can make the player tick without end.
inline constexpr int64_t kSimMaxDurationMs = 24LL * 60 * 60 * 1000;
inline constexpr int64_t kSimMaxWaitMs = 60LL * 60 * 1000;  // prepare and each stall
inline constexpr int32_t kSimMaxVideoSide = 16384;

struct SimSourceParse {
  bool isSim = false;  // the url has the sim:// scheme
  SimSource source;    // when isSim and error is empty
  std::string error;   // what is wrong with a sim:// url
};

// Reads a sim:// url: settings are whole numbers of milliseconds or pixels; an unknown or
// repeated setting, or a value out of range, is an error. Stall positions lie before the end,
// the failure point within the media.
SimSourceParse parseSimSource(std::string_view url);

// What a sim player or preloader says of a source it cannot reach: every one but sim://.
std::string simUnreachableMessage(std::string_view url);

// Readings pinned by a scenario; an empty one follows the timeline.
struct SimPins {
  std::optional<float> currentPlaybackTime;
  std::optional<float> duration;
  std::optional<float> playableDuration;
  std::optional<int32_t> width;
  std::optional<int32_t> height;
};

// After a start the player prepares (2013), reports the video size (2009 with "EVT_PARAM1" and
// "EVT_PARAM2"), shows the first frame (2003) and plays (2004), then ticks progress (2005) at the
// configured interval, stalls (2007, then 2014 when loading ends) where the source says, and
// reports the end (2006) or its failure (an error code with "EVT_MSG"). Progress carries the
// position, duration and buffered position in seconds and in "_MS" milliseconds. While playing
// it sends a network status with "VIDEO_WIDTH" and "VIDEO_HEIGHT" once a second. Without
// autoplay (or paused while preparing) it prepares as the vendor's does: it reports the size,
// decodes the first frame and shows it (2003 while paused), and waits for `resume`, which
// brings only 2004; a seek from the end waits for `resume` too.
//
// A callback may call back into the player, even destroy it: what the player was about to send
// next is then dropped, and it goes on as that operation says.
//
// Into the view it is set up on it draws a test picture (test_picture.h) of the source's
// size, filled or fitted as the render mode says: from the first frame on (drawn before 2003 is
// sent), at once on a setup (so a view set up after the first frame shows it straight away), a
// render mode, a seek or a change of state, and every `kFrameIntervalMs` of clock time while the
// position moves. Before the first frame, after a stop and once it is taken off, the view shows
// its background.
class SimPlayer final : public TXVodPlayer {
 public:
  // How long a seek keeps the picture still before playback goes on, and how far ahead of the
  // position the player has the media buffered.
  static constexpr int64_t kSeekMs = 100;
  static constexpr int64_t kBufferAheadMs = 5000;
  // A source the player cannot reach, or a malformed sim:// one, fails this long after the start
  // with this code.
  static constexpr int64_t kUnreachableMs = 200;
  static constexpr int32_t kUnreachableCode = vod_event::kNetDisconnect;
  static constexpr int64_t kNetStatusIntervalMs = 1000;
  // Progress ticks without a configured interval, and the fastest the player ticks at all.
  static constexpr int64_t kDefaultProgressIntervalMs = 500;
  static constexpr int64_t kMinProgressIntervalMs = 100;
  // How often the picture is redrawn while the position moves: 25 frames a second.
  static constexpr int64_t kFrameIntervalMs = 40;

  explicit SimPlayer(std::weak_ptr<SimClock> clock);
  // Cancels its pending tasks while the loop is still there; makes no callback.
  ~SimPlayer() override;

  void setVodDelegate(TXVodPlayListener* delegate) override;
  void setEnableHWAcceleration(bool enable) override;
  void setRenderMode(int32_t mode) override;
  void setAudioPlayoutVolume(int32_t volume) override;
  void setupVideoWidget(const std::shared_ptr<NativeView>& view, int32_t insertIndex) override;
  void removeVideoWidget() override;
  // Takes the progress interval, in milliseconds, for the next start.
  void setConfig(const TXVodPlayConfig& config) override;
  void setStartTime(double seconds) override;
  void setIsAutoPlay(bool autoPlay) override;
  // Applies at once.
  void setRate(float rate) override;
  // Applies at once: the next end of the media plays on from the start.
  void setLoop(bool loop) override;
  // Accepts every source (unless a scenario pinned another result) and goes on from a task.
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

  // Readings that a scenario pins, and the result of the next start (then back to 0).
  SimPins& pins() { return pins_; }
  void setNextStartResult(int32_t result) { nextStartResult_ = result; }
  // The number the picture shows (the order the player was made in); none while 0.
  void setNumber(int64_t number) { number_ = number; }

  // Whether a delegate is set: a session listens to the player.
  bool hasDelegate() const { return delegate_ != nullptr; }
  // Calls the delegate at once, as the vendor would; does nothing without one.
  void firePlayEvent(int32_t code, const ValueMap* param);
  void fireNetStatus(const ValueMap* param);

  // Expires when the player goes, for holders of a plain pointer to it (a session owns it).
  std::weak_ptr<const void> liveness() const { return alive_; }

  enum class State { kIdle, kPreparing, kPrepared, kPlaying, kPaused, kEnded, kFailed };
  State state() const { return state_; }

 private:
  // What is due next on the timeline, in the order it is handled when several fall due at once.
  enum class Step {
    kNone,
    kPrepare,
    kVideoSize,
    kFirstFrame,
    kStartEvents,
    kSeekEnd,
    kStallEnd,
    kTick,
    kBoundary
  };

  TaskRunner* loop() const;
  int64_t now() const;

  // Whether the position moves with the clock now.
  bool moving() const;
  double positionAt(int64_t time) const;
  double playableAt(int64_t time) const;
  // The nearest position at or ahead of `from` where playback must stop to act: a pending stall,
  // the failure point or the end.
  double nextBoundary(double from) const;
  // Re-anchors the position at the current time, before anything changes how it moves.
  void reanchor();
  // Marks the stalls before `positionMs` as passed, as playback jumped over them.
  void skipStallsBefore(double positionMs);
  // Starts a new course: whatever a task or a callback of the old one was about is overtaken.
  void overtake();

  std::pair<Step, int64_t> nextStep() const;
  // Handles one due step; false when the player went or its course changed in a callback.
  bool runStep(Step step, int64_t due);
  // Runs whatever is due at the current time, then schedules the next.
  void process();
  void reschedule();
  void scheduleNetStatus();
  void sendNetStatus();
  void cancelTasks();
  // Drops the current start, if any, and everything it had scheduled: back to idle at position 0.
  void abandonCourse();
  // Sends a play event from a task; false when the callback destroyed the player or changed its
  // course, so the caller must return at once without touching the player.
  bool emit(int32_t code, const ValueMap& param);
  ValueMap progressParam();
  bool failNow(int32_t code, const std::string& message);
  // Shows the first frame, then sends 2003.
  bool showFirstFrame();
  // Whether the view shows the picture rather than its background.
  bool pictureShown() const;
  // Draws what the view shows now, and keeps frames coming while the position moves.
  void redraw();
  void scheduleFrame();

  const std::weak_ptr<SimClock> clock_;
  const std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
  // Not owned: the session sets itself and stays alive while it is set.
  TXVodPlayListener* delegate_ = nullptr;

  // Settings for the next start; the start time is used up by it.
  double startTimeSeconds_ = 0;
  bool autoPlay_ = true;
  int64_t configuredIntervalMs_ = kDefaultProgressIntervalMs;
  float rate_ = 1.0f;
  bool loop_ = false;

  // The current start.
  State state_ = State::kIdle;
  int64_t progressIntervalMs_ = kDefaultProgressIntervalMs;
  SimSource source_;
  std::string failure_;  // why the start cannot be played (unreachable or malformed), or empty
  bool prepared_ = false;
  bool wantPlay_ = false;
  bool videoSizeDue_ = false;
  bool firstFrameShown_ = false;
  bool playingDue_ = false;
  std::vector<bool> stallsPassed_;
  int64_t prepareAt_ = 0;
  std::optional<int64_t> stallEndsAt_;
  std::optional<int64_t> seekEndsAt_;
  int64_t nextTickAt_ = 0;
  double anchorPositionMs_ = 0;
  int64_t anchorTime_ = 0;
  // Bumped by every operation that changes the course, so a task can tell it was overtaken.
  uint64_t epoch_ = 0;

  std::optional<TaskRunner::TaskId> timelineTask_;
  std::optional<TaskRunner::TaskId> netStatusTask_;
  std::optional<TaskRunner::TaskId> frameTask_;

  // Where the picture goes; the view's owner decides how long it lives.
  std::weak_ptr<NativeView> view_;
  int32_t renderMode_ = 0;
  int64_t number_ = 0;

  SimPins pins_;
  int32_t nextStartResult_ = 0;
};

// Makes sim players on `clock`, numbered from 1 in the order made; `onMade` sees each one before
// it is handed out.
TXVodPlayerMaker makeSimPlayerMaker(std::weak_ptr<SimClock> clock,
                                    std::function<void(SimPlayer&)> onMade = {});

}  // namespace vyn

#endif  // VYN_PLAYERS_SIM_SIM_PLAYER_H_
