#include "players/sim/sim_player.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <type_traits>
#include <utility>

#include "players/lowercase.h"
#include "players/sim/test_picture.h"

namespace vyn {
namespace {

constexpr std::string_view kScheme = "sim://";

// The end of the clock's range. A step held there never comes: once the clock reached it, a
// task posted for it would run again and again at the same time.
constexpr int64_t kNever = std::numeric_limits<int64_t>::max();

// A whole number within [min, max]; digits only, with a leading minus sign where min < 0.
// from_chars reports overflow instead of throwing, and takes no sign or spaces by itself.
std::optional<int64_t> parseWhole(std::string_view text, int64_t min, int64_t max) {
  // Must come first: front() of an empty view is undefined.
  if (text.empty()) return std::nullopt;
  // The range test alone would let "-0" through where min is 0, since it reads as 0.
  if (text.front() == '-' && min >= 0) return std::nullopt;
  int64_t value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // `ptr != end` refuses trailing text: "12x" reads as 12 and stops at the x.
  if (ec != std::errc() || ptr != end || value < min || value > max) return std::nullopt;
  return value;
}

std::string rangeText(int64_t min, int64_t max) {
  return std::to_string(min) + " to " + std::to_string(max);
}

// Reads one setting into `source`; returns what is wrong with it, or an empty text.
std::string readSetting(std::string_view key, std::string_view value, SimSource& source,
                        std::vector<std::pair<std::string_view, std::string_view>>& stallPairs) {
  // Leaves `into` as it was when the value is refused; the range is checked before the cast to the
  // setting's own type.
  auto number = [&](int64_t min, int64_t max, auto& into) -> std::string {
    std::optional<int64_t> n = parseWhole(value, min, max);
    if (!n) {
      return std::string(key) + " must be a whole number from " + rangeText(min, max) + ", not \"" +
             std::string(value) + "\"";
    }
    into = static_cast<std::remove_reference_t<decltype(into)>>(*n);
    return {};
  };
  if (key == "duration") return number(1, kSimMaxDurationMs, source.durationMs);
  if (key == "width") return number(1, kSimMaxVideoSide, source.width);
  if (key == "height") return number(1, kSimMaxVideoSide, source.height);
  if (key == "prepare") return number(0, kSimMaxWaitMs, source.prepareMs);
  // Only the widest range is checked here. parseSimSource holds it against the actual duration,
  // and asks for `fail` beside it, once the settings are all read.
  if (key == "failAt") {
    int64_t at = 0;
    std::string error = number(0, kSimMaxDurationMs, at);
    if (error.empty()) source.failAtMs = at;
    return error;
  }
  if (key == "fail") {
    // Held to 32 bits before the cast, so that a larger number cannot wrap round into a known
    // code.
    std::optional<int64_t> code =
        parseWhole(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
    if (!code || !isVodPlayErrorCode(static_cast<int32_t>(*code))) {
      return "fail must be one of the player's error codes, not \"" + std::string(value) + "\"";
    }
    source.failCode = static_cast<int32_t>(*code);
    return {};
  }
  if (key == "stall") {
    // Checked against the duration once every setting is read, as it may come later.
    size_t begin = 0;
    // "100:50,300:20" gives the pairs (100, 50) and (300, 20). After a trailing comma the last
    // item is empty, has no colon and is refused. The pairs are views into the url's text, so they
    // must not outlive it.
    for (;;) {
      const size_t comma = value.find(',', begin);
      std::string_view item = value.substr(begin, comma - begin);
      const size_t colon = item.find(':');
      if (colon == std::string_view::npos) {
        return "stall must be AT:FOR pairs, not \"" + std::string(item) + "\"";
      }
      stallPairs.emplace_back(item.substr(0, colon), item.substr(colon + 1));
      if (comma == std::string_view::npos) break;
      begin = comma + 1;
    }
    return {};
  }
  return "unknown setting \"" + std::string(key) + "\"";
}

}  // namespace

std::string simUnreachableMessage(std::string_view url) {
  return "cannot reach \"" + std::string(url) + "\" from this machine: only sim:// sources play here";
}

SimSourceParse parseSimSource(std::string_view url) {
  SimSourceParse parse;
  // A url of another scheme comes back with isSim false and no error; one shorter than the scheme
  // simply does not match.
  if (lowercase(std::string(url.substr(0, kScheme.size()))) != kScheme) return parse;
  parse.isSim = true;
  // Drops the settings read so far, so a refused url yields a default source. isSim stays true,
  // which lets startVodPlay tell a bad sim url from a foreign one.
  auto fail = [&](std::string what) {
    parse.error = std::move(what);
    parse.source = SimSource();
    return parse;
  };

  std::string_view rest = url.substr(kScheme.size());
  const size_t question = rest.find('?');
  parse.source.name = std::string(rest.substr(0, question));
  if (question == std::string_view::npos) return parse;

  std::string_view query = rest.substr(question + 1);
  std::vector<std::string_view> seen;
  std::vector<std::pair<std::string_view, std::string_view>> stallPairs;
  size_t begin = 0;
  while (begin <= query.size() && !query.empty()) {
    const size_t amp = query.find('&', begin);
    std::string_view setting = query.substr(begin, amp - begin);
    const size_t eq = setting.find('=');
    if (setting.empty() || eq == std::string_view::npos) {
      return fail("setting \"" + std::string(setting) + "\" has no value");
    }
    std::string_view key = setting.substr(0, eq);
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) {
      return fail("setting \"" + std::string(key) + "\" is given twice");
    }
    seen.push_back(key);
    std::string error = readSetting(key, setting.substr(eq + 1), parse.source, stallPairs);
    if (!error.empty()) return fail(std::move(error));
    if (amp == std::string_view::npos) break;
    begin = amp + 1;
  }

  SimSource& source = parse.source;
  // A stall must start before the end: with a duration of 1000, the starts 0 to 999 are taken and
  // 1000 is refused.
  for (const auto& [at, length] : stallPairs) {
    std::optional<int64_t> atMs = parseWhole(at, 0, source.durationMs - 1);
    std::optional<int64_t> forMs = parseWhole(length, 0, kSimMaxWaitMs);
    if (!atMs) {
      return fail("a stall must start at a whole number from " +
                  rangeText(0, source.durationMs - 1) + ", not \"" + std::string(at) + "\"");
    }
    if (!forMs) {
      return fail("a stall must last a whole number from " + rangeText(0, kSimMaxWaitMs) +
                  ", not \"" + std::string(length) + "\"");
    }
    source.stalls.push_back({*atMs, *forMs});
  }
  // nextBoundary stops at the first stall not yet passed, so it relies on this order. Stalls at
  // the same position keep the order they were given in.
  std::stable_sort(
      source.stalls.begin(), source.stalls.end(),
      [](const SimSource::Stall& a, const SimSource::Stall& b) { return a.atMs < b.atMs; });
  if (source.failAtMs) {
    if (!source.failCode) return fail("failAt needs fail");
    // A failure right at the end is allowed; the kBoundary step looks for it before it ends or
    // loops the playback.
    if (*source.failAtMs > source.durationMs) {
      return fail("failAt must be within the duration, from " + rangeText(0, source.durationMs));
    }
  }
  return parse;
}

SimPlayer::SimPlayer(std::weak_ptr<SimClock> clock) : clock_(std::move(clock)) {}

SimPlayer::~SimPlayer() {
  // The tasks hold a bare `this`, so they are cancelled while the members still stand.
  cancelTasks();
  if (std::shared_ptr<NativeView> view = view_.lock()) view->showBackground();
}

// Null once the clock is gone. The pointer does not keep the clock alive, so it is asked for anew
// at each use and not stored.
TaskRunner* SimPlayer::loop() const {
  std::shared_ptr<SimClock> clock = clock_.lock();
  return clock ? &clock->loop : nullptr;
}

int64_t SimPlayer::now() const {
  TaskRunner* l = loop();
  // Without a loop nothing runs any more, so time stands where the course last anchored it.
  return l ? l->now() : anchorTime_;
}

// Held as a bare pointer: the delegate must outlive the player or be unset with null first.
void SimPlayer::setVodDelegate(TXVodPlayListener* delegate) { delegate_ = delegate; }

void SimPlayer::setEnableHWAcceleration(bool) {}

void SimPlayer::setRenderMode(int32_t mode) {
  renderMode_ = mode;
  redraw();
}

void SimPlayer::setAudioPlayoutVolume(int32_t) {}

void SimPlayer::setupVideoWidget(const std::shared_ptr<NativeView>& view, int32_t) {
  std::shared_ptr<NativeView> old = view_.lock();
  // The same view given again is just drawn over by redraw; a view being replaced goes back to its
  // background.
  if (old && old != view) old->showBackground();
  view_ = view;
  redraw();
}

void SimPlayer::removeVideoWidget() {
  std::shared_ptr<NativeView> old = view_.lock();
  // Let go before redraw, which then finds no view and ends the frame task through scheduleFrame.
  view_.reset();
  if (old) old->showBackground();
  redraw();
}

// Takes effect at the next startVodPlay, which copies the interval; a course under way keeps its
// own.
void SimPlayer::setConfig(const TXVodPlayConfig& config) {
  const double interval = config.progressInterval();
  // Written as a negation so that NaN takes the default too, along with zero and negative
  // intervals.
  if (!(interval > 0)) {
    configuredIntervalMs_ = kDefaultProgressIntervalMs;
    return;
  }
  // Held within range as a double first: a huge or infinite interval must not reach the integer.
  const double held = std::clamp(interval, static_cast<double>(kMinProgressIntervalMs),
                                 static_cast<double>(kSimMaxWaitMs));
  configuredIntervalMs_ = static_cast<int64_t>(std::llround(held));
}

// Used by one start only: startVodPlay takes it and puts 0 back.
void SimPlayer::setStartTime(double seconds) { startTimeSeconds_ = playableStartTime(seconds); }

// Read by startVodPlay only; a course already started follows pause and resume instead.
void SimPlayer::setIsAutoPlay(bool autoPlay) { autoPlay_ = autoPlay; }

// Looked at when the end is reached, so it may change during playback.
void SimPlayer::setLoop(bool loop) { loop_ = loop; }

void SimPlayer::setRate(float rate) {
  const std::optional<float> playable = playableRate(rate);
  if (!playable) return;
  // The time played so far must be counted at the old rate. 1000 ms after an anchor at 0, rate 1
  // gives position 1000; setting rate 2 without a new anchor would make it jump to 2000.
  reanchor();
  rate_ = *playable;
  overtake();
  reschedule();
}

int32_t SimPlayer::startVodPlay(const std::string& url) {
  // Refused or not, the player lets its old source go: a refused start leaves it idle.
  abandonCourse();
  // A result set for the next start holds for one start only. abandonCourse does not draw, so the
  // view is brought up to date here; the normal path draws through reschedule.
  if (const int32_t refused = std::exchange(nextStartResult_, 0); refused != 0) {
    redraw();
    return refused;
  }

  SimSourceParse parse = parseSimSource(url);
  // A url that cannot play does not refuse the start. It is kept in failure_ and told as an event
  // by the kPrepare step, while the call returns 0.
  if (!parse.isSim) {
    failure_ = simUnreachableMessage(url);
  } else if (!parse.error.empty()) {
    failure_ = "bad sim source \"" + url + "\": " + parse.error;
  } else {
    source_ = std::move(parse.source);
  }

  state_ = State::kPreparing;
  progressIntervalMs_ = configuredIntervalMs_;
  wantPlay_ = autoPlay_;
  // One flag per stall, by the same index as source_.stalls.
  stallsPassed_.assign(source_.stalls.size(), false);
  const double startMs = std::exchange(startTimeSeconds_, 0) * 1000;
  // A start beyond the end is held at the end: 5 s into a source of 3000 ms anchors at 3000, and
  // playback then ends as soon as it gets going.
  anchorPositionMs_ = std::min(startMs, static_cast<double>(source_.durationMs));
  skipStallsBefore(anchorPositionMs_);
  // anchorTime_ is the present here, set by abandonCourse above.
  prepareAt_ = timeAfter(anchorTime_, failure_.empty() ? source_.prepareMs : kUnreachableMs);
  reschedule();
  return 0;
}

void SimPlayer::stopPlay() {
  abandonCourse();
  redraw();
}

// Clears what belongs to one source; the view, delegate, rate, loop and other settings carry over
// to the next start. It neither draws nor posts a task, which is left to the caller.
void SimPlayer::abandonCourse() {
  cancelTasks();
  overtake();
  state_ = State::kIdle;
  source_ = SimSource();
  failure_.clear();
  prepared_ = false;
  wantPlay_ = false;
  videoSizeDue_ = false;
  firstFrameShown_ = false;
  playingDue_ = false;
  stallsPassed_.clear();
  stallEndsAt_.reset();
  seekEndsAt_.reset();
  anchorPositionMs_ = 0;
  anchorTime_ = now();
}

void SimPlayer::pause() {
  switch (state_) {
    case State::kPreparing:
    case State::kPrepared:
      // Nothing moves yet, so only the wish changes; the kPrepare step reads it to choose between
      // playing and waiting.
      wantPlay_ = false;
      return;
    case State::kPlaying:
      // Must come before the state changes: once paused, positionAt gives the old anchor and the
      // distance played since would be lost. A stall under way is kept, and can end while paused.
      reanchor();
      state_ = State::kPaused;
      // The picture holds where the seek took it; nothing is left to wait for while paused.
      seekEndsAt_.reset();
      playingDue_ = false;
      overtake();
      reschedule();
      scheduleNetStatus();
      return;
    default:
      return;
  }
}

void SimPlayer::resume() {
  switch (state_) {
    case State::kPreparing:
      wantPlay_ = true;
      return;
    case State::kPrepared:
    case State::kPaused:
      // Brings the anchor's time up to now. The position still holds until the playing event goes
      // out, as playingDue_ keeps moving() false.
      reanchor();
      state_ = State::kPlaying;
      wantPlay_ = true;
      playingDue_ = true;
      nextTickAt_ = timeAfter(now(), progressIntervalMs_);
      overtake();
      reschedule();
      scheduleNetStatus();
      return;
    default:
      return;
  }
}

void SimPlayer::seek(float seconds) {
  // std::clamp passes NaN through, and a NaN position would break the comparisons made with it
  // later. Infinite values are held to the ends of the range.
  if (std::isnan(seconds)) return;
  switch (state_) {
    case State::kPreparing:
    case State::kPrepared:
    case State::kPlaying:
    case State::kPaused:
    case State::kEnded:
      break;
    default:
      return;
  }
  reanchor();
  const double target =
      std::clamp(static_cast<double>(seconds) * 1000, 0.0, static_cast<double>(source_.durationMs));
  anchorPositionMs_ = target;
  // Stalls jumped over count as passed and do not come back on a later seek backwards. One exactly
  // at the target still happens.
  skipStallsBefore(target);
  if (state_ == State::kEnded) {
    // Back from the end the player waits, as after a pause, for `resume`.
    state_ = State::kPaused;
  } else if (state_ == State::kPlaying) {
    // Only a playing player waits for its seek; in the other states the new position holds at
    // once.
    seekEndsAt_ = timeAfter(now(), kSeekMs);
  }
  overtake();
  reschedule();
}

float SimPlayer::currentPlaybackTime() {
  // A pinned value wins over the course's own, whatever the state; the getters below do the same.
  if (pins_.currentPlaybackTime) return *pins_.currentPlaybackTime;
  if (state_ == State::kIdle) return 0;
  return static_cast<float>(positionAt(now()) / 1000);
}

float SimPlayer::duration() {
  if (pins_.duration) return *pins_.duration;
  return prepared_ ? static_cast<float>(static_cast<double>(source_.durationMs) / 1000) : 0;
}

float SimPlayer::playableDuration() {
  if (pins_.playableDuration) return *pins_.playableDuration;
  return prepared_ ? static_cast<float>(playableAt(now()) / 1000) : 0;
}

int32_t SimPlayer::width() {
  if (pins_.width) return *pins_.width;
  return prepared_ ? source_.width : 0;
}

int32_t SimPlayer::height() {
  if (pins_.height) return *pins_.height;
  return prepared_ ? source_.height : 0;
}

void SimPlayer::firePlayEvent(int32_t code, const ValueMap* param) {
  if (delegate_ != nullptr) delegate_->onPlayEvent(*this, code, param);
}

void SimPlayer::fireNetStatus(const ValueMap* param) {
  if (delegate_ != nullptr) delegate_->onNetStatus(*this, param);
}

// The one test of whether the position advances, shared by positionAt, nextStep and scheduleFrame.
bool SimPlayer::moving() const {
  return state_ == State::kPlaying && !playingDue_ && !stallEndsAt_ && !seekEndsAt_;
}

// Anchored at 1000 ms at time 500 with rate 2, time 800 gives 1000 + 300 * 2 = 1600; with a stall
// pending at 1500 it gives 1500.
double SimPlayer::positionAt(int64_t time) const {
  if (!moving()) return anchorPositionMs_;
  const double moved =
      anchorPositionMs_ + static_cast<double>(time - anchorTime_) * static_cast<double>(rate_);
  // Playback never runs past the point where it has to stop and act.
  return std::min(moved, nextBoundary(anchorPositionMs_));
}

double SimPlayer::playableAt(int64_t time) const {
  const double position = positionAt(time);
  // A stall is the buffer running dry.
  if (stallEndsAt_) return position;
  return std::min(position + static_cast<double>(kBufferAheadMs),
                  static_cast<double>(source_.durationMs));
}

// The nearest of the next pending stall, the failure and the end. With a duration of 10000, a
// stall pending at 6000 and failAt 5000, it gives 5000 from 3000, but 6000 from 5500, as a failure
// already behind is left out. `>=` keeps a stall at the very start from being missed.
double SimPlayer::nextBoundary(double from) const {
  double boundary = static_cast<double>(source_.durationMs);
  for (size_t i = 0; i < source_.stalls.size(); ++i) {
    const double at = static_cast<double>(source_.stalls[i].atMs);
    if (!stallsPassed_[i] && at >= from) {
      boundary = std::min(boundary, at);
      break;  // in position order
    }
  }
  if (source_.failCode && source_.failAtMs) {
    const double at = static_cast<double>(*source_.failAtMs);
    if (at >= from) boundary = std::min(boundary, at);
  }
  return boundary;
}

// Call it before changing anything positionAt depends on, such as the state or rate.
void SimPlayer::reanchor() {
  const int64_t t = now();
  anchorPositionMs_ = positionAt(t);
  anchorTime_ = t;
}

void SimPlayer::skipStallsBefore(double positionMs) {
  for (size_t i = 0; i < source_.stalls.size(); ++i) {
    if (static_cast<double>(source_.stalls[i].atMs) < positionMs) stallsPassed_[i] = true;
  }
}

// Tells an emit further up the stack that its step was overtaken by a call from the delegate, so
// process stops there.
void SimPlayer::overtake() { ++epoch_; }

// Changes nothing, so process and reschedule can both ask it. Steps due at once carry the present
// time.
std::pair<SimPlayer::Step, int64_t> SimPlayer::nextStep() const {
  const int64_t t = now();
  switch (state_) {
    case State::kPreparing:
      return {Step::kPrepare, prepareAt_};
    case State::kPrepared:
      if (videoSizeDue_) return {Step::kVideoSize, t};
      if (!firstFrameShown_) return {Step::kFirstFrame, t};
      return {Step::kNone, 0};
    // The video size, first frame and end of a stall still come while paused; progress ticks and
    // the playing event do not.
    case State::kPaused:
      if (videoSizeDue_) return {Step::kVideoSize, t};
      if (!firstFrameShown_) return {Step::kFirstFrame, t};
      if (stallEndsAt_) return {Step::kStallEnd, *stallEndsAt_};
      return {Step::kNone, 0};
    case State::kPlaying:
      break;
    default:
      return {Step::kNone, 0};
  }

  if (videoSizeDue_) return {Step::kVideoSize, t};
  if (playingDue_) return {Step::kStartEvents, t};
  // Several steps may fall due at once; the earliest goes first and, on a tie, the order of the
  // enumeration decides.
  std::pair<Step, int64_t> best{Step::kNone, std::numeric_limits<int64_t>::max()};
  // The last test lets a first candidate due at kNever replace the empty one, which comparing the
  // times would not do.
  auto consider = [&](Step step, int64_t due) {
    if (due < best.second || (due == best.second && step < best.first) ||
        best.first == Step::kNone) {
      best = {step, due};
    }
  };
  if (seekEndsAt_) consider(Step::kSeekEnd, *seekEndsAt_);
  // No progress is told during a stall; the kStallEnd step sets the next tick afresh.
  if (stallEndsAt_) {
    consider(Step::kStallEnd, *stallEndsAt_);
  } else {
    consider(Step::kTick, nextTickAt_);
  }
  if (moving()) {
    const double gap = nextBoundary(anchorPositionMs_) - anchorPositionMs_;
    // The rate is at least 0.01 and the gap at most a day, so the wait fits with room to spare.
    const auto wait = static_cast<int64_t>(std::ceil(std::max(gap, 0.0) / rate_));
    consider(Step::kBoundary, timeAfter(anchorTime_, wait));
  }
  return best;
}

// Returns false when the caller must leave the player alone: it is gone, or a call from the
// delegate overtook the step. State is therefore changed before an event is emitted, not after.
// Times are counted from `due`, not from now, so a late task does not make the course drift.
bool SimPlayer::runStep(Step step, int64_t due) {
  switch (step) {
    case Step::kNone:
      return true;
    case Step::kPrepare: {
      if (!failure_.empty()) return failNow(kUnreachableCode, failure_);
      // `fail` without `failAt` means failing in preparation.
      if (source_.failCode && !source_.failAtMs) {
        return failNow(*source_.failCode,
                       "\"" + source_.name + "\" cannot be played: the player failed preparing it");
      }
      prepared_ = true;
      videoSizeDue_ = true;
      anchorTime_ = due;
      if (wantPlay_) {
        state_ = State::kPlaying;
        playingDue_ = true;
        nextTickAt_ = timeAfter(due, progressIntervalMs_);
        scheduleNetStatus();
      } else {
        state_ = State::kPrepared;
      }
      return emit(vod_event::kPrepared, progressParam());
    }
    case Step::kVideoSize: {
      videoSizeDue_ = false;
      ValueMap param;
      param.set("EVT_PARAM1", Value(source_.width));
      param.set("EVT_PARAM2", Value(source_.height));
      return emit(vod_event::kVideoSizeChanged, param);
    }
    case Step::kFirstFrame:
      return showFirstFrame();
    case Step::kStartEvents:
      // playingDue_ stays set, so this same step comes again after the first frame and then sends
      // the playing event.
      if (!firstFrameShown_) return showFirstFrame();
      playingDue_ = false;
      // The position starts moving with the playing event.
      anchorTime_ = due;
      return emit(vod_event::kPlayBegin, progressParam());
    case Step::kSeekEnd:
      seekEndsAt_.reset();
      // The position stood still during the wait; without a new anchor time it would jump ahead by
      // the wait's length.
      anchorTime_ = due;
      return true;
    case Step::kStallEnd:
      stallEndsAt_.reset();
      anchorTime_ = due;
      nextTickAt_ = timeAfter(due, progressIntervalMs_);
      return emit(vod_event::kLoadingEnd, progressParam());
    case Step::kTick:
      nextTickAt_ = timeAfter(due, progressIntervalMs_);
      return emit(vod_event::kProgress, progressParam());
    case Step::kBoundary: {
      const double at = nextBoundary(anchorPositionMs_);
      anchorPositionMs_ = at;
      anchorTime_ = due;
      // One stall is taken at a time. Another stall or a failure at the same position is still
      // ahead for nextBoundary, so it comes as the next boundary after this stall ends. The exact
      // comparison holds because both sides are converted from the same whole number.
      for (size_t i = 0; i < source_.stalls.size(); ++i) {
        if (!stallsPassed_[i] && static_cast<double>(source_.stalls[i].atMs) == at) {
          stallsPassed_[i] = true;
          stallEndsAt_ = timeAfter(due, source_.stalls[i].forMs);
          return emit(vod_event::kLoading, progressParam());
        }
      }
      if (source_.failCode && source_.failAtMs && static_cast<double>(*source_.failAtMs) == at) {
        return failNow(*source_.failCode, "\"" + source_.name + "\" broke off at " +
                                              std::to_string(*source_.failAtMs) + " ms");
      }
      if (loop_) {
        // Told at the end, then on from the start; the stalls passed stay passed, as their
        // bytes are in by now.
        const ValueMap atTheEnd = progressParam();
        anchorPositionMs_ = 0;
        redraw();
        return emit(vod_event::kLoopPassEnd, atTheEnd);
      }
      state_ = State::kEnded;
      scheduleNetStatus();
      return emit(vod_event::kPlayEnd, progressParam());
    }
  }
  return true;
}

void SimPlayer::process() {
  // This task has run, so its id must not be cancelled later by reschedule.
  timelineTask_.reset();
  if (loop() == nullptr) return;
  for (;;) {
    const auto [step, due] = nextStep();
    if (step == Step::kNone || due > now() || due == kNever) break;
    // No reschedule here: the call that overtook the step has already set up the new course, or
    // the player no longer exists and must not be touched.
    if (!runStep(step, due)) return;
  }
  reschedule();
}

void SimPlayer::reschedule() {
  TaskRunner* l = loop();
  if (l == nullptr) return;
  if (timelineTask_) l->cancel(*timelineTask_);
  timelineTask_.reset();
  const auto [step, due] = nextStep();
  if (step != Step::kNone && due != kNever) {
    // One task at a time, for the next step only; process posts the one after it. The token is
    // tested before `this` is used, in case the player is gone by then.
    timelineTask_ =
        l->postDelayed(due - l->now(), [this, alive = std::weak_ptr<const bool>(alive_)] {
          if (!alive.expired()) process();
        });
  }
  // Whatever changed the course may have changed the picture.
  redraw();
}

// May be called after any change of state: it keeps one report pending while playing and cancels
// it otherwise.
void SimPlayer::scheduleNetStatus() {
  TaskRunner* l = loop();
  if (l == nullptr) return;
  if (state_ != State::kPlaying) {
    if (netStatusTask_) l->cancel(*netStatusTask_);
    netStatusTask_.reset();
    return;
  }
  if (netStatusTask_ || timeAfter(l->now(), kNetStatusIntervalMs) == kNever) return;
  netStatusTask_ =
      l->postDelayed(kNetStatusIntervalMs, [this, alive = std::weak_ptr<const bool>(alive_)] {
        if (!alive.expired()) sendNetStatus();
      });
}

void SimPlayer::sendNetStatus() {
  netStatusTask_.reset();
  if (loop() == nullptr || state_ != State::kPlaying) return;
  ValueMap param;
  param.set("VIDEO_WIDTH", Value(source_.width));
  param.set("VIDEO_HEIGHT", Value(source_.height));
  // Taken into a local, since no member may be read if the delegate destroys the player during the
  // call.
  const std::weak_ptr<const bool> alive = alive_;
  fireNetStatus(&param);
  if (alive.expired()) return;
  // Looks at the state again, as the delegate may have paused or stopped the player.
  scheduleNetStatus();
}

void SimPlayer::cancelTasks() {
  TaskRunner* l = loop();
  if (l != nullptr) {
    if (timelineTask_) l->cancel(*timelineTask_);
    if (netStatusTask_) l->cancel(*netStatusTask_);
    if (frameTask_) l->cancel(*frameTask_);
  }
  // Forgotten even without a loop, since an id left behind would pass for a pending task.
  timelineTask_.reset();
  netStatusTask_.reset();
  frameTask_.reset();
}

bool SimPlayer::emit(int32_t code, const ValueMap& param) {
  const std::weak_ptr<const bool> alive = alive_;
  const uint64_t epoch = epoch_;
  firePlayEvent(code, &param);
  // Must come before the epoch is compared: epoch_ is a member and cannot be read once the player
  // is gone.
  if (alive.expired()) return false;
  return epoch == epoch_;
}

ValueMap SimPlayer::progressParam() {
  const int64_t t = now();
  const double position = positionAt(t);
  const double duration = static_cast<double>(source_.durationMs);
  const double playable = playableAt(t);
  ValueMap param;
  param.set("EVT_PLAY_PROGRESS", Value(position / 1000));
  param.set("EVT_PLAY_DURATION", Value(duration / 1000));
  param.set("EVT_PLAYABLE_DURATION", Value(playable / 1000));
  // Whole milliseconds: every position lies within a day, well inside 32 bits.
  param.set("EVT_PLAY_PROGRESS_MS", Value(static_cast<int32_t>(position)));
  param.set("EVT_PLAY_DURATION_MS", Value(static_cast<int32_t>(duration)));
  param.set("EVT_PLAYABLE_DURATION_MS", Value(static_cast<int32_t>(playable)));
  return param;
}

bool SimPlayer::failNow(int32_t code, const std::string& message) {
  // Fixes the position while the state still says whether it moves.
  reanchor();
  state_ = State::kFailed;
  videoSizeDue_ = false;
  playingDue_ = false;
  stallEndsAt_.reset();
  seekEndsAt_.reset();
  scheduleNetStatus();
  // Before preparation only the message is sent, as there is no progress to tell.
  ValueMap param = prepared_ ? progressParam() : ValueMap();
  param.set("EVT_MSG", Value(message));
  return emit(code, param);
}

bool SimPlayer::showFirstFrame() {
  // Set before drawing, because pictureShown depends on it.
  firstFrameShown_ = true;
  redraw();
  return emit(vod_event::kFirstFrame, progressParam());
}

bool SimPlayer::pictureShown() const {
  // A paused, ended or failed player keeps its last picture on the view.
  return firstFrameShown_ && state_ != State::kIdle && state_ != State::kPreparing;
}

void SimPlayer::redraw() {
  std::shared_ptr<NativeView> view = view_.lock();
  if (view && pictureShown()) {
    // Stands for the prepared and paused states, which the branches below do not name.
    TestPicture::Mark mark = TestPicture::Mark::kPaused;
    if (state_ == State::kPlaying) {
      mark =
          stallEndsAt_ || seekEndsAt_ ? TestPicture::Mark::kWaiting : TestPicture::Mark::kPlaying;
    } else if (state_ == State::kEnded) {
      mark = TestPicture::Mark::kEnded;
    } else if (state_ == State::kFailed) {
      mark = TestPicture::Mark::kFailed;
    }
    TestPicture(source_.width, source_.height, positionAt(now()),
                static_cast<double>(source_.durationMs), number_, mark)
        .drawInto(view->surface(), Pixel::of(view->backgroundColor()), renderMode_);
  } else if (view) {
    view->showBackground();
  }
  scheduleFrame();
}

void SimPlayer::scheduleFrame() {
  TaskRunner* l = loop();
  if (l == nullptr) return;
  // Frames are drawn on a timer only while the picture moves on a view. Once things move again,
  // the next redraw starts the timer anew.
  if (view_.expired() || !pictureShown() || !moving()) {
    if (frameTask_) l->cancel(*frameTask_);
    frameTask_.reset();
    return;
  }
  if (frameTask_ || timeAfter(l->now(), kFrameIntervalMs) == kNever) return;
  frameTask_ = l->postDelayed(kFrameIntervalMs, [this, alive = std::weak_ptr<const bool>(alive_)] {
    if (alive.expired()) return;
    // Cleared before drawing: redraw calls scheduleFrame, which posts no new frame while an id is
    // held.
    frameTask_.reset();
    redraw();
  });
}

TXVodPlayerMaker makeSimPlayerMaker(std::weak_ptr<SimClock> clock,
                                    std::function<void(SimPlayer&)> onMade) {
  // Shared, so copies of the maker go on with one count; the first player made gets number 1.
  auto made = std::make_shared<int64_t>(0);
  return [clock = std::move(clock), onMade = std::move(onMade),
          made]() -> std::unique_ptr<TXVodPlayer> {
    auto player = std::make_unique<SimPlayer>(clock);
    player->setNumber(++*made);
    // Runs once the number is set and before the caller gets the player, so it can still prepare
    // it.
    if (onMade) onMade(*player);
    return player;
  };
}

}  // namespace vyn
