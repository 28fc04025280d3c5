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

// A player is idle (no source: new, or after `stopPlay`) or started (from an accepted
// `startVodPlay` until the next `stopPlay` or start): preparing, then playing or paused, and at
// the end of the media ended. What the core relies on, per call, is said beside each.
//
// Callbacks: the player calls its delegate on the host's platform thread, the thread that calls
// the player, and only from its own tasks, never inside one of the calls below. It makes no
// callback from its destructor or after `setVodDelegate(nullptr)`, not even one it had queued,
// and none about a start that a later `stopPlay` or start replaced.
class TXVodPlayer {
 public:
  TXVodPlayer() = default;
  TXVodPlayer(const TXVodPlayer&) = delete;
  TXVodPlayer& operator=(const TXVodPlayer&) = delete;
  // Makes no callback.
  virtual ~TXVodPlayer() = default;

  // Callbacks go to `delegate` from now on, or stop with nullptr. The player does not own it; the
  // delegate must stay alive while it is set (a session owns its player, so it always does).
  virtual void setVodDelegate(TXVodPlayListener* delegate) = 0;
  virtual void setEnableHWAcceleration(bool enable) = 0;
  // 0 fills the view, 1 fits the picture inside it; applies at once, in any state.
  virtual void setRenderMode(int32_t mode) = 0;
  // 0 to 100; applies at once, in any state.
  virtual void setAudioPlayoutVolume(int32_t volume) = 0;
  // Draws the picture into `view`'s surface from now on, as the render mode says, until
  // `removeVideoWidget` or a setup on another view; the player keeps no ownership of it.
  virtual void setupVideoWidget(const std::shared_ptr<NativeView>& view, int32_t insertIndex) = 0;
  // Stops drawing and gives the view its background back (NativeView::showBackground).
  virtual void removeVideoWidget() = 0;
  // Applies to the next start.
  virtual void setConfig(const TXVodPlayConfig& config) = 0;
  // The next start begins at `playableStartTime(seconds)`.
  virtual void setStartTime(double seconds) = 0;
  // Whether the next start plays once prepared, or prepares and waits paused for `resume`.
  virtual void setIsAutoPlay(bool autoPlay) = 0;
  // Plays at `playableRate(rate)`, at once and for later starts; ignored where that is none.
  virtual void setRate(float rate) = 0;
  // Whether the media plays again from its start when it reaches its end, at once and for later
  // starts. A looping player sends no `kPlayEnd`: at each end it tells `kLoopPassEnd` and plays
  // on from the start (from the start of the media, not a start time the start began at), as a
  // seek there would, with no new first frame.
  virtual void setLoop(bool loop) = 0;
  // Idle or started: ends whatever played and starts `url`. 0 when the source is accepted; the
  // outcome then arrives as play events (a failure among them). Anything else: refused, and the
  // player is idle.
  virtual int32_t startVodPlay(const std::string& url) = 0;
  // Started: stops playback and forgets the source; the player is idle, its readings 0, and no
  // event of that start comes after. Idle: nothing.
  virtual void stopPlay() = 0;
  // Playing: pauses, the position holds. Preparing: the start waits paused once prepared.
  // Paused, ended or idle: nothing.
  virtual void pause() = 0;
  // Paused (a start without autoplay among them): plays on. Preparing: the start plays once
  // prepared. Playing, ended or idle (after `stopPlay` too): nothing; only a seek brings an ended
  // player back, and only a new start an idle one.
  virtual void resume() = 0;
  // Started: moves the position to `seconds`, held within the media, and keeps playing or paused
  // as it was; from the end it is paused there. Idle: nothing.
  virtual void seek(float seconds) = 0;

  // Readings, in seconds, as last known: never waiting for the player's work. 0 while idle.
  virtual float currentPlaybackTime() = 0;
  virtual float duration() = 0;
  virtual float playableDuration() = 0;
  // The video size in pixels, as displayed; 0 while unknown.
  virtual int32_t width() = 0;
  virtual int32_t height() = 0;
};

// The play event codes that the player sends and the plugin understands. Parameters, where a
// code has its own, are named beside it; every event may also carry the progress keys.
namespace vod_event {
inline constexpr int32_t kFirstFrame = 2003;        // first video frame shown
inline constexpr int32_t kPlayBegin = 2004;         // playback running
inline constexpr int32_t kProgress = 2005;          // progress tick, at the configured interval
inline constexpr int32_t kPlayEnd = 2006;           // end of the media reached
inline constexpr int32_t kLoading = 2007;           // playback stalled, loading
inline constexpr int32_t kVideoSizeChanged = 2009;  // "EVT_PARAM1" width, "EVT_PARAM2" height
inline constexpr int32_t kPrepared = 2013;          // source prepared
inline constexpr int32_t kLoadingEnd = 2014;        // loading finished
// The player's disk cache cannot be used for the start it plays: its source is read from the
// network alone; "EVT_MSG" says why. Once a start, when it begins or when the cache fails. The
// code is the plugin's own: an adapter tells its vendor's cache failure with it (docs/porting.md).
inline constexpr int32_t kCacheUnavailable = 2098;
// A looping player reached the end of the media and plays on from its start. The code is the
// plugin's own: an adapter tells its vendor's loop event with it (docs/porting.md).
inline constexpr int32_t kLoopPassEnd = 2099;

// Failures ("EVT_MSG" or "EVT_GET_MSG" may say what went wrong).
inline constexpr int32_t kNetDisconnect = -2301;  // unreachable, refused, timed out, cut off
inline constexpr int32_t kFileNotFound = -2303;   // no such file, HTTP 404
inline constexpr int32_t kSourceFail = -6001;     // cannot open or decode the source
inline constexpr int32_t kErrorCodes[] = {kNetDisconnect, kFileNotFound, -2305, -2306, kSourceFail,
                                          -6002,          -6003,         -6004, -6005, -6006,
                                          -6007,          -6009,         -6011};
}  // namespace vod_event

// The play event codes with which the player reports a failure (`vod_event::kErrorCodes`). Not
// a range: the codes between them mean other things.
bool isVodPlayErrorCode(int32_t code);

// The rate a player plays at when asked for `rate`: none (the request is ignored) for a rate that
// is not a positive number, NaN included; otherwise `rate` held within 0.01 to 100.
std::optional<float> playableRate(float rate);

// The position a player starts at when asked for `seconds`: 0 for NaN or a negative time,
// otherwise `seconds`.
double playableStartTime(double seconds);

// Makes a new idle player (the vendor's `init`).
using TXVodPlayerMaker = std::function<std::unique_ptr<TXVodPlayer>()>;

// Installs the process-wide maker and returns the one it replaces. Install it before the first
// view is created, on the platform thread; it is not synchronised.
TXVodPlayerMaker setTXVodPlayerMaker(TXVodPlayerMaker maker);

// A new player from `maker`. REQUIRES: `maker` makes one (the program stops with a message
// otherwise, since a session cannot exist without a player).
std::unique_ptr<TXVodPlayer> makeTXVodPlayer(const TXVodPlayerMaker& maker);
// A new player from the installed maker, on the same terms.
std::unique_ptr<TXVodPlayer> makeTXVodPlayer();

}  // namespace vyn

#endif  // VYN_PLATFORM_TX_VOD_PLAYER_H_
