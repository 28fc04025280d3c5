// The vendor player on a real media engine (libmpv), headless: its picture drawn into the bound
// view by the engine's software renderer (media/mpv_picture.h), no sound, no user
// configuration, terminal, scripts or key bindings. It plays paths, file:, http: and https:
// sources (HLS among them; schemes read as RFC 3986 reads them, players/media/mpv_source.h) and
// refuses every other scheme before the engine sees it. https verifies the server's certificate.
// A playlist is followed to its entries; one fetched from the network may not open local files.
//
// Threads. The engine runs threads of its own. Its wakeup callback only posts a task to the
// platform thread through the host's poster (platform/task_runner.h); that task drains the
// engine's events and calls the listener. So the listener is called only on the platform thread,
// never from inside one of the player's operations, never after `setVodDelegate(nullptr)` and never
// from the destructor. A posted task that outlives its player finds it gone and does nothing. Every
// operation and reading is for the platform thread; readings answer from what the engine last
// reported, never by asking it. The destructor hands the engine's teardown to a thread of its own,
// so releasing a player never waits for the engine.
//
// The picture. The render context's update callback, too, only posts a task; that task renders
// the new frame into the bound view's surface, or takes it without a view so that the engine is
// never held up. Either way the player holds that frame: a view set up later (a prepared
// session's, a rebuilt one's) or a new render mode gets it drawn at once, inside the call,
// without waiting for the next decoded frame (there is none while paused). The engine's video
// output waits for the frame task's render, so the platform thread reads nothing from the engine
// while a frame may be due (such a reading waits for the core, which waits for the render: 200
// ms, until the engine gives up). A source recorded turned is turned by the engine's filters
// (media/mpv_rotation.h); the size reported (2009, `width`, `height`) is the size as displayed:
// turned, with the pixels' aspect.
//
// Events, per start: 2013 when the source is loaded (with its duration and position, which the
// engine is asked for then, without waiting), 2009 when the video size is known or changes, 2003
// once the first frame is held and, with a view bound, drawn there (so with autoplay off it comes
// while paused, with or without a view; never for a source without video), 2004 when playback runs
// (at the start and after a resume), 2005 at the configured interval while it runs, 2007 and 2014
// around a stall, 2014 when the engine plays on after a seek (with the position it landed at, which
// a keyframe seek chose), 2006 at the end (carrying the duration as the position); a network status
// once a second while playing. No ticks come while a seek waits for its data. A source without a
// start position starts at 0 exactly, as a trimmed clip's edit list says (media/mpv_preload.h). The
// entries of a playlist play one after the other as one start, with "ended" after the last; those
// of an HLS master playlist that the engine reads as a playlist (one of its renditions would not
// start) stand in for each other, and the first that plays to its end ends the start. An end is the
// end only where playback got to it (a seek past where a file is cut off ends short, and so does a
// connection cut off a few frames before the end: failures). Failures: -2303 (not found), -2301
// (the network: unreachable, refused, unanswered, cut off, HTTP 5xx, or a wait for data past the
// stall timeout), -6001 (the rest, a fault in the content among them), each with "EVT_MSG" naming
// the HTTP status ("HTTP 403 Forbidden") or in the engine's own words
// (players/media/mpv_failure.h). Events of a start that was stopped or replaced are dropped.
//
// The network. http and https sources are read through the media proxy that the maker's players
// share (players/media/media_proxy.h), so that the server sends what the engine reads and a chunk
// at most: the engine is handed the route's local url; the route's fetches go first while the
// start plays, after those of playing items while it is prepared or paused; a failure the engine
// met as the proxy's answer for its origin is told as the origin failed (players/media/
// mpv_failure.h). A start's route goes once the engine has ended the start.
//
// Configuration, best effort: the headers go with every request (HLS segments included); a start
// without autoplay reads its prepare buffer (`prepareBufferMs` of media) ahead of its first frame
// until it plays, and from then on its buffer ahead (`bufferAheadMs`; none set: as far as the
// engine reads by itself); the cache key names the source in the proxy's cache; the buffer size
// bounds the engine's demuxer cache in bytes; the next start buffer time is how much the cache
// must hold before a stalled playback goes on (the engine has one such wait, so the first start
// does not wait for a buffer); accurate seek picks exact or keyframe seeks.
#ifndef VYN_PLAYERS_MEDIA_MPV_PLAYER_H_
#define VYN_PLAYERS_MEDIA_MPV_PLAYER_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/native_view.h"
#include "platform/task_runner.h"
#include "platform/tx_vod_play_config.h"
#include "platform/tx_vod_player.h"
#include "platform/value.h"
#include "players/media/log_line.h"
#include "players/media/mpv_picture.h"
#include "players/media/mpv_teardown.h"
#include "players/media/origin_fetch.h"

struct mpv_handle;
struct mpv_event;
struct mpv_event_end_file;
struct mpv_event_property;
struct mpv_event_log_message;
struct mpv_render_context;
struct mpv_node;

namespace vyn {

class MediaProxy;
class ProxyRoute;

struct MpvOptions {
  // How long the network may keep a source waiting: for a connection, for the first byte of the
  // answer and for every later read alike (the engine's network library has one such timeout).
  // Then a source that never answered fails (-2301), and one that stalled counts as broken off.
  double networkTimeoutSeconds = 5;
  // Whether a connection that breaks off is opened again where it stopped. Without it the
  // library reports a read that timed out as the end of the stream, so a stall is no longer told
  // from a truncated source (both are then a fault in the content, -6001).
  bool reconnect = true;
  // The longest wait between the library's tries to reconnect: it waits 0, 1, 3, 7, ... s and
  // gives up at the first wait beyond this (0: one try at once).
  int reconnectDelayMaxSeconds = 7;
  // The certificate authorities an https source must be signed by, as a PEM file; empty: the
  // system's (Debian's ca-certificates). Certificates are always verified.
  std::string tlsCaFile;
  // How long playback may wait for data (stalled, or after a seek) before the start fails as cut
  // off (-2301), reconnects included: a server that answers every reconnect with a little and
  // then nothing would otherwise keep a view between buffering and playing for ever.
  double stallTimeoutSeconds = 30;
  // The most decoder threads one start may use. Each start takes what its view needs (one
  // thread for each 640x360 of the bound view's surface, at least one): every decoder thread
  // costs its own frame buffers, and the allocator an arena, so a feed of small views pays for
  // threads it does not need if the engine takes one per core.
  int maxDecoderThreads = 4;
  // Whether the maker makes the next player's engine ahead, on a thread of its own
  // (players/media/mpv_spare_engine.h), so that making a player takes the platform thread a
  // fraction of a millisecond rather than some 3 ms. Off, one engine fewer is alive.
  bool makeAhead = true;
  // What the engine reads its http and https sources through (players/media/media_proxy.h), so
  // that an origin sends no more than the engine reads; shared by every player of a maker, and by
  // whatever else reads through it (a preloader filling the same disk cache). None: the maker
  // makes one of its own, without a cache, with the network timeout above.
  std::shared_ptr<MediaProxy> proxy;
};

// The teardown thread the players of one maker share (players/media/mpv_teardown.h).
class MpvPreload;
class MpvSpareEngine;

class MpvPlayer final : public TXVodPlayer {
 public:
  // `poster` reaches the platform thread's loop; `teardown` destroys the engine afterwards;
  // `spare`, when given, is where the engine is taken from when one is ready.
  MpvPlayer(std::shared_ptr<TaskPoster> poster, std::shared_ptr<MpvTeardown> teardown,
            const MpvOptions& options, MpvSpareEngine* spare = nullptr);
  // Detaches the engine's wakeup and hands the engine to the teardown thread; makes no callback.
  ~MpvPlayer() override;

  void setVodDelegate(TXVodPlayListener* delegate) override;
  void setEnableHWAcceleration(bool enable) override;
  // Applies at once: the current frame is drawn again from a task.
  void setRenderMode(int32_t mode) override;
  void setAudioPlayoutVolume(int32_t volume) override;
  void setupVideoWidget(const std::shared_ptr<NativeView>& view, int32_t insertIndex) override;
  void removeVideoWidget() override;
  void setConfig(const TXVodPlayConfig& config) override;
  void setStartTime(double seconds) override;
  void setIsAutoPlay(bool autoPlay) override;
  void setRate(float rate) override;
  void setLoop(bool loop) override;
  // Accepts every source and goes on from the engine's events; a refused scheme fails from a task.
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
  struct Waker;
  // Called from an engine thread: posts one drain, at most, until it runs.
  static void onWakeup(void* data);
  // The posted task: takes every pending engine event, then settles the end of the course.
  void drain();
  // A posted frame wakeup: draws the engine's new frame into the view, or drops it without one.
  void drawFrame();
  // Draws the frame held into the bound view at once, without a callback (a new view or mode);
  // "firstFrame", if it is still to come, from a task.
  void showAtOnce();
  void drawHeldFrame();
  // Draws the frame held again from a task (its size came after it), or at once, and tells of
  // it; false when the player went in a callback.
  void redrawLater();
  bool redrawNow();
  // "firstFrame" for the current start, once its first frame is held with its size known and,
  // with a view bound, drawn there; false when the player went in the callback.
  bool announceFirstFrame();
  bool awaitingFirstFrame() const;
  // The video size from the engine's video parameters; false when the player went in a callback.
  bool takeVideoParams(const mpv_node& params);
  // One engine event, and the kinds of them that say more than a line; false when the player
  // went in a callback.
  bool handle(const mpv_event& event);
  void takeEndFile(const mpv_event_end_file& end);
  // The source, or one of its entries, turned out to be a playlist.
  void takePlaylist(const mpv_event_end_file& end);
  // Whether `entry` is one the source listed; where in the engine's playlist the next one the
  // source listed comes after `entry`, if one does (a rendition, for a master playlist).
  bool isListed(int64_t entry) const;
  std::optional<size_t> nextRendition(int64_t entry) const;
  // The next rendition starts where playback was.
  void takeOverAt(double seconds);
  // The name of the reader the engine opened an entry with.
  void takeReader(const mpv_event& event);
  bool takeRestart();
  bool takeProperty(uint64_t id, const mpv_event_property& property);
  // The engine paused for its cache, or went on.
  bool takeStall(bool stalled);
  void takeLogLine(const mpv_event_log_message& message);
  bool handleReply(const mpv_event& event);
  // Where the engine's restart after a seek found playback, which ends the seek; and the end of
  // a seek, with "buffering" cleared.
  bool takeLanding(const mpv_event& event);
  bool endSeek();
  // Asks the engine, without waiting, for what "prepared" carries; the replies complete it.
  void askReadings();
  bool takeReading(const mpv_event& event);
  // "prepared", then what waited for it: the video size and the engine's restart.
  bool announcePrepared();
  bool announceVideoSize();
  // What the engine's restart (at the start or after a seek) means once "prepared" is out.
  bool followRestart();
  // The engine started the next entry of the start's playlist.
  void takeNextEntry(int64_t entry);
  // Watches a wait for data (a stall or a seek) that may outlast the stall timeout.
  void followWaiting();
  void checkStall(uint64_t epoch);
  // What only the whole batch tells: a failure reported with the engine's log lines, the end.
  bool settle();
  // What the proxy knows of the current source's failure at its origin, if it is read through it.
  std::optional<OriginFailure> routeFailure() const;
  // A looping start at its end: tells the pass's end and plays on from the start of the media.
  bool loopToStart();
  // Whether the event stream is now about the current start.
  bool current() const;
  bool running() const;
  // Starts or stops the progress and status ticks as playback runs or not, announcing a run;
  // false when the player went in a callback.
  bool followRunning();
  void tick(uint64_t epoch);
  void netStatus(uint64_t epoch);
  // The next progress tick or network status of the run counted by `epoch`, from a task after
  // its interval.
  void postTick(uint64_t epoch);
  void postNetStatus(uint64_t epoch);
  bool emit(int32_t code, const ValueMap& param);
  bool fail(int32_t code, const std::string& message);
  // The readings as the UI is told them, in seconds: the position never before 0 or past the
  // end (the engine runs a little past it), what is playable from the position to the end.
  struct Times {
    double position;
    double duration;
    double playable;
  };
  Times times() const;
  ValueMap progressParam() const;
  // Forgets the current start: back to idle readings, its events dropped from now on.
  void abandon();
  // Has the engine read `ms` of media ahead of the position.
  void readAhead(int64_t ms);
  void setFlag(const char* name, bool value);
  void setDouble(const char* name, double value);
  void setString(const char* name, const std::string& value);
  void command(const std::vector<std::string>& args, uint64_t replyId = 0);

  const std::shared_ptr<TaskPoster> poster_;
  const MpvOptions options_;
  const std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
  // Declared before the engine: it must outlive the wakeup registration.
  std::unique_ptr<Waker> waker_;
  MpvEngine engine_;
  // Draws the engine's frames into `view_`; its context is handed to the engine's teardown.
  std::unique_ptr<MpvPicture> picture_;
  // Settles each source before its decoders start: its turn, its start.
  std::unique_ptr<MpvPreload> preload_;
  std::weak_ptr<NativeView> view_;
  int32_t renderMode_ = 0;
  // Not owned: the session sets itself and stays alive while it is set.
  TXVodPlayListener* delegate_ = nullptr;

  // Settings for the next start.
  TXVodPlayConfig config_;
  double startTimeSeconds_ = 0;
  bool autoPlay_ = true;

  // The current start, counted by `startVodPlay`; the engine's playlist entry id arrives with
  // the reply to the load.
  uint64_t loadToken_ = 0;
  bool loadPending_ = false;
  std::optional<int64_t> wantedEntry_;
  // The entry that the engine's event stream is about (0 between entries).
  int64_t engineEntry_ = 0;
  // Where the library's log lines of this start begin.
  uint64_t ffmpegMark_ = 0;
  int64_t progressIntervalMs_ = 1000;
  // How far ahead of the position the engine reads, in milliseconds of media (below 0: as far
  // as the engine reads by itself): the current start's bounds while it waits to play and once
  // it plays, and what the engine was told last.
  int64_t prepareAheadMs_ = 0;
  int64_t playAheadMs_ = -1;
  int64_t readAheadMs_ = INT64_MIN;
  // The current start's source as the proxy serves it (none for a local one), and those of
  // starts stopped or replaced whose end the engine has not reported yet: until then the engine
  // may still ask for them, and a route gone answers 404.
  std::unique_ptr<ProxyRoute> route_;
  std::vector<std::unique_ptr<ProxyRoute>> retired_;

  struct Course {
    bool loaded = false;    // the engine loaded the current entry
    bool prepared = false;  // "prepared" went out, with the readings asked at the first load
    int readingsDue = 0;    // replies still to come for the readings last asked
    bool hasVideo = true;   // as the readings say: a source without video has no first frame
    bool restarted = false;
    // The engine's video output is set up for this start: the frames from now on are its own.
    bool videoConfigured = false;
    bool firstFrame = false;
    bool frameShown = false;  // the engine's current frame is drawn into the bound view
    bool pausedForCache = false;
    bool seeking = false;     // a seek was asked and the engine has not played on after it
    bool seekQueued = false;  // the engine took that seek: its next restart ends it
    bool landing = false;     // the engine restarted after it: where, is asked
    bool movedOn = false;     // an entry ended and the engine goes on to the playlist's next
    bool skipping = false;    // to the entry wanted: the engine starts others before it
    // The engine's playlist, as its entries' ids in order, once the source turned out to be one;
    // the entries the source listed; whether they are renditions of one media (an HLS master
    // playlist's), which one of them says by being HLS itself.
    std::vector<int64_t> playlist;
    std::vector<int64_t> listed;
    bool renditions = false;
    // A rendition played to its end, and the engine was stopped before the next.
    bool endedEarly = false;
    bool eofReached = false;
    // Where playback was when the engine seeked by itself (at an end it did not play to).
    std::optional<double> endSeek;
    bool finished = false;          // ended or failed: nothing more is reported
    std::optional<int> endError;    // the engine's error code when the entry ended in error
    std::vector<LogLine> problems;  // the engine's warnings and errors, in its own words
    bool endReported = false;
    bool wasRunning = false;
    bool playAnnounced = false;
    bool waiting = false;  // for data, while playback should run
  };
  Course course_;
  bool paused_ = false;
  // Whether the media plays again from its start at its end: the player's own loop, on the end it
  // already tells apart from an end playback did not reach.
  bool loop_ = false;
  // Bumped whenever playback stops running, so that a pending tick finds itself overtaken.
  uint64_t tickEpoch_ = 0;
  // Count the readings asked at each load and the seeks asked, so that a late reply is told from
  // the one awaited.
  uint64_t readingsAsked_ = 0;
  uint64_t seeksAsked_ = 0;
  // Bumped whenever a wait for data begins or ends, so that a pending check finds itself late.
  uint64_t stallEpoch_ = 0;

  // Readings, as last reported.
  double position_ = 0;
  double duration_ = 0;
  double cacheEnd_ = 0;
  int32_t width_ = 0;
  int32_t height_ = 0;
  double fps_ = 0;
  double videoBitrate_ = 0;
  double audioBitrate_ = 0;
  int64_t cacheSpeed_ = 0;
};

// The proxy a maker makes where `options` give none: without a cache, with their network timeout.
std::shared_ptr<MediaProxy> makeMediaProxy(const MpvOptions& options);

// Makes engine players on the loop that `poster` reaches. The players share one teardown thread,
// which ends once the maker and every player it made are gone; each takes the engine the maker
// made ahead for it off the platform thread when one is ready (players/media/mpv_spare_engine.h).
TXVodPlayerMaker makeMpvPlayerMaker(std::shared_ptr<TaskPoster> poster, MpvOptions options = {});

}  // namespace vyn

#endif  // VYN_PLAYERS_MEDIA_MPV_PLAYER_H_
