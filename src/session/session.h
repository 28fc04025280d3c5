// A playback session: one vendor player, the few facts the plugin keeps about its playback, and
// the one outgoing message, the "event" invocation on the bound view's channel.
//
// Lifecycle. A session is in one of three states:
// - unbound: no channel. Every session starts here, and comes back here when the view it is
//   bound to goes away. The player keeps playing; its lifecycle events are kept (kept_events.h)
//   and the others dropped.
// - bound: a view's root and channel. The player draws into the root; events go to the channel.
//   Binding another view moves the session to that view, from either unbound or bound; the
//   events kept while unbound follow the bind's first "progress". A view may bind to wait for
//   "listen" (`BindEvents::kOnListen`): the picture moves at once, but until the view listens
//   its events are kept or dropped as while unbound; `listen` then sends the first "progress"
//   and the kept events, so that they reach a UI that set its channel's handler after the view
//   was made.
// - released: final, reached through `release` (the "dispose" command) from either state. The
//   listener is detached, the player stopped and its surface removed, the links cleared; nothing
//   is sent from then on, whatever is called.
//
// Commands act on the player in every state, as the UI sent them: a released session still
// passes them to its (stopped) player and reports nothing. The destructor makes no vendor call:
// the player goes with the session or, when the session was released and came with a pool
// (player_pool.h), back to the pool, which readies it for another session. The player's own
// promise (no callback after `setVodDelegate(nullptr)` or from its destructor) means no callback
// reaches a session that is gone.
//
// Ownership: the store and every view bound to a session share it; the session owns its player
// and refers to its view's root and channel weakly. Used on the host's platform thread only,
// where the vendor player also calls its listener back. Nothing is locked.
#ifndef VYN_SESSION_SESSION_H_
#define VYN_SESSION_SESSION_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/method_channel.h"
#include "platform/native_view.h"
#include "platform/tx_vod_player.h"
#include "platform/value.h"
#include "session/event_extras.h"
#include "session/event_translation.h"
#include "session/kept_events.h"
#include "session/player_pool.h"
#include "session/source_loading.h"

namespace vyn {

// When a bind's first "progress" and the kept events go out: at the bind, or at the bound view's
// "listen".
enum class BindEvents { kNow, kOnListen };

class TencentPlayerSession final : public TXVodPlayListener {
 public:
  // Takes `player` (an idle one, new or kept by `pool`) and configures it: registers as its
  // listener, hardware decoding on, render mode 1 (fit, as the fill flag starts false), volume
  // 100. Unbound. A session released before it goes gives its player back to `pool`, if that is
  // still there.
  explicit TencentPlayerSession(std::unique_ptr<TXVodPlayer> player,
                                std::weak_ptr<PlayerPool> pool = {});
  TencentPlayerSession(const TencentPlayerSession&) = delete;
  TencentPlayerSession& operator=(const TencentPlayerSession&) = delete;
  // Makes no vendor call; a released session's player goes back to its pool.
  ~TencentPlayerSession() override;

  // Binds the session to a view, replacing any earlier binding: the links point at `root` and
  // `channel`, the player's surface moves to `root` (`removeVideoWidget`, then
  // `setupVideoWidget(root, 0)`), the render mode follows the fill flag, and a first "progress"
  // goes out on `channel`, then the events kept while unbound, oldest first. With
  // `BindEvents::kOnListen` nothing goes out until `listen(channel)`, and the events meanwhile are
  // kept as while unbound. Released (not reachable through views, as a released session has left
  // the store): the same player calls, and nothing is sent.
  void bind(const std::shared_ptr<NativeView>& root, const std::shared_ptr<MethodChannel>& channel,
            BindEvents events = BindEvents::kNow);
  // The view of `channel` listens: when the session is bound to it and waits for it, events go to
  // `channel` from now on, beginning with a first "progress" and the kept events, oldest first;
  // when events go there already, one "progress" with the snapshot now. Otherwise (another view
  // bound since, or none): nothing.
  void listen(const std::shared_ptr<MethodChannel>& channel);
  // Undoes only the links that still point at this view: the surface (`removeVideoWidget`) where
  // `root` is the one bound, the channel where `channel` is (listening or not). A later view's
  // binding stays.
  void unbind(const std::shared_ptr<NativeView>& root,
              const std::shared_ptr<MethodChannel>& channel);
  // Unbound or bound: moves to released (detaches the listener, `stopPlay`, `removeVideoWidget`,
  // clears the links). Released: does nothing.
  void release();
  bool released() const { return released_; }
  // Whether the player took the source of the last start (a load's, or a "play" that starts it
  // again). Playing or not, stopped, ended or failed since: the session has a source until a
  // later start is refused.
  bool hasSource() const { return hasSource_; }
  // How many events the session keeps for the next view to bind.
  size_t keptEvents() const { return kept_.size(); }
  // The player the session owns, to look at (which one it is, say); driven only by the session.
  const TXVodPlayer& player() const { return *player_; }

  // Starts the source of `request` after stopping whatever played, with a new configuration, the
  // session's speed and fill mode, and reports "buffering" (accepted) or "error" (refused, with
  // the player's result in the message); the events kept while unbound, news of the old source,
  // are forgotten. No request (the arguments had no usable url): reports "error" "url required"
  // to a listening view (never kept: it is no news of a source) and changes nothing.
  void load(const std::optional<LoadRequest>& request);
  // `resume`, then "playing" with "buffering" false. Where resuming would play nothing, the last
  // load's source starts again instead, from the start of the media (not the load's start
  // position), with that load's headers and settings and autoplay on: after "stop" (the player
  // has forgotten its source), at the end of the media (unless a seek came since), and after a
  // start the player refused. It reports "playing" when the player accepts it, "error" as a load
  // does when not. Released: only `resume`.
  void play();
  // `pause`, then "paused".
  void pause();
  // `stopPlay`, then "paused" (with the stopped player's readings: position and duration 0); the
  // next first frame is reported again, the next "play" starts the last source again, and the
  // events kept of the stopped source are forgotten.
  void stop();
  // Reports "buffering" (with the position from before the seek), then seeks to `positionMs`.
  // REQUIRES: positionMs >= 0.
  void seek(int64_t positionMs);
  // Keeps `speed` for every later load and event, passes it to the player, reports "progress".
  void setSpeed(float speed);
  // `percentage` from 0 to 100, to the player; nothing is kept or reported.
  void setVolume(int32_t percentage);
  // Keeps the fill flag for every later bind and load, and sets the render mode; reports nothing.
  void setFillMode(bool fill);
  // Keeps whether the media plays again from its start at its end, for every later load and
  // restart, and passes it to the player at once; reports nothing. Each end a looping session
  // plays on from is reported as "looped", with the passes ended since the load ("loopCount"),
  // and never as "ended".
  void setLoop(bool loop);

  // The vendor's callbacks: each gives at most one event (see event_translation.h).
  void onPlayEvent(TXVodPlayer& player, int32_t event, const ValueMap* param) override;
  void onNetStatus(TXVodPlayer& player, const ValueMap* param) override;

  // The one outgoing message, which every operation above reports through: one "event" with
  // "type", "positionMs", "durationMs", "bufferedPositionMs" (the player's readings, asked for in
  // that order), "buffering" (false) and "playbackSpeed", each replaced by an extra of the same
  // key. Released: returns before asking the player anything. Unbound: the message is kept
  // when its type is kept (kept_events.h), else dropped.
  void event(std::string_view type, const ValueMap& extras = {});
  // The same message for the map that `extras` stands for, written without building it: the
  // snapshot's keys first, each holding the last value the extras set for it, then the extras'
  // other keys in the order they were first set.
  void event(std::string_view type, const EventExtras& extras);

 private:
  // Starts `request` on the player as `load` does; reports "error" and returns false when the
  // player refuses it.
  bool start(const LoadRequest& request);

  // Sends the bind's first "progress", then the kept events, oldest first, to `channel`.
  void greet(const std::shared_ptr<MethodChannel>& channel);

  std::unique_ptr<TXVodPlayer> player_;
  const std::weak_ptr<PlayerPool> pool_;
  std::weak_ptr<NativeView> renderView_;
  // Where events go; empty while the bound view waits to listen, whose channel is then
  // `awaitingListen_`.
  std::weak_ptr<MethodChannel> channel_;
  std::weak_ptr<MethodChannel> awaitingListen_;
  float playbackSpeed_ = 1.0f;
  bool fillMode_ = false;
  bool loop_ = false;
  bool released_ = false;
  // The last source given to the player; whether "stop" has made the player forget it since, and
  // whether the player reported its end since it started or last seeked. `hasSource_` tells a
  // start the player refused.
  std::optional<LoadRequest> lastLoad_;
  bool stopped_ = false;
  bool ended_ = false;
  // The first-frame flag and the last video size reported, kept for the translators.
  TranslationState translationState_;
  bool hasSource_ = false;
  KeptEvents kept_;
};

// The vendor render mode that goes with a fill flag: 0 fills the view, 1 fits inside it.
int32_t renderModeFor(bool fillMode);

}  // namespace vyn

#endif  // VYN_SESSION_SESSION_H_
