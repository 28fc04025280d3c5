#include "players/media/mpv_player.h"

#include <mpv/client.h>
#include <mpv/render.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <numeric>
#include <string_view>
#include <utility>

#include "players/media/ffmpeg_log.h"
#include "players/media/media_proxy.h"
#include "players/media/mpv_engine.h"
#include "players/media/mpv_failure.h"
#include "players/media/mpv_node.h"
#include "players/media/mpv_preload.h"
#include "players/media/mpv_rotation.h"
#include "players/media/mpv_source.h"
#include "players/media/mpv_spare_engine.h"
#include "players/media/mpv_teardown.h"
#include "players/media/proxy_route.h"

namespace vyn {

struct MpvPlayer::Waker {
  std::shared_ptr<TaskPoster> poster;
  std::weak_ptr<const bool> alive;
  // Dereferenced only by the posted task, on the platform thread, while `alive` holds.
  MpvPlayer* player = nullptr;
  std::atomic<bool> drainPosted{false};
  std::atomic<bool> framePosted{false};
};

namespace {

// The observed properties, told apart by their reply ids.
enum Observed : uint64_t {
  kTimePos = 1,
  kDuration,
  kCacheTime,
  kPausedForCache,
  kEofReached,
  kPause,
  kFps,
  kVideoBitrate,
  kAudioBitrate,
  kCacheSpeed,
  kVideoParams,
  kTrackList,
};

// What an engine reply answers: its kind in the top byte of the id, below it the count of the
// load, readings or seek it belongs to.
enum class Reply : uint64_t {
  kLoad = 0,
  kDuration,
  kPosition,
  kVideoTrack,
  kSeek,
  kLanding,
  kReader
};
constexpr int kReplyKindShift = 56;
constexpr int kReadings = 3;

uint64_t replyId(Reply kind, uint64_t count) {
  return static_cast<uint64_t>(kind) << kReplyKindShift | count;
}
Reply replyKind(uint64_t id) { return static_cast<Reply>(id >> kReplyKindShift); }
uint64_t replyCount(uint64_t id) { return id & ((uint64_t{1} << kReplyKindShift) - 1); }

// The decoder threads a start needs for the view it draws into: one for each 640x360 of its
// surface, at least one, at most `most`. A start without a view draws nothing it needs them for.
int decoderThreadsFor(const NativeView* view, int most) {
  constexpr int64_t kPixelsPerThread = int64_t{640} * 360;
  int64_t pixels = 0;
  if (view != nullptr) {
    pixels = static_cast<int64_t>(view->surface().width) * view->surface().height;
  }
  const int64_t wanted = (pixels + kPixelsPerThread - 1) / kPixelsPerThread;
  return static_cast<int>(std::clamp<int64_t>(wanted, 1, std::max(most, 1)));
}

// How long the engine waits for the proxy: a prepared item's first request can wait for a transfer
// slot behind the playing one's for longer than the network timeout, which the proxy applies to
// the origin itself.
constexpr double kProxyWaitSeconds = 60;

// Options of the network library for a source's connection. One to the proxy takes a small
// receive buffer: the system's grows to megabytes, which the proxy would fill from the origin
// beyond what the engine read.
std::string networkOptions(const MpvOptions& options, bool proxied) {
  std::string network =
      options.reconnect
          ? "reconnect_delay_max=" + std::to_string(std::max(options.reconnectDelayMaxSeconds, 0))
          : "reconnect=0";
  if (proxied) network += ",recv_buffer_size=32768";
  return network;
}

// The engine's read-ahead where a configuration sets none: its own cache's, which reads on to
// the end of a clip.
constexpr double kEngineReadAheadSeconds = 1e6;

constexpr int64_t kNetStatusIntervalMs = 1000;
constexpr int64_t kMinProgressIntervalMs = 100;
constexpr int64_t kMaxProgressIntervalMs = int64_t{60} * 60 * 1000;
constexpr size_t kMaxProblems = 32;

}  // namespace

namespace {

// An engine with a player's settings, initialised; none when it could not be made. Any thread.
MpvEngine makeMpvEngine(const MpvOptions& options, std::shared_ptr<MpvTeardown> teardown) {
  // Made before any player's engine, so that it is the process's first.
  FfmpegLog::shared();
  mpv_handle* handle = createMpvEngine();
  if (handle == nullptr) return MpvEngine();
  MpvEngine engine(handle, MpvEngineRelease{std::move(teardown)});
  const std::string timeout = std::to_string(options.networkTimeoutSeconds);
  for (const auto& [name, value] : MpvPicture::kSettings) {
    mpv_set_option_string(handle, name, value);
  }
  mpv_set_option_string(handle, kRotationSetting.first, kRotationSetting.second);
  const std::string network = networkOptions(options, false);
  const std::pair<const char*, const char*> settings[] = {
      {"network-timeout", timeout.c_str()},
      {"stream-lavf-o", network.c_str()},
  };
  for (const auto& [name, value] : settings) mpv_set_option_string(handle, name, value);
  if (!options.tlsCaFile.empty()) {
    mpv_set_option_string(handle, "tls-ca-file", options.tlsCaFile.c_str());
  }
  if (mpv_initialize(handle) < 0) return MpvEngine();
  FfmpegLog::shared().claim();
  return engine;
}

}  // namespace

MpvPlayer::MpvPlayer(std::shared_ptr<TaskPoster> poster, std::shared_ptr<MpvTeardown> teardown,
                     const MpvOptions& options, MpvSpareEngine* spare)
    : poster_(std::move(poster)), options_(options) {
  MpvEngine engine = spare != nullptr ? spare->take() : MpvEngine();
  if (!engine) engine = makeMpvEngine(options, std::move(teardown));
  if (!engine) return;
  // Again for an engine made ahead: one made or gone since (outside the players too) may have
  // routed the library's lines elsewhere.
  FfmpegLog::shared().claim();
  mpv_handle* handle = engine.get();
  mpv_request_log_messages(handle, "warn");
  const std::pair<Observed, std::pair<const char*, mpv_format>> observed[] = {
      {kTimePos, {"time-pos", MPV_FORMAT_DOUBLE}},
      {kDuration, {"duration", MPV_FORMAT_DOUBLE}},
      {kCacheTime, {"demuxer-cache-time", MPV_FORMAT_DOUBLE}},
      {kPausedForCache, {"paused-for-cache", MPV_FORMAT_FLAG}},
      {kEofReached, {"eof-reached", MPV_FORMAT_FLAG}},
      {kPause, {"pause", MPV_FORMAT_FLAG}},
      {kFps, {"estimated-vf-fps", MPV_FORMAT_DOUBLE}},
      {kVideoBitrate, {"video-bitrate", MPV_FORMAT_DOUBLE}},
      {kAudioBitrate, {"audio-bitrate", MPV_FORMAT_DOUBLE}},
      {kCacheSpeed, {"cache-speed", MPV_FORMAT_INT64}},
      // Observed, not read when the video output reconfigures: a reading waits for the engine's
      // core, which then waits for this thread to render the first frame (the engine gives up
      // after 200 ms and goes on).
      {kVideoParams, {"video-params", MPV_FORMAT_NODE}},
      {kTrackList, {"track-list", MPV_FORMAT_NODE}},
  };
  for (const auto& [id, property] : observed) {
    mpv_observe_property(handle, id, property.first, property.second);
  }
  preload_ = std::make_unique<MpvPreload>(handle, engine.get_deleter().teardown);
  waker_ = std::make_unique<Waker>();
  waker_->poster = poster_;
  waker_->alive = alive_;
  waker_->player = this;
  mpv_set_wakeup_callback(handle, &MpvPlayer::onWakeup, waker_.get());
  // Before anything is loaded: the video output needs the render context from the start.
  picture_ = std::make_unique<MpvPicture>(handle, [waker = waker_.get()] {
    if (waker->framePosted.exchange(true)) return;
    waker->poster->post([alive = waker->alive, player = waker->player] {
      if (!alive.expired()) player->drawFrame();
    });
  });
  engine_ = std::move(engine);
}

MpvPlayer::~MpvPlayer() {
  // The render context goes before its engine, on the teardown thread with it.
  if (engine_ && picture_) engine_.get_deleter().picture = picture_->release();
}

void MpvPlayer::onWakeup(void* data) {
  auto* waker = static_cast<Waker*>(data);
  if (waker->drainPosted.exchange(true)) return;
  waker->poster->post([alive = waker->alive, player = waker->player] {
    if (!alive.expired()) player->drain();
  });
}

void MpvPlayer::setVodDelegate(TXVodPlayListener* delegate) { delegate_ = delegate; }

void MpvPlayer::setEnableHWAcceleration(bool enable) {
  setString("hwdec", enable ? "auto-safe" : "no");
}

void MpvPlayer::setRenderMode(int32_t mode) {
  if (mode == renderMode_) return;
  renderMode_ = mode;
  showAtOnce();
}

void MpvPlayer::setAudioPlayoutVolume(int32_t volume) {
  setDouble("volume", static_cast<double>(std::clamp(volume, 0, 100)));
}

void MpvPlayer::setupVideoWidget(const std::shared_ptr<NativeView>& view, int32_t) {
  std::shared_ptr<NativeView> old = view_.lock();
  if (old && old != view) old->showBackground();
  view_ = view;
  course_.frameShown = false;
  showAtOnce();
}

void MpvPlayer::removeVideoWidget() {
  std::shared_ptr<NativeView> old = view_.lock();
  view_.reset();
  course_.frameShown = false;
  if (old) old->showBackground();
}

void MpvPlayer::drawFrame() {
  waker_->framePosted.store(false);
  if (!picture_) return;
  // Until then the engine may still hand over the last frames of the source before: drawn, a
  // replaced source would show in the view, and be what "firstFrame" announces.
  if (!course_.videoConfigured) {
    picture_->drop();
    return;
  }
  std::shared_ptr<NativeView> view = view_.lock();
  if (picture_->update(view.get(), renderMode_, width_, height_)) course_.frameShown = true;
  // Held without a view, it is the first frame all the same.
  announceFirstFrame();
}

void MpvPlayer::showAtOnce() {
  drawHeldFrame();
  // Told from a task: the listener is never called inside an operation.
  if (!course_.firstFrame) redrawLater();
}

void MpvPlayer::redrawLater() {
  // From a task: announcing the first frame calls the listener.
  poster_->post([alive = std::weak_ptr<const bool>(alive_), this] {
    if (!alive.expired()) redrawNow();
  });
}

bool MpvPlayer::takeVideoParams(const mpv_node& params) {
  // Both sides from one reading: as two property changes the UI would see a half-new size. As
  // displayed: with the pixels' aspect, which the engine knows once the first frame is decoded
  // (before that it gives the stored size alone, 1440x1080 for a 1920x1080 picture of 4:3
  // pixels, and a feed laid out from it would jump), and turned as the source's filter turns it.
  // These are the engine's parameters before its filters, known a frame sooner than those after.
  int64_t w = int64In(params, "dw", 0);
  int64_t h = int64In(params, "dh", 0);
  if (preload_->degrees() % 180 == 90) std::swap(w, h);
  if (w < 1 || h < 1 || w > INT32_MAX || h > INT32_MAX) return true;
  if (w == width_ && h == height_) return true;
  width_ = static_cast<int32_t>(w);
  height_ = static_cast<int32_t>(h);
  // A frame that came before its size was known is drawn now.
  redrawLater();
  return announceVideoSize();
}

void MpvPlayer::drawHeldFrame() {
  std::shared_ptr<NativeView> view = view_.lock();
  if (picture_ && view && picture_->redraw(*view, renderMode_, width_, height_)) {
    course_.frameShown = true;
  }
}

bool MpvPlayer::redrawNow() {
  drawHeldFrame();
  return announceFirstFrame();
}

bool MpvPlayer::announceFirstFrame() {
  if (course_.firstFrame || !current() || !course_.prepared || course_.finished) return true;
  // Held, with its size known, and drawn into the bound view if there is one: a view that shows
  // the background still when "firstFrame" comes would take the placeholder away for nothing.
  if (!picture_ || !picture_->holdsFrame() || width_ <= 0) return true;
  if (!course_.frameShown && !view_.expired()) return true;
  course_.firstFrame = true;
  if (!emit(vod_event::kFirstFrame, progressParam())) return false;
  if (!course_.wasRunning || !running() || course_.playAnnounced) return true;
  course_.playAnnounced = true;
  return emit(vod_event::kPlayBegin, progressParam());
}

bool MpvPlayer::awaitingFirstFrame() const {
  return course_.hasVideo && picture_ && picture_->usable() && !course_.firstFrame;
}

void MpvPlayer::setConfig(const TXVodPlayConfig& config) { config_ = config; }

void MpvPlayer::setStartTime(double seconds) { startTimeSeconds_ = playableStartTime(seconds); }

void MpvPlayer::setIsAutoPlay(bool autoPlay) { autoPlay_ = autoPlay; }

void MpvPlayer::setRate(float rate) {
  if (const std::optional<float> playable = playableRate(rate)) {
    setDouble("speed", static_cast<double>(*playable));
  }
}

void MpvPlayer::setLoop(bool loop) { loop_ = loop; }

int32_t MpvPlayer::startVodPlay(const std::string& url) {
  if (!engine_) return -1;
  abandon();
  const uint64_t token = ++loadToken_;
  const double startSeconds = std::exchange(startTimeSeconds_, 0);
  MpvSource source = checkMpvSource(url);
  if (!source.error.empty()) {
    // Reported from a task, as every event is; the engine never sees the source.
    poster_->post([alive = std::weak_ptr<const bool>(alive_), this, token,
                   message = std::move(source.error)] {
      if (alive.expired() || token != loadToken_ || course_.finished) return;
      fail(vod_event::kSourceFail, message);
    });
    return 0;
  }
  // The headers as a list of "Name: Value" lines: no escaping, whatever the values hold.
  std::vector<std::string> lines;
  for (const auto& [name, value] : config_.headers()) {
    std::string line = name;
    line += ": ";
    line += value;
    lines.push_back(std::move(line));
  }
  std::vector<mpv_node> items(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    items[i].format = MPV_FORMAT_STRING;
    items[i].u.string = lines[i].data();
  }
  mpv_node_list list{static_cast<int>(items.size()), items.data(), nullptr};
  mpv_node headers;
  headers.format = MPV_FORMAT_NODE_ARRAY;
  headers.u.list = &list;
  mpv_set_property_async(engine_.get(), 0, "http-header-fields", MPV_FORMAT_NODE, &headers);
  // A network source is read through the proxy, with the load's headers; a local one is not.
  if (options_.proxy) {
    RouteSource routed;
    routed.url = source.target;
    routed.headers.assign(config_.headers().begin(), config_.headers().end());
    if (!config_.cacheKey().empty()) routed.cacheKey = config_.cacheKey();
    routed.tlsCaFile = options_.tlsCaFile;
    routed.priority = autoPlay_ ? RoutePriority::kPlaying : RoutePriority::kPrepared;
    route_ = options_.proxy->open(routed);
  }
  setDouble("network-timeout", route_ ? std::max(kProxyWaitSeconds, options_.networkTimeoutSeconds)
                                      : options_.networkTimeoutSeconds);
  setString("stream-lavf-o", networkOptions(options_, route_ != nullptr));

  setString("hr-seek", config_.enableAccurateSeek() ? "yes" : "default");
  if (config_.maxBufferSize() > 0) {
    const auto bytes = static_cast<int64_t>(
        std::min(static_cast<double>(config_.maxBufferSize()), 4096.0) * 1024 * 1024);
    setString("demuxer-max-bytes", std::to_string(bytes));
  }
  if (config_.nextStartPlayBufferTime() > 0) {
    setDouble("cache-pause-wait", config_.nextStartPlayBufferTime() / 1000.0);
  }
  const double interval = config_.progressInterval();
  progressIntervalMs_ = interval > 0 ? static_cast<int64_t>(std::llround(std::clamp(
                                           interval, static_cast<double>(kMinProgressIntervalMs),
                                           static_cast<double>(kMaxProgressIntervalMs))))
                                     : 1000;
  paused_ = !autoPlay_;
  setFlag("pause", paused_);
  prepareAheadMs_ = std::max<int64_t>(config_.prepareBufferMs(), 0);
  playAheadMs_ = config_.bufferAheadMs() > 0 ? config_.bufferAheadMs() : -1;
  readAhead(paused_ ? prepareAheadMs_ : playAheadMs_);
  // Where the source starts when no position is given, settled once it is open.
  preload_->newStart(startSeconds > 0);
  // Read when the decoder opens, so it holds for this start.
  setString("vd-lavc-threads",
            std::to_string(decoderThreadsFor(view_.lock().get(), options_.maxDecoderThreads)));

  // The start position as the entry's own option, and only above 0: an explicit 0 makes the
  // engine skip the first seconds of some MPEG-TS sources.
  std::string target = route_ ? route_->url() : source.target;
  std::string flags = "replace";
  std::string start = std::to_string(startSeconds);
  mpv_node args[4];
  mpv_node_list argList{0, args, nullptr};
  const char* startKey[] = {"start"};
  mpv_node startValue;
  startValue.format = MPV_FORMAT_STRING;
  startValue.u.string = start.data();
  mpv_node_list optionList{1, &startValue, const_cast<char**>(startKey)};
  args[0].format = MPV_FORMAT_STRING;
  args[0].u.string = const_cast<char*>("loadfile");
  args[1].format = MPV_FORMAT_STRING;
  args[1].u.string = target.data();
  args[2].format = MPV_FORMAT_STRING;
  args[2].u.string = flags.data();
  args[3].format = MPV_FORMAT_NODE_MAP;
  args[3].u.list = &optionList;
  argList.num = startSeconds > 0 ? 4 : 3;
  mpv_node commandNode;
  commandNode.format = MPV_FORMAT_NODE_ARRAY;
  commandNode.u.list = &argList;
  // Taken before the engine is told: its library may log about the source at once.
  ffmpegMark_ = FfmpegLog::shared().mark();
  if (mpv_command_node_async(engine_.get(), replyId(Reply::kLoad, token), &commandNode) < 0) {
    return -1;
  }
  loadPending_ = true;
  return 0;
}

void MpvPlayer::stopPlay() {
  if (!engine_) return;
  command({"stop"});
  abandon();
}

void MpvPlayer::pause() {
  if (!engine_) return;
  paused_ = true;
  setFlag("pause", true);
  if (route_) route_->setPriority(RoutePriority::kPrepared);
  // Paused, it loads as a prepared one does: an item scrolled past and paused would otherwise
  // go on fetching its play bound ahead, taking the link from the one on screen.
  readAhead(prepareAheadMs_);
  // Ticks stop at once; the next run is announced again.
  ++tickEpoch_;
  course_.wasRunning = false;
  course_.playAnnounced = false;
}

void MpvPlayer::resume() {
  if (!engine_) return;
  paused_ = false;
  setFlag("pause", false);
  if (route_) route_->setPriority(RoutePriority::kPlaying);
  readAhead(playAheadMs_);
}

void MpvPlayer::readAhead(int64_t ms) {
  if (ms == readAheadMs_) return;
  readAheadMs_ = ms;
  // Without a bound, as far as the engine reads by itself (with its cache, as a network source
  // has it, the whole source within the demuxer's bytes).
  const double seconds = ms >= 0 ? static_cast<double>(ms) / 1000 : kEngineReadAheadSeconds;
  // Both bound it: the first without the engine's cache (a local file), the second with it,
  // where it counts instead when it is larger. The engine's reader takes them up at once, also
  // in the middle of a source.
  setDouble("demuxer-readahead-secs", seconds);
  setDouble("cache-secs", seconds);
}

void MpvPlayer::seek(float seconds) {
  if (!engine_ || std::isnan(seconds) || !course_.loaded || course_.finished) return;
  const double target = std::max(static_cast<double>(seconds), 0.0);
  // Until the engine plays on from there, the position is where the seek goes, not where
  // playback is: no ticks, and a wait for data that may stall.
  course_.seeking = true;
  course_.seekQueued = false;
  course_.landing = false;
  course_.endSeek.reset();
  position_ = duration_ > 0 ? std::min(target, duration_) : target;
  command({"seek", std::to_string(target),
           config_.enableAccurateSeek() ? "absolute+exact" : "absolute+keyframes"},
          replyId(Reply::kSeek, ++seeksAsked_));
  // Stopping the ticks announces nothing.
  followRunning();
  followWaiting();
}

float MpvPlayer::currentPlaybackTime() { return static_cast<float>(times().position); }

float MpvPlayer::duration() { return static_cast<float>(times().duration); }

float MpvPlayer::playableDuration() { return static_cast<float>(times().playable); }

int32_t MpvPlayer::width() { return width_; }

int32_t MpvPlayer::height() { return height_; }

void MpvPlayer::drain() {
  if (!engine_) return;
  // Cleared first, so that a wakeup from now on posts another drain.
  waker_->drainPosted.store(false);
  for (;;) {
    mpv_event* event = mpv_wait_event(engine_.get(), 0);
    if (event->event_id == MPV_EVENT_NONE) break;
    if (!handle(*event)) return;
  }
  settle();
}

bool MpvPlayer::current() const {
  return !loadPending_ && wantedEntry_ && engineEntry_ == *wantedEntry_;
}

bool MpvPlayer::handle(const mpv_event& event) {
  // About whichever source the engine opens, current or not.
  if (preload_->handle(event)) return true;
  switch (event.event_id) {
    case MPV_EVENT_COMMAND_REPLY:
      return handleReply(event);
    case MPV_EVENT_GET_PROPERTY_REPLY:
      switch (replyKind(event.reply_userdata)) {
        case Reply::kLanding:
          return takeLanding(event);
        case Reply::kReader:
          takeReader(event);
          return true;
        default:
          return takeReading(event);
      }
    case MPV_EVENT_START_FILE:
      engineEntry_ = static_cast<const mpv_event_start_file*>(event.data)->playlist_entry_id;
      // Skipping to an entry, those the engine starts before it are not the start's.
      if (course_.movedOn && !loadPending_ && wantedEntry_ && !course_.finished &&
          (!course_.skipping || engineEntry_ == *wantedEntry_)) {
        takeNextEntry(engineEntry_);
      }
      return true;
    case MPV_EVENT_END_FILE:
      takeEndFile(*static_cast<const mpv_event_end_file*>(event.data));
      return true;
    case MPV_EVENT_FILE_LOADED:
      if (!current()) return true;
      course_.loaded = true;
      // Asked, not read: a reading waits for the engine's core, which may be busy for a long
      // while, or waiting for this thread to render. Observed values are no help here: the engine
      // takes them anew only after this event, and sends none that did not change.
      askReadings();
      // An entry of a playlist that the library reads as HLS: the playlist lists renditions.
      if (isListed(engineEntry_) && !course_.renditions) {
        mpv_get_property_async(engine_.get(), replyId(Reply::kReader, loadToken_), "file-format",
                               MPV_FORMAT_STRING);
      }
      return true;
    case MPV_EVENT_SEEK:
      // One of the start's own seeks, until its restart; after that, one the engine makes by
      // itself, which it does at the end when it reached it without a frame.
      if (current() && course_.restarted && (!course_.seeking || course_.landing) &&
          !course_.endSeek) {
        course_.endSeek = position_;
      }
      return true;
    case MPV_EVENT_PLAYBACK_RESTART:
      return takeRestart();
    case MPV_EVENT_VIDEO_RECONFIG:
      // The engine says so before it hands over the source's first frame, and it opens each
      // source with video through a hook that waits for this thread, so a frame task of the
      // source before has run by then.
      if (current()) course_.videoConfigured = true;
      return true;
    case MPV_EVENT_PROPERTY_CHANGE:
      return takeProperty(event.reply_userdata,
                          *static_cast<const mpv_event_property*>(event.data));
    case MPV_EVENT_LOG_MESSAGE:
      takeLogLine(*static_cast<const mpv_event_log_message*>(event.data));
      return true;
    default:
      return true;
  }
}

void MpvPlayer::takeEndFile(const mpv_event_end_file& end) {
  const bool mine = !loadPending_ && wantedEntry_ && end.playlist_entry_id == *wantedEntry_;
  engineEntry_ = 0;
  if (!mine) {
    // A start stopped or replaced has ended: the engine reads nothing more of it.
    retired_.clear();
    return;
  }
  // Of a master playlist's renditions, the next stands in for one that fails, and none follows
  // one that played to its end.
  const std::optional<size_t> next = nextRendition(end.playlist_entry_id);
  switch (end.reason) {
    case MPV_END_FILE_REASON_REDIRECT:
      if (end.playlist_insert_id > 0) takePlaylist(end);
      return;
    case MPV_END_FILE_REASON_ERROR:
      if (next && course_.renditions) {
        // The engine goes on to the next by itself, which takes over where this one stopped.
        course_.movedOn = true;
        course_.problems.clear();
        takeOverAt(times().position);
        return;
      }
      course_.endError = end.error;
      // Otherwise the engine goes on to whatever a playlist listed next, unseen.
      command({"stop"});
      return;
    case MPV_END_FILE_REASON_EOF:
      course_.eofReached = true;
      if (next && course_.renditions) {
        // The media played to its end on this rendition: the start ends here.
        course_.endedEarly = true;
        command({"stop"});
        return;
      }
      // The engine holds the last entry open at its end; one that ends is followed by the
      // next, which the start then follows.
      course_.movedOn = true;
      return;
    default:
      return;
  }
}

void MpvPlayer::takePlaylist(const mpv_event_end_file& end) {
  // The engine replaces the entry with what it lists, under new ids, where the entry was. What
  // it said about the playlist itself is not about them. The library's lines stay: the engine
  // goes on to the first entry before this event is handled, and what it says then is.
  course_.problems.clear();
  std::vector<int64_t>& playlist = course_.playlist;
  const bool source = playlist.empty();
  if (source) playlist.push_back(end.playlist_entry_id);
  auto at = std::find(playlist.begin(), playlist.end(), end.playlist_entry_id);
  if (at == playlist.end()) return;
  std::vector<int64_t> listed(static_cast<size_t>(std::max(end.playlist_insert_num_entries, 1)));
  std::iota(listed.begin(), listed.end(), end.playlist_insert_id);
  playlist.insert(playlist.erase(at), listed.begin(), listed.end());
  wantedEntry_ = end.playlist_insert_id;
  if (source) {
    // Played one after the other, unless they turn out to be renditions.
    course_.listed = listed;
    return;
  }
  if (!isListed(end.playlist_entry_id)) return;
  // An entry of the source's list that is a playlist too: the engine reads a source as a
  // playlist of its own when its library took it for media and could not open it. So it reads
  // an HLS master playlist one of whose renditions its library could not start (it opens them
  // all) as the list of its renditions, and such a rendition as the list of its segments.
  course_.renditions = true;
  if (const std::optional<size_t> next = nextRendition(listed.back())) {
    // A rendition that could not be started: the next one takes over, not its segments.
    wantedEntry_ = playlist[*next];
    course_.movedOn = true;
    course_.skipping = true;
    takeOverAt(times().position);
    command({"playlist-play-index", std::to_string(*next)});
  }
  // The last one left: its segments one after the other, the first that fails the start's end.
}

void MpvPlayer::takeOverAt(double seconds) {
  // From the start, the rendition starts where its reader does: asked for 0, the engine's HLS
  // reader starts a segment late (media/mpv_preload.h).
  if (seconds > 0) preload_->startNextAt(seconds);
}

bool MpvPlayer::isListed(int64_t entry) const {
  return std::find(course_.listed.begin(), course_.listed.end(), entry) != course_.listed.end();
}

std::optional<size_t> MpvPlayer::nextRendition(int64_t entry) const {
  const std::vector<int64_t>& playlist = course_.playlist;
  auto at = std::find(playlist.begin(), playlist.end(), entry);
  if (at == playlist.end()) return std::nullopt;
  const auto later = std::find_if(at + 1, playlist.end(), [&](int64_t e) { return isListed(e); });
  if (later == playlist.end()) return std::nullopt;
  return static_cast<size_t>(later - playlist.begin());
}

bool MpvPlayer::takeRestart() {
  if (!current()) return true;
  course_.restarted = true;
  if (course_.seeking && course_.seekQueued) {
    // The engine plays on from where the seek went, which a keyframe seek chose: asked, the
    // reply ends the wait (the position observed may come before or after this event).
    course_.seekQueued = false;
    course_.landing = true;
    mpv_get_property_async(engine_.get(), replyId(Reply::kLanding, seeksAsked_), "time-pos",
                           MPV_FORMAT_DOUBLE);
  }
  return !course_.prepared || followRestart();
}

bool MpvPlayer::takeProperty(uint64_t id, const mpv_event_property& property) {
  const bool has = property.format != MPV_FORMAT_NONE;
  // About whichever source the engine opens, current or not.
  if (id == kTrackList) {
    if (property.format == MPV_FORMAT_NODE) {
      preload_->takeTracks(*static_cast<const mpv_node*>(property.data));
    }
    return true;
  }
  if (!current()) return true;
  auto asDouble = [&] { return *static_cast<const double*>(property.data); };
  auto asFlag = [&] { return *static_cast<const int*>(property.data) != 0; };
  switch (id) {
    case kTimePos:
      if (has) position_ = asDouble();
      return followRunning();
    case kDuration:
      if (has) duration_ = asDouble();
      return true;
    case kCacheTime:
      // The engine stops reporting it once everything is read; what it said last stands.
      if (has) cacheEnd_ = std::max(asDouble(), 0.0);
      return true;
    case kPausedForCache:
      return takeStall(has && asFlag());
    case kEofReached:
      course_.eofReached = has && asFlag();
      if (!course_.eofReached) course_.endReported = false;
      return followRunning();
    case kPause:
      // The engine pauses by itself at the end.
      if (has) paused_ = asFlag();
      if (paused_) course_.playAnnounced = false;
      followWaiting();
      return followRunning();
    case kFps:
      fps_ = has ? asDouble() : 0;
      return true;
    case kVideoBitrate:
      videoBitrate_ = has ? asDouble() : 0;
      return true;
    case kAudioBitrate:
      audioBitrate_ = has ? asDouble() : 0;
      return true;
    case kVideoParams:
      return !has || takeVideoParams(*static_cast<const mpv_node*>(property.data));
    case kCacheSpeed:
      cacheSpeed_ = has ? *static_cast<const int64_t*>(property.data) : 0;
      return true;
    default:
      return true;
  }
}

bool MpvPlayer::takeStall(bool stalled) {
  if (stalled == course_.pausedForCache || course_.finished) return true;
  course_.pausedForCache = stalled;
  followWaiting();
  if (!emit(stalled ? vod_event::kLoading : vod_event::kLoadingEnd, progressParam())) return false;
  return followRunning();
}

void MpvPlayer::takeLogLine(const mpv_event_log_message& message) {
  // Lines that come right after an entry ended in error still belong to it.
  if (!current() && !(course_.endError && !course_.finished)) return;
  if (course_.problems.size() >= kMaxProblems) return;
  LogLine line{message.prefix, logLineText(message.text)};
  if (!line.text.empty()) course_.problems.push_back(std::move(line));
}

bool MpvPlayer::handleReply(const mpv_event& event) {
  const uint64_t count = replyCount(event.reply_userdata);
  switch (replyKind(event.reply_userdata)) {
    case Reply::kLoad: {
      if (!loadPending_ || count != loadToken_) return true;
      loadPending_ = false;
      const auto* reply = static_cast<const mpv_event_command*>(event.data);
      if (event.error < 0) {
        wantedEntry_ = -1;
        course_.endError = event.error;
        return true;
      }
      wantedEntry_ = int64In(reply->result, "playlist_entry_id", -1);
      return true;
    }
    case Reply::kSeek:
      if (count != seeksAsked_ || !course_.seeking) return true;
      if (event.error >= 0) {
        course_.seekQueued = true;
        return true;
      }
      // Refused (a source that cannot seek): nothing waits on it.
      return endSeek();
    default:
      return true;
  }
}

bool MpvPlayer::takeLanding(const mpv_event& event) {
  if (replyCount(event.reply_userdata) != seeksAsked_ || !course_.landing || !current()) {
    return true;
  }
  const auto* property = static_cast<const mpv_event_property*>(event.data);
  if (event.error >= 0 && property->format == MPV_FORMAT_DOUBLE) {
    position_ = *static_cast<const double*>(property->data);
  }
  return endSeek();
}

void MpvPlayer::takeReader(const mpv_event& event) {
  if (replyCount(event.reply_userdata) != loadToken_ || event.error < 0) return;
  const auto* property = static_cast<const mpv_event_property*>(event.data);
  if (property->format == MPV_FORMAT_STRING &&
      std::string_view(*static_cast<char**>(property->data)) == "hls") {
    course_.renditions = true;
  }
}

bool MpvPlayer::endSeek() {
  course_.seeking = false;
  course_.landing = false;
  followWaiting();
  if (course_.prepared && !emit(vod_event::kLoadingEnd, progressParam())) return false;
  return followRunning();
}

void MpvPlayer::askReadings() {
  const uint64_t count = ++readingsAsked_;
  course_.readingsDue = kReadings;
  mpv_get_property_async(engine_.get(), replyId(Reply::kDuration, count), "duration",
                         MPV_FORMAT_DOUBLE);
  mpv_get_property_async(engine_.get(), replyId(Reply::kPosition, count), "time-pos",
                         MPV_FORMAT_DOUBLE);
  mpv_get_property_async(engine_.get(), replyId(Reply::kVideoTrack, count), "vid",
                         MPV_FORMAT_STRING);
}

bool MpvPlayer::takeReading(const mpv_event& event) {
  if (replyCount(event.reply_userdata) != readingsAsked_ || course_.readingsDue == 0 ||
      !current()) {
    return true;
  }
  const auto* property = static_cast<const mpv_event_property*>(event.data);
  const bool has = event.error >= 0 && property->format != MPV_FORMAT_NONE;
  switch (replyKind(event.reply_userdata)) {
    case Reply::kDuration:
      // A live source has none.
      duration_ = has ? *static_cast<const double*>(property->data) : 0;
      break;
    case Reply::kPosition:
      if (has) position_ = *static_cast<const double*>(property->data);
      break;
    case Reply::kVideoTrack:
      course_.hasVideo = has && std::string(*static_cast<char**>(property->data)) != "no";
      break;
    default:
      return true;
  }
  if (--course_.readingsDue > 0 || course_.prepared) return true;
  return announcePrepared();
}

bool MpvPlayer::announcePrepared() {
  course_.prepared = true;
  if (!emit(vod_event::kPrepared, progressParam())) return false;
  // What came before it waited: the vendor sends the size, first frame and run after it.
  if (width_ > 0 && !announceVideoSize()) return false;
  return !course_.restarted || followRestart();
}

bool MpvPlayer::announceVideoSize() {
  if (!course_.prepared) return true;
  ValueMap param;
  param.set("EVT_PARAM1", Value(width_));
  param.set("EVT_PARAM2", Value(height_));
  return emit(vod_event::kVideoSizeChanged, param);
}

bool MpvPlayer::followRestart() {
  if (!course_.firstFrame && course_.hasVideo) {
    if (!(picture_ && picture_->usable())) {
      course_.firstFrame = true;
      if (!emit(vod_event::kFirstFrame, progressParam())) return false;
    } else if (course_.frameShown || (picture_->holdsFrame() && view_.expired())) {
      // Drawn, or held without a view, before "prepared" went out: told now, not drawn again.
      if (!announceFirstFrame()) return false;
    } else if (waker_->framePosted.load()) {
      // The frame task on its way draws the frame and tells of it. Drawn from here instead, while
      // the engine hands that frame over, the render waits for the engine's video thread (20 to
      // 40 ms when 20 views start together, for 0.2 ms of work).
    } else if (!redrawNow()) {
      // The engine restarts once its first frame is out, which a frame task may have taken
      // before the size was known: drawn now, "firstFrame" comes before "playing", as the vendor
      // sends them.
      return false;
    }
  }
  return followRunning();
}

void MpvPlayer::takeNextEntry(int64_t entry) {
  // The same start goes on ("firstFrame" and "playing" are not sent again); what the engine said
  // of the last entry's state is not about this one.
  wantedEntry_ = entry;
  course_.movedOn = false;
  course_.skipping = false;
  course_.loaded = false;
  course_.restarted = false;
  course_.pausedForCache = false;
  course_.seeking = false;
  course_.seekQueued = false;
  course_.landing = false;
  course_.eofReached = false;
  course_.endReported = false;
  course_.endSeek.reset();
  cacheEnd_ = 0;
  followWaiting();
}

void MpvPlayer::followWaiting() {
  const bool waiting = (course_.pausedForCache || course_.seeking) && !paused_ && !course_.finished;
  if (waiting == course_.waiting) return;
  course_.waiting = waiting;
  const uint64_t epoch = ++stallEpoch_;
  if (!waiting) return;
  poster_->post(
      [alive = std::weak_ptr<const bool>(alive_), this, epoch] {
        if (!alive.expired()) checkStall(epoch);
      },
      static_cast<int64_t>(std::llround(options_.stallTimeoutSeconds * 1000)));
}

void MpvPlayer::checkStall(uint64_t epoch) {
  if (epoch != stallEpoch_ || !course_.waiting || course_.finished || !current()) return;
  // The engine would go on waiting (and fetching) for ever: it stops, and the start fails.
  command({"stop"});
  char text[96];
  std::snprintf(text, sizeof text, "playback waited %.0f s for data, reconnects included",
                options_.stallTimeoutSeconds);
  fail(vod_event::kNetDisconnect, text);
}

bool MpvPlayer::settle() {
  if (course_.finished) return true;
  if (course_.endError) {
    const MpvFailure failure =
        classifyEndError(*course_.endError, FfmpegLog::shared().since(ffmpegMark_),
                         course_.problems, routeFailure());
    return fail(failure.code, failure.message);
  }
  if ((!current() && !course_.endedEarly) || !course_.eofReached || course_.endReported) {
    return true;
  }
  // The end is the end only where playback got there. Past where a file is cut off (or where
  // the engine cannot decode after a seek), the engine finds no frame at the end and seeks to the
  // last one by itself, which gives the position of the end without playing there.
  const double reached = course_.endSeek.value_or(position_);
  const std::vector<LogLine> library = FfmpegLog::shared().since(ffmpegMark_);
  if (course_.endSeek || endsShort(reached, duration_, library)) {
    const MpvFailure failure =
        classifyShortEnd(library, course_.problems, reached, duration_, routeFailure());
    return fail(failure.code, failure.message);
  }
  if (loop_) return loopToStart();
  course_.endReported = true;
  ++tickEpoch_;
  course_.wasRunning = false;
  // The engine's own position stops short of the end by what its output held back.
  position_ = std::max(position_, duration_);
  return emit(vod_event::kPlayEnd, progressParam());
}

std::optional<OriginFailure> MpvPlayer::routeFailure() const {
  return route_ ? route_->failure() : std::nullopt;
}

bool MpvPlayer::loopToStart() {
  position_ = std::max(position_, duration_);
  const ValueMap atTheEnd = progressParam();
  // On as a seek to the start goes, which waits for the engine's restart there, and then plays:
  // the engine holds the end open, paused, and a seek alone leaves it so.
  course_.eofReached = false;
  seek(0.0f);
  if (!paused_) setFlag("pause", false);
  return emit(vod_event::kLoopPassEnd, atTheEnd);
}

bool MpvPlayer::running() const {
  return current() && course_.loaded && course_.prepared && course_.restarted && !paused_ &&
         !course_.pausedForCache && !course_.seeking && !course_.eofReached && !course_.finished;
}

bool MpvPlayer::followRunning() {
  const bool now = running();
  if (now == course_.wasRunning) return true;
  course_.wasRunning = now;
  const uint64_t epoch = ++tickEpoch_;
  if (!now) return true;
  postTick(epoch);
  postNetStatus(epoch);
  // Announced at the start and after a resume, not when a stall ends; at the start into a bound
  // view, once the first frame is drawn there ("firstFrame" first, as the vendor sends them).
  if (course_.playAnnounced || awaitingFirstFrame()) return true;
  course_.playAnnounced = true;
  return emit(vod_event::kPlayBegin, progressParam());
}

void MpvPlayer::tick(uint64_t epoch) {
  if (epoch != tickEpoch_ || !running()) return;
  if (!emit(vod_event::kProgress, progressParam()) || epoch != tickEpoch_) return;
  postTick(epoch);
}

void MpvPlayer::postTick(uint64_t epoch) {
  poster_->post(
      [alive = std::weak_ptr<const bool>(alive_), this, epoch] {
        if (!alive.expired()) tick(epoch);
      },
      progressIntervalMs_);
}

void MpvPlayer::netStatus(uint64_t epoch) {
  if (epoch != tickEpoch_ || !running()) return;
  ValueMap param;
  param.set("VIDEO_WIDTH", Value(width_));
  param.set("VIDEO_HEIGHT", Value(height_));
  param.set("VIDEO_FPS", Value(fps_));
  param.set("VIDEO_BITRATE", Value(static_cast<int64_t>(std::llround(videoBitrate_ / 1000))));
  param.set("AUDIO_BITRATE", Value(static_cast<int64_t>(std::llround(audioBitrate_ / 1000))));
  param.set("NET_SPEED", Value(cacheSpeed_ / 1024));
  const Times now = times();
  param.set("VIDEO_CACHE", Value(now.playable - now.position));
  if (delegate_ != nullptr) {
    const std::weak_ptr<const bool> alive = alive_;
    delegate_->onNetStatus(*this, &param);
    if (alive.expired() || epoch != tickEpoch_) return;
  }
  postNetStatus(epoch);
}

void MpvPlayer::postNetStatus(uint64_t epoch) {
  poster_->post(
      [alive = std::weak_ptr<const bool>(alive_), this, epoch] {
        if (!alive.expired()) netStatus(epoch);
      },
      kNetStatusIntervalMs);
}

bool MpvPlayer::emit(int32_t code, const ValueMap& param) {
  if (delegate_ == nullptr) return true;
  const std::weak_ptr<const bool> alive = alive_;
  delegate_->onPlayEvent(*this, code, &param);
  return !alive.expired();
}

bool MpvPlayer::fail(int32_t code, const std::string& message) {
  course_.finished = true;
  course_.wasRunning = false;
  ++tickEpoch_;
  ValueMap param = course_.loaded ? progressParam() : ValueMap();
  param.set("EVT_MSG", Value(message));
  return emit(code, param);
}

MpvPlayer::Times MpvPlayer::times() const {
  const double duration = std::max(duration_, 0.0);
  const double position = std::max(duration > 0 ? std::min(position_, duration) : position_, 0.0);
  double playable = std::max(cacheEnd_, position);
  if (duration > 0) playable = std::min(playable, duration);
  return {position, duration, playable};
}

ValueMap MpvPlayer::progressParam() const {
  // In double precision, as the engine reports them; the readings narrow to float.
  const auto [position, duration, playable] = times();
  ValueMap param;
  param.set("EVT_PLAY_PROGRESS", Value(position));
  param.set("EVT_PLAY_DURATION", Value(duration));
  param.set("EVT_PLAYABLE_DURATION", Value(playable));
  auto ms = [](double seconds) {
    return static_cast<int32_t>(std::min<long long>(std::llround(seconds * 1000), INT32_MAX));
  };
  param.set("EVT_PLAY_PROGRESS_MS", Value(ms(position)));
  param.set("EVT_PLAY_DURATION_MS", Value(ms(duration)));
  param.set("EVT_PLAYABLE_DURATION_MS", Value(ms(playable)));
  return param;
}

void MpvPlayer::abandon() {
  // The next start's picture begins with its own first frame.
  if (picture_) picture_->forgetFrame();
  if (std::shared_ptr<NativeView> view = view_.lock()) view->showBackground();
  if (route_) retired_.push_back(std::move(route_));
  ++tickEpoch_;
  course_ = Course();
  loadPending_ = false;
  wantedEntry_.reset();
  position_ = 0;
  duration_ = 0;
  cacheEnd_ = 0;
  width_ = 0;
  height_ = 0;
  fps_ = 0;
  videoBitrate_ = 0;
  audioBitrate_ = 0;
  cacheSpeed_ = 0;
}

void MpvPlayer::setFlag(const char* name, bool value) {
  if (!engine_) return;
  int flag = value ? 1 : 0;
  mpv_set_property_async(engine_.get(), 0, name, MPV_FORMAT_FLAG, &flag);
}

void MpvPlayer::setDouble(const char* name, double value) {
  if (!engine_) return;
  mpv_set_property_async(engine_.get(), 0, name, MPV_FORMAT_DOUBLE, &value);
}

void MpvPlayer::setString(const char* name, const std::string& value) {
  if (!engine_) return;
  const char* text = value.c_str();
  mpv_set_property_async(engine_.get(), 0, name, MPV_FORMAT_STRING, &text);
}

void MpvPlayer::command(const std::vector<std::string>& args, uint64_t replyId) {
  if (!engine_) return;
  std::vector<const char*> argv;
  argv.reserve(args.size() + 1);
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  argv.push_back(nullptr);
  mpv_command_async(engine_.get(), replyId, argv.data());
}

std::shared_ptr<MediaProxy> makeMediaProxy(const MpvOptions& options) {
  MediaProxy::Options own;
  own.timeoutSeconds = options.networkTimeoutSeconds;
  return std::make_shared<MediaProxy>(std::move(own));
}

TXVodPlayerMaker makeMpvPlayerMaker(std::shared_ptr<TaskPoster> poster, MpvOptions options) {
  if (!options.proxy) options.proxy = makeMediaProxy(options);
  // The proxy goes after the engines that read through it.
  auto teardown = std::make_shared<MpvTeardown>(options.proxy);
  auto spare = options.makeAhead ? std::make_shared<MpvSpareEngine>([options, teardown] {
    return makeMpvEngine(options, teardown);
  })
                                 : nullptr;
  return [poster = std::move(poster), teardown = std::move(teardown), spare = std::move(spare),
          options = std::move(options)]() -> std::unique_ptr<TXVodPlayer> {
    return std::make_unique<MpvPlayer>(poster, teardown, options, spare.get());
  };
}

}  // namespace vyn
