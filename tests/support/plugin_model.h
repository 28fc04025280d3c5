// A plain reference model of the plugin as docs/protocol.md describes it from the outside: what
// each view's channel hears (which events, in what order, with the snapshot entries the model can
// know) and what each vendor player is told, for a run of UI calls and player callbacks. It keeps
// a few facts per session (the view bound and whether it waits for "listen", the kept events, the
// first-frame flag and the last video size, the speed and fill flag, the last load, released) and
// per channel whether the UI has set its handler, with the one message the host keeps until then.
//
// It is fed what happens, in the order it happens: the UI's views and commands, the sessions
// channel's calls that are good, the players' callbacks and readings. It reuses the core's rules
// for reading arguments and converting numbers (value.h, source_loading.h, command_arguments.h,
// vendor_time.h), not its rules for events: those it writes out as the protocol states them, so a
// fault in the session, the handler or the kept events shows as a difference. Sessions are
// numbered in the order they are made, and players in the order they are made: a session takes
// an idle player that a disposed session left, the oldest first, before a new one, as the
// protocol's players kept for the next items say.
#ifndef VYN_TESTS_SUPPORT_PLUGIN_MODEL_H_
#define VYN_TESTS_SUPPORT_PLUGIN_MODEL_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/native_view.h"
#include "platform/value.h"
#include "players/doubles/player_log.h"
#include "session/source_loading.h"

namespace vyn::reference {

// An event as the model knows it: its type and the entries whose values it can tell ("buffering"
// and "playbackSpeed" always; the times where the player's readings are known and the vendor
// measured none; an error's message and code; a size's width and height).
struct KnownEvent {
  std::string type;
  ValueMap entries;
};

// What a view's channel carried: an event the UI received, or one the UI's end discarded before
// the UI set the channel's handler.
struct Heard {
  KnownEvent event;
  bool discarded = false;
};

// What a player reads. The times are unknown for a player that plays on its own (the simulated
// one); the size is what the player reports as its own.
struct Readings {
  std::optional<float> currentPlaybackTime = 0.0f;
  std::optional<float> duration = 0.0f;
  std::optional<float> playableDuration = 0.0f;
  int32_t width = 0;
  int32_t height = 0;
};

// "Does `actual` match what the model expected": empty when it does, else what differs.
std::string mismatch(const KnownEvent& expected, const ValueMap& actual);
std::string describe(const KnownEvent& event);

class PluginModel {
 public:
  // The protocol's limit on the events a session keeps for its next view.
  static constexpr size_t kKeptLimit = 16;

  // `newPlayer`: what a new player reads until told otherwise.
  explicit PluginModel(const Readings& newPlayer = {}) : newPlayer_(newPlayer) {}

  // The UI sets or takes away the handler of view `viewId`'s channel. Every channel has one
  // unless taken away; setting it hands over the message the host kept meanwhile.
  void setHandler(int64_t viewId);
  void clearHandler(int64_t viewId);

  // A view made under a free id, with the controller id and "waitForListen" the plugin reads
  // from its arguments; `root` is the view's surface, as the player is told to draw into it.
  void createView(int64_t viewId, int64_t controllerId, bool waitForListen,
                  const std::weak_ptr<NativeView>& root);
  void destroyView(int64_t viewId);
  // A command of the view's table, with its argument map (nullptr: none), on a live view.
  void command(int64_t viewId, std::string_view method, const ValueMap* args);
  // The sessions channel's "prepare" and "dispose" whose arguments are good, and the size of the
  // pool of idle players a good "configure" sets.
  void prepare(int64_t controllerId, const LoadRequest& request);
  void dispose(int64_t controllerId);
  void setPlayerPoolSize(int64_t size);

  // What player `player` answers from now on: its readings, and the result of a start.
  void setReadings(size_t player, const Readings& readings);
  void setStartResult(size_t player, int32_t result);
  // The player's callbacks, as the player makes them (a released session's player makes none).
  void playEvent(size_t player, int32_t code, const ValueMap* param);
  void netStatus(size_t player, const ValueMap* param);

  // What the channel of `viewId` has carried since the last call.
  std::vector<Heard> takeHeard(int64_t viewId);
  // Every call the player has been told, in order, readings left out.
  const std::vector<PlayerOp>& calls(size_t player) const;

  size_t sessionCount() const { return sessions_.size(); }
  size_t playerCount() const { return players_.size(); }
  // The player session `session` owns, and the session player `player` serves (none while idle).
  size_t playerOf(size_t session) const { return sessions_.at(session).player; }
  std::optional<size_t> sessionOfPlayer(size_t player) const { return players_.at(player).session; }
  // The controller id the session was made for.
  int64_t controllerOf(size_t session) const { return sessions_.at(session).controllerId; }
  // The session the store holds under `controllerId`, or none.
  std::optional<size_t> storeHolds(int64_t controllerId) const;
  size_t storeSize() const { return store_.size(); }
  // The session of a live view (the one it was given when made).
  std::optional<size_t> sessionOfView(int64_t viewId) const;
  // The view whose channel the session's events go to now, or none (no view bound, or it waits
  // for "listen", or the session is released).
  std::optional<int64_t> sendsTo(size_t session) const;
  size_t keptCount(size_t session) const { return sessions_.at(session).kept.size(); }
  bool released(size_t session) const { return sessions_.at(session).released; }

 private:
  struct Player {
    std::vector<PlayerOp> calls;
    Readings readings;
    int32_t startResult = 0;
    std::optional<size_t> session;  // the one it serves; none while idle in the pool, or gone
  };
  struct Session {
    int64_t controllerId = 0;
    size_t player = 0;
    std::optional<int64_t> boundView;  // where the picture goes and the events, once it listens
    bool waitsForListen = false;
    std::deque<KnownEvent> kept;
    float speed = 1.0f;
    bool fill = false;
    bool loop = false;
    int64_t loopPasses = 0;  // the ends a looping player played on from, since the last start
    std::optional<LoadRequest> lastLoad;
    bool hasSource = false;  // the player took the last start
    bool stopped = false;
    bool ended = false;  // the player reported the end, and no seek or start came since
    bool firstFrameSent = false;
    int64_t lastWidth = 0;
    int64_t lastHeight = 0;
    bool released = false;
  };
  struct View {
    int64_t controllerId;
    size_t session;
    std::weak_ptr<NativeView> root;
  };
  struct Channel {
    bool handler = true;
    std::optional<KnownEvent> waiting;  // the one message the host keeps without a handler
    std::vector<Heard> heard;
  };

  size_t findOrAdd(int64_t controllerId);
  // The calls of the player a session owns, and what that player reads.
  std::vector<PlayerOp>& calls(Session& s) { return players_[s.player].calls; }
  const Readings& readingsOf(const Session& s) const { return players_[s.player].readings; }
  // A released session that no live view holds any more goes: its player back to the pool.
  void letGoIfUnheld(size_t session);
  void bind(size_t session, int64_t viewId, bool waitForListen);
  void greet(size_t session);
  void release(size_t session);
  void load(size_t session, const std::optional<LoadRequest>& request);
  bool start(size_t session, const LoadRequest& request);
  void play(size_t session);
  void reportSize(size_t session, int64_t width, int64_t height, const ValueMap* param);

  // The event of `type` with the snapshot as far as it is known, the vendor's times (from
  // `param`) making the readings unknown.
  KnownEvent snapshot(const Session& s, std::string_view type, const ValueMap* param = nullptr);
  // Sends `event` to the view that listens, or keeps it (when of a kept type) or drops it.
  void emit(size_t session, KnownEvent event);
  void deliver(int64_t viewId, KnownEvent event);

  const Readings newPlayer_;
  std::vector<Player> players_;
  std::deque<size_t> idle_;  // the pool's players, the oldest first
  size_t poolSize_ = 2;
  std::vector<Session> sessions_;
  std::map<int64_t, size_t> store_;  // by controller id
  std::map<int64_t, View> views_;    // the live views
  std::map<int64_t, Channel> channels_;
};

}  // namespace vyn::reference

#endif  // VYN_TESTS_SUPPORT_PLUGIN_MODEL_H_
