// Operation sequences through the headless host and the plugin's registration: views created
// (under ids in use and ids used before; mostly with the channel's handler set first, sometimes
// only in a later step, as a UI sets it once the host has answered), destroyed, every command with
// good and bad arguments, raw call bytes, the sessions channel's "prepare" and "dispose" (and a
// name it does not know) with good and bad arguments, vendor events on the simulated or the
// recording player (whose readings and start result change too), clock advances, dispose.
//
// Every choice is read from the input in a statement of its own, so that an input means the same
// whichever order a compiler evaluates arguments in (the fuzzing build's clang and the replaying
// build's g++ differ).
//
// The loop runs until idle after each operation, so everything an operation causes reaches the UI
// before the next one, and each event can be charged to the operation that caused it. Checked
// after every operation:
// - every call is answered exactly once, and a known command on a live view not "not implemented";
//   a sessions call with success exactly when its arguments are good, else with one of the
//   channel's errors, or as not implemented for a name it does not know;
// - an event arrives only on the channel of the view its session is bound to, and only from a
//   session not disposed (a new view under a used id does not receive an old session's events);
// - against the reference model (support/plugin_model.h): each view channel carried exactly the
//   events the model has, in order, each received or discarded as the host's one-message buffer
//   keeps it, with the snapshot entries the model knows; each player was told exactly the calls
//   the model has (the simulated ones are logged, and their callbacks told to the model, by a tap
//   between player and session); each session keeps as many events as the model (at most 16);
// - the store holds exactly the sessions not disposed, each the one the views (or the prepare
//   that made it) were given;
// and when the input is done and everything is let go, no session or player is left alive.
// OPERATIONS_TRACE=1 prints each operation as it runs, to read a failing input by.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "check.h"
#include "host/headless_host.h"
#include "platform/standard_message_codec.h"
#include "platform/standard_method_codec.h"
#include "platform/tx_vod_player.h"
#include "platform/value.h"
#include "players/doubles/player_log.h"
#include "players/doubles/recording_player.h"
#include "players/sim/sim_player.h"
#include "plugin/command_table.h"
#include "plugin/player_view.h"
#include "plugin/plugin.h"
#include "plugin/sessions_channel.h"
#include "session/kept_events.h"
#include "session/session.h"
#include "session/session_store.h"
#include "session/source_loading.h"
#include "support/plugin_model.h"
#include "support/value_printing.h"

namespace vyn {
namespace {

using fuzz::check;

constexpr int64_t kViewIds = 6;      // few, so that ids are reused
constexpr int64_t kControllers = 4;  // few, so that views share sessions

// The view's commands, as the handler's table lists them, and one name that is none.
size_t methodCount() { return commandTable().size() + 1; }
std::string methodName(size_t index) {
  return index < commandTable().size() ? std::string(commandTable()[index].method)
                                       : std::string("noSuchMethod");
}
bool isKnownMethod(size_t index) { return index < commandTable().size(); }

// The sessions channel's commands, as its table lists them, and one name that is none.
size_t sessionsMethodCount() { return sessionsCommandTable().size() + 1; }
std::string sessionsMethodName(size_t index) {
  return index < sessionsCommandTable().size() ? std::string(sessionsCommandTable()[index].method)
                                               : std::string("Prepare");
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Values a command argument may hold: of the right kind, of another, at the edges.
Value pickScalar(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange<int>(0, 14)) {
    case 0:
      return Value();
    case 1:
      return Value(in.ConsumeBool());
    case 2:
      return Value(in.ConsumeIntegral<int32_t>());
    case 3:
      return Value(in.ConsumeIntegral<int64_t>());
    case 4:
      return Value(in.ConsumeIntegralInRange<int32_t>(-1, 70000));
    case 5:
      return Value(in.ConsumeFloatingPoint<double>());
    case 6:
      return Value(in.ConsumeFloatingPointInRange<double>(-1.0, 4.0));
    case 7:
      return Value(kNaN);
    case 8:
      return Value(std::numeric_limits<double>::infinity());
    case 9:
      return Value("sim://clip?duration=3000&stall=800:400");
    case 10:
      return Value("sim://short?duration=400&prepare=0&width=0&height=0");
    case 11:
      return Value("sim://bad?fail=-2301&failAt=300");
    case 12:
      return Value("http://unreachable.invalid/a.mp4");
    case 13:
      return Value(in.ConsumeRandomLengthString(48));
    default:
      return Value(ValueList{Value(int32_t{1})});
  }
}

// Every key a command of either channel reads, as their tables list them.
const std::vector<std::string>& argumentKeys() {
  static const std::vector<std::string> kKeys = [] {
    std::set<std::string> keys;
    for (const Command& c : commandTable())
      keys.insert(c.argumentKeys.begin(), c.argumentKeys.end());
    for (const SessionsCommand& c : sessionsCommandTable()) {
      keys.insert(c.argumentKeys.begin(), c.argumentKeys.end());
    }
    return std::vector<std::string>(keys.begin(), keys.end());
  }();
  return kKeys;
}
const std::string& pickKey(FuzzedDataProvider& in) {
  return argumentKeys()[in.ConsumeIntegralInRange<size_t>(0, argumentKeys().size() - 1)];
}

// A command's or a creation's arguments: none, a map of likely and unlikely entries, a map
// with a key that is no text, or a value decoded from the input's own bytes.
Value pickArguments(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange<int>(0, 4)) {
    case 0:
      return Value();
    case 1:
    case 2: {
      ValueMap map;
      const int entries = in.ConsumeIntegralInRange<int>(0, 4);
      for (int i = 0; i < entries; ++i) {
        const std::string& key = pickKey(in);
        if (key == kLoadHeadersKey && in.ConsumeBool()) {
          map.set(key, Value(ValueMap{{Value("Referer"), pickScalar(in)}}));
        } else {
          map.set(key, pickScalar(in));
        }
      }
      return Value(std::move(map));
    }
    case 3:
      return Value(ValueMap{{Value(int32_t{1}), pickScalar(in)}, {Value("url"), pickScalar(in)}});
    default: {
      const std::string bytes = in.ConsumeRandomLengthString(64);
      Decoded<Value> decoded = StandardMessageCodec::sharedInstance().decodeMessage(
          ByteSpan(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
      return decoded.ok() ? decoded.value() : Value();
    }
  }
}

const int32_t kPlayEvents[] = {vod_event::kFirstFrame,
                               vod_event::kPlayBegin,
                               vod_event::kProgress,
                               vod_event::kPlayEnd,
                               vod_event::kLoading,
                               vod_event::kVideoSizeChanged,
                               vod_event::kPrepared,
                               vod_event::kLoadingEnd,
                               vod_event::kLoopPassEnd,
                               vod_event::kCacheUnavailable,
                               vod_event::kNetDisconnect,
                               vod_event::kFileNotFound,
                               vod_event::kSourceFail,
                               2001,
                               0};
const char* const kParamKeys[] = {
    "EVT_MSG",           "EVT_PARAM1",   "EVT_PARAM2",    "EVT_PLAY_PROGRESS",
    "EVT_PLAY_DURATION", "NET_SPEED",    "VIDEO_BITRATE", "EVT_PLAYABLE_DURATION",
    "VIDEO_WIDTH",       "VIDEO_HEIGHT", "EVT_GET_MSG",   "EVT_PLAY_PROGRESS_MS"};

std::optional<ValueMap> pickParam(FuzzedDataProvider& in) {
  if (in.ConsumeBool()) return std::nullopt;
  ValueMap map;
  const int entries = in.ConsumeIntegralInRange<int>(0, 3);
  for (int i = 0; i < entries; ++i) {
    const char* key = kParamKeys[in.ConsumeIntegralInRange<size_t>(0, std::size(kParamKeys) - 1)];
    map.set(key, pickScalar(in));
  }
  return map;
}

// A simulated player whose calls are logged and whose callbacks the model hears before the
// session does, as a test that fires a recording player's callbacks knows what it fired.
class TappedSimPlayer final : public LoggingPlayer {
 public:
  using Heard =
      std::function<void(SimPlayer& sim, std::optional<int32_t> playEvent, const ValueMap* param)>;

  TappedSimPlayer(std::unique_ptr<SimPlayer> sim, PlayerOpSink log, Heard heard)
      : LoggingPlayer(std::move(sim), std::move(log)), tap_(*this, std::move(heard)) {}

  SimPlayer& sim() { return static_cast<SimPlayer&>(inner()); }

  void setVodDelegate(TXVodPlayListener* delegate) override {
    tap_.target = delegate;
    LoggingPlayer::setVodDelegate(delegate != nullptr ? &tap_ : nullptr);
  }

 private:
  struct Tap final : TXVodPlayListener {
    Tap(TappedSimPlayer& p, Heard h) : player(p), heard(std::move(h)) {}
    void onPlayEvent(TXVodPlayer& from, int32_t code, const ValueMap* param) override {
      heard(player.sim(), code, param);
      if (target != nullptr) target->onPlayEvent(from, code, param);
    }
    void onNetStatus(TXVodPlayer& from, const ValueMap* param) override {
      heard(player.sim(), std::nullopt, param);
      if (target != nullptr) target->onNetStatus(from, param);
    }
    TappedSimPlayer& player;
    Heard heard;
    TXVodPlayListener* target = nullptr;  // the session, while it is the delegate
  };
  Tap tap_;
};

// One input's world: the host, the plugin registered on it with a store and players of its own,
// the UI end of every channel, and the reference model that everything is checked against.
class World {
 public:
  explicit World(bool simulated) : simulated_(simulated) {
    clock_ = std::make_shared<SimClock>(host_->loop());
    TXVodPlayerMaker maker;
    if (simulated_) {
      std::weak_ptr<SimClock> clock = clock_;
      maker = [this, clock]() -> std::unique_ptr<TXVodPlayer> {
        const size_t index = sims_.size();
        auto sim = std::make_unique<SimPlayer>(clock);
        sims_.push_back({sim.get(), sim->liveness(), {{"create"}}});
        return std::make_unique<TappedSimPlayer>(
            std::move(sim),
            [this, index](const PlayerOp& op) {
              if (!isPlayerReading(op.name)) sims_[index].calls.push_back(op);
            },
            [this, index](SimPlayer& player, std::optional<int32_t> code, const ValueMap* param) {
              // Its times move with the clock; its size is what it reports as its own.
              model_.setReadings(index, {std::nullopt, std::nullopt, std::nullopt, player.width(),
                                         player.height()});
              if (code) {
                model_.playEvent(index, *code, param);
              } else {
                model_.netStatus(index, param);
              }
            });
      };
    } else {
      maker = recordings_.maker();
    }
    VynTencentPlayerPlugin::registerWith(host_->registrar(), PlayerViewContext{store_, maker});
    host_->uiMessenger()->setMessageHandler(
        kSessionsChannelName, [](std::vector<uint8_t>, BinaryReply) {
          check(false, "the plugin sent something on the sessions channel");
        });
    host_->uiMessenger()->setDiscardObserver(
        [this](const std::string& channel, const std::vector<uint8_t>& message) {
          heard(channel, message, /*discarded=*/true);
        });
  }

  ~World() {
    // As the host goes: views first, then the store (which the view factory shares) and the
    // sessions it holds, while the loop is still there for the players to cancel what they posted.
    for (int64_t id = 0; id < kViewIds; ++id) host_->destroyView(id);
    store_.reset();
    host_.reset();
    for (const std::weak_ptr<TencentPlayerSession>& s : made_) {
      check(s.expired(), "a session outlives the host and its views");
    }
    for (const Sim& sim : sims_) check(sim.alive.expired(), "a player outlives its session");
  }

  void step(FuzzedDataProvider& in) {
    allowed_.clear();
    what_ = "nothing";
    switch (in.ConsumeIntegralInRange<int>(0, 12)) {
      case 0:
      case 1:
        create(in.ConsumeIntegralInRange<int64_t>(0, kViewIds - 1), in);
        break;
      case 2:
        destroy(in.ConsumeIntegralInRange<int64_t>(0, kViewIds - 1));
        break;
      case 3:
      case 4:
      case 5: {
        const int64_t id = in.ConsumeIntegralInRange<int64_t>(0, kViewIds - 1);
        const size_t method = in.ConsumeIntegralInRange<size_t>(0, methodCount() - 1);
        call(id, method, pickArguments(in));
        break;
      }
      case 6: {
        // Bytes that may be no method call at all.
        const int64_t id = in.ConsumeIntegralInRange<int64_t>(0, kViewIds - 1);
        const std::string raw = in.ConsumeRandomLengthString(64);
        sendRaw(id, Bytes(raw.begin(), raw.end()));
        break;
      }
      case 7: {
        // A call still on its way when its view goes: answered once, by the messenger.
        const int64_t id = in.ConsumeIntegralInRange<int64_t>(0, kViewIds - 1);
        const size_t method = in.ConsumeIntegralInRange<size_t>(0, methodCount() - 1);
        call(id, method, pickArguments(in), /*thenDestroy=*/true);
        break;
      }
      case 8:
        vendorEvent(in);
        break;
      case 9:
        sessionsCall(in);
        break;
      case 10:
        if (simulated_) {
          const int64_t ms = in.ConsumeIntegralInRange<int64_t>(0, 4000);
          what_ = "advance " + std::to_string(ms) + " ms";
          advance(ms);
        } else {
          vendorEvent(in);
        }
        break;
      case 11:
        if (simulated_) {
          vendorEvent(in);
        } else {
          setReadings(in);
        }
        break;
      default:
        // The UI sets the handler of a channel it created a view on without one.
        setHandlerLater(in.ConsumeIntegralInRange<int64_t>(0, kViewIds - 1));
        break;
    }
    host_->loop().runUntilIdle();
    static const bool trace = std::getenv("OPERATIONS_TRACE") != nullptr;
    if (trace) std::fprintf(stderr, "%s\n", what_.c_str());
    checkAfterStep();
  }

 private:
  struct Sim {
    SimPlayer* player;  // owned by its session; valid while `alive` has not expired
    std::weak_ptr<const void> alive;
    std::vector<PlayerOp> calls;  // readings left out
  };
  // An event that reached the UI's end of a view channel: received, or discarded from the buffer.
  struct HeardEvent {
    ValueMap event;
    bool discarded;
  };
  struct Call {
    bool live;   // sent to a live view
    bool known;  // a known command
    int answers = 0;
  };
  // What a sessions call must be answered with.
  enum class Answer { kSuccess, kError, kNotImplemented };

  // The UI's handler of the view channel `id`, from now on.
  void setHandler(int64_t id) {
    const std::string channel = playerViewChannelName(id);
    if (!handled_.insert(id).second) return;
    // What the host kept for the channel comes now, as the model knows.
    allowed_.insert(channel);
    model_.setHandler(id);
    host_->uiMessenger()->setMessageHandler(
        channel, [this, channel](std::vector<uint8_t> message, BinaryReply reply) {
          if (allowed_.count(channel) == 0) {
            fuzz::fail("after " + what_ + ": an event on " + channel +
                       ", which no live session of this step is bound to");
          }
          heard(channel, message, /*discarded=*/false);
          if (reply) reply(StandardMethodCodec::sharedInstance().encodeResponse(Value()));
        });
  }

  void setHandlerLater(int64_t id) {
    if (handled_.count(id) != 0) return;
    what_ = "the UI sets the handler of view " + std::to_string(id);
    setHandler(id);
  }

  // An event on `channel`, received or discarded by the UI's end.
  void heard(const std::string& channel, const std::vector<uint8_t>& message, bool discarded) {
    Decoded<MethodCall> call = StandardMethodCodec::sharedInstance().decodeMethodCall(message);
    check(call.ok() && call.value().method == "event",
          "the plugin sent something other than an event on " + channel);
    const ValueMap* event = readTextKeyedMap(call.value().arguments);
    check(event != nullptr && event->find("type") != nullptr &&
              readText(*event->find("type")) != nullptr,
          "an event without a type on " + channel);
    heard_[channel].push_back({*event, discarded});
  }

  // The channels a session's events may reach in this step.
  void allowEventsOf(std::optional<size_t> session) {
    if (!session) return;
    if (const std::optional<int64_t> view = model_.sendsTo(*session)) {
      allowed_.insert(playerViewChannelName(*view));
    }
  }

  void create(int64_t id, FuzzedDataProvider& in) {
    // Mostly as a UI may, the channel's handler set first; sometimes only once the host has
    // answered, as a UI sets it in its view-created callback, so that what the view sends while
    // it is made waits in the host's buffer (or is discarded from it) until a later step.
    what_ = "create view " + std::to_string(id);
    const bool inUse = views_.count(id) != 0;
    const bool handlerLater = in.ConsumeIntegralInRange<int>(0, 3) == 0;
    if (inUse) {
      // The creation fails; the channel stays as it is.
    } else if (!handlerLater) {
      setHandler(id);
    } else {
      if (handled_.erase(id) != 0) {
        host_->uiMessenger()->setMessageHandler(playerViewChannelName(id), nullptr);
      }
      model_.clearHandler(id);
    }
    const bool fromBytes = in.ConsumeIntegralInRange<int>(0, 7) == 0;
    std::optional<Value> args;
    std::optional<Bytes> raw;
    if (fromBytes) {
      const std::string bytes = in.ConsumeRandomLengthString(32);
      raw = Bytes(bytes.begin(), bytes.end());
    } else if (in.ConsumeBool()) {
      // Mostly a controller id of the few in use, sometimes none or of another kind; and a view
      // that waits for "listen", or says so with a value of another kind.
      ValueMap map;
      if (in.ConsumeBool()) {
        map.set(kWaitForListenKey, in.ConsumeBool() ? Value(true) : pickScalar(in));
      }
      switch (in.ConsumeIntegralInRange<int>(0, 3)) {
        case 0:
          map.set("controllerId", Value(in.ConsumeIntegralInRange<int32_t>(0, kControllers - 1)));
          break;
        case 1:
          map.set("controllerId", Value(in.ConsumeIntegralInRange<int64_t>(0, kControllers - 1)));
          break;
        case 2:
          map.set("controllerId", pickScalar(in));
          break;
        default:
          break;
      }
      args = Value(std::move(map));
    } else if (in.ConsumeBool()) {
      args = pickArguments(in);
    }
    // Small frames, empty ones and odd ones: a simulated player paints every frame it shows, and
    // a frame of a real size would cost most of the run (up to 800 s of clock pass in one input).
    static const Rect kFrames[] = {{0, 0, 16, 9}, {0, 0, 0, 0},     {0, 0, 1, 1},
                                   {3, 5, 7, 13}, {0, 0, 2.5, 1.5}, {0, 0, 40, 30}};
    const Rect frame = kFrames[in.ConsumeIntegralInRange<size_t>(0, std::size(kFrames) - 1)];
    const size_t storeBefore = store_->size();
    const HeadlessHost::Creation creation =
        raw ? host_->createViewFromBytes(id, kPlayerViewType, raw, frame)
            : host_->createView(id, kPlayerViewType, args, frame);
    if (inUse) {
      check(!creation.ok(), "a second view under a live id");
      return;
    }
    if (!creation.ok()) return;  // bytes that do not decode

    // Which controller the view took, as the plugin reads its arguments.
    const Value* given = nullptr;
    Value decodedArgs;
    if (raw) {
      Decoded<Value> d = StandardMessageCodec::sharedInstance().decodeMessage(*raw);
      if (d.ok()) decodedArgs = d.value();
      given = &decodedArgs;
    } else if (args) {
      given = &*args;
    }
    const ValueMap* map = given != nullptr ? readTextKeyedMap(*given) : nullptr;
    const int64_t controller = readIn(map, "controllerId", readInt64).value_or(id);
    const bool waits = playerViewWaitsForListen(map);
    what_ = "create view " + std::to_string(id) + " (controller " + std::to_string(controller) +
            (waits ? ", waitForListen" : "") + (handlerLater ? ", handler later" : "") + ")";
    const std::optional<size_t> known = model_.storeHolds(controller);
    model_.createView(id, controller, waits, creation.root);
    views_.insert(id);
    const std::shared_ptr<TencentPlayerSession> session = store_->find(controller);
    check(session != nullptr, "a new view's session is not in the store");
    if (known) {
      check(made_[*known].lock() == session, "a view under a known controller got a new session");
      check(store_->size() == storeBefore, "the store grew for a known controller");
    } else {
      check(store_->size() == storeBefore + 1, "a new session is not the only one added");
    }
    allowEventsOf(model_.sessionOfView(id));
  }

  void destroy(int64_t id) {
    what_ = "destroy view " + std::to_string(id);
    const bool live = views_.erase(id) != 0;
    check(host_->destroyView(id) == live, "destroying a view the host did or did not have");
    model_.destroyView(id);
  }

  void call(int64_t id, size_t method, const Value& arguments, bool thenDestroy = false) {
    const std::string name = methodName(method);
    what_ = "call " + name + " " + describe(arguments) + " on view " + std::to_string(id);
    send(id, StandardMethodCodec::sharedInstance().encodeMethodCall({name, arguments}),
         isKnownMethod(method));
    if (thenDestroy) {
      destroy(id);
      what_ = "call " + name + " on view " + std::to_string(id) + ", which goes at once";
      calls_.back().live = false;  // it arrives after its view is gone
      return;
    }
    if (isKnownMethod(method)) served(id, name, arguments);
  }

  // Bytes that, when they happen to be a call of a known command, act as one.
  void sendRaw(int64_t id, Bytes bytes) {
    what_ = "raw bytes on view " + std::to_string(id);
    Decoded<MethodCall> decoded = StandardMethodCodec::sharedInstance().decodeMethodCall(bytes);
    bool known = false;
    if (decoded.ok()) {
      for (const Command& c : commandTable()) known = known || c.method == decoded.value().method;
    }
    send(id, std::move(bytes), known);
    if (known) served(id, decoded.value().method, decoded.value().arguments);
  }

  // A known command that reaches view `id`, if it is live.
  void served(int64_t id, const std::string& method, const Value& arguments) {
    if (views_.count(id) == 0) return;
    model_.command(id, method, readTextKeyedMap(arguments));
    allowEventsOf(model_.sessionOfView(id));
  }

  // A call on the sessions channel: mostly a controller id of the few and a source, sometimes
  // anything. What it must do is worked out with the plugin's own argument rules.
  void sessionsCall(FuzzedDataProvider& in) {
    const std::string method =
        sessionsMethodName(in.ConsumeIntegralInRange<size_t>(0, sessionsMethodCount() - 1));
    Value arguments;
    if (in.ConsumeBool()) {
      ValueMap map;
      map.set("controllerId", in.ConsumeBool()
                                  ? Value(in.ConsumeIntegralInRange<int32_t>(0, kControllers - 1))
                                  : pickScalar(in));
      if (in.ConsumeBool()) map.set("url", pickScalar(in));
      if (in.ConsumeBool()) {
        map.set(kPlayerPoolSizeKey, Value(in.ConsumeIntegralInRange<int32_t>(-1, 3)));
      }
      if (in.ConsumeBool()) {
        const std::string& key = pickKey(in);
        map.set(key, pickScalar(in));
      }
      arguments = Value(std::move(map));
    } else {
      arguments = pickArguments(in);
    }
    what_ = "sessions " + method + " " + describe(arguments);
    const ValueMap* args = readTextKeyedMap(arguments);
    const std::optional<int64_t> controller = readControllerId(args);
    const std::optional<LoadRequest> request = readLoadRequest(args);
    const bool known = method != "Prepare";
    // What the protocol says each call deserves; a preload has no preloader here, so it fails.
    const std::optional<int64_t> poolSize = readIn(args, kPlayerPoolSizeKey, readInt64);
    bool good = false;
    if (method == "prepare") good = controller && request;
    if (method == "dispose") good = controller.has_value();
    if (method == "configure") good = goodConfiguration(args);
    if (method == "cancelPreload") {
      const std::string* url = readIn(args, kLoadUrlKey, readText);
      const std::string* key = readIn(args, kLoadCacheKeyKey, readText);
      good = (url != nullptr && !trimUrl(*url).empty()) || (key != nullptr && !key->empty());
    }
    const Answer answer = !known ? Answer::kNotImplemented
                          : good ? Answer::kSuccess
                                 : Answer::kError;

    const size_t index = calls_.size();
    calls_.push_back(Call{true, known});
    host_->uiMessenger()->send(
        kSessionsChannelName,
        StandardMethodCodec::sharedInstance().encodeMethodCall({method, arguments}),
        [this, index, answer](std::vector<uint8_t> reply) {
          ++calls_[index].answers;
          checkAnswer(reply, answer);
        });
    if (answer != Answer::kSuccess || method == "cancelPreload") return;
    if (method == "configure") {
      if (poolSize) model_.setPlayerPoolSize(*poolSize);
      return;
    }
    if (method == "dispose") {
      model_.dispose(*controller);
      return;
    }
    model_.prepare(*controller, *request);
    // A session without a source loads it, and its bound view hears of it.
    allowEventsOf(model_.storeHolds(*controller));
  }

  static void checkAnswer(const std::vector<uint8_t>& reply, Answer answer) {
    if (answer == Answer::kNotImplemented) {
      check(reply.empty(), "a name the sessions channel does not know was answered");
      return;
    }
    Decoded<MethodResponse> decoded = StandardMethodCodec::sharedInstance().decodeResponse(reply);
    check(decoded.ok(), "a sessions reply that does not decode");
    if (answer == Answer::kSuccess) {
      check(decoded.value() == MethodResponse(Value()), "a good sessions call not a success");
      return;
    }
    const MethodError* error = std::get_if<MethodError>(&decoded.value());
    check(error != nullptr, "a bad sessions call answered without an error");
    bool listed = error->code == preload_failure::kUnsupported;
    for (const SessionsError& e : kSessionsErrors) {
      listed = listed || (error->code == e.code && error->message == e.message);
    }
    check(listed, "a sessions error that is not among the channel's: " + error->code);
  }

  // A "configure" names at least one of its settings, each of its kind.
  static bool goodConfiguration(const ValueMap* args) {
    struct Setting {
      std::string_view key;
      bool flag;
    };
    constexpr Setting kSettings[] = {{kPlayerPoolSizeKey, false},
                                     {kPreloadConcurrencyKey, false},
                                     {kPreloadNewestFirstKey, true},
                                     {kCacheMaxBytesKey, false}};
    bool any = false;
    for (const Setting& setting : kSettings) {
      const Value* value = findIn(args, setting.key);
      if (value == nullptr) continue;
      const bool ofItsKind =
          setting.flag ? readBool(*value).has_value() : readInt64(*value).has_value();
      if (!ofItsKind) return false;
      any = true;
    }
    return any;
  }

  void send(int64_t id, Bytes bytes, bool known) {
    // A channel the UI created a view on without a handler keeps it so until the UI sets it.
    if (views_.count(id) == 0 || handled_.count(id) != 0) setHandler(id);
    const size_t index = calls_.size();
    calls_.push_back(Call{views_.count(id) != 0, known});
    host_->uiMessenger()->send(playerViewChannelName(id), std::move(bytes),
                               [this, index](std::vector<uint8_t> reply) {
                                 Call& c = calls_[index];
                                 ++c.answers;
                                 if (c.live && c.known) {
                                   check(!reply.empty(), "a known command was not implemented");
                                 }
                               });
  }

  size_t playerCount() const { return simulated_ ? sims_.size() : recordings_.count(); }
  std::vector<PlayerOp> playerCalls(size_t index) const {
    return simulated_ ? sims_[index].calls : recordings_.player(index)->commands();
  }

  void vendorEvent(FuzzedDataProvider& in) {
    if (playerCount() == 0) return;
    const size_t index = in.ConsumeIntegralInRange<size_t>(0, playerCount() - 1);
    const bool playEvent = in.ConsumeIntegralInRange<int>(0, 3) != 0;
    const int32_t code =
        in.ConsumeBool()
            ? kPlayEvents[in.ConsumeIntegralInRange<size_t>(0, std::size(kPlayEvents) - 1)]
            : in.ConsumeIntegral<int32_t>();
    const std::optional<ValueMap> param = pickParam(in);
    what_ = "player " + std::to_string(index) + " " +
            (playEvent ? "play event " + std::to_string(code) : std::string("net status")) + " " +
            (param ? describe(*param) : std::string("(no param)"));
    allowEventsOf(model_.sessionOfPlayer(index));
    const ValueMap* p = param ? &*param : nullptr;
    if (simulated_) {
      // The tap tells the model, as the player calls back.
      const Sim& sim = sims_[index];
      if (sim.alive.expired()) return;
      if (playEvent) {
        sim.player->firePlayEvent(code, p);
      } else {
        sim.player->fireNetStatus(p);
      }
      return;
    }
    if (playEvent) {
      model_.playEvent(index, code, p);
      recordings_.player(index)->firePlayEvent(code, param);
    } else {
      model_.netStatus(index, p);
      recordings_.player(index)->fireNetStatus(param);
    }
  }

  // New readings, video size and start result for a recording player.
  void setReadings(FuzzedDataProvider& in) {
    if (playerCount() == 0) return;
    const size_t index = in.ConsumeIntegralInRange<size_t>(0, playerCount() - 1);
    static const float kSeconds[] = {
        0.0f, 0.5f, 2.5f, 4.0f, 3600.125f, -1.0f, std::numeric_limits<float>::quiet_NaN()};
    static const int32_t kSides[] = {0, 640, 360, 1, -5};
    static const int32_t kResults[] = {0, -1, 7};
    const auto pick = [&](const auto& from) {
      return from[in.ConsumeIntegralInRange<size_t>(0, std::size(from) - 1)];
    };
    const reference::Readings r{pick(kSeconds), pick(kSeconds), pick(kSeconds), pick(kSides),
                                pick(kSides)};
    const int32_t result = pick(kResults);
    what_ = "player " + std::to_string(index) + " readings " +
            std::to_string(*r.currentPlaybackTime) + ", " + std::to_string(*r.duration) + ", " +
            std::to_string(*r.playableDuration) + ", " + std::to_string(r.width) + "x" +
            std::to_string(r.height) + ", start result " + std::to_string(result);
    const std::shared_ptr<RecordingPlayerState> player = recordings_.player(index);
    player->setCurrentPlaybackTime(*r.currentPlaybackTime);
    player->setDuration(*r.duration);
    player->setPlayableDuration(*r.playableDuration);
    player->setVideoSize(r.width, r.height);
    player->setStartResult(result);
    model_.setReadings(index, r);
    model_.setStartResult(index, result);
  }

  void advance(int64_t ms) {
    for (size_t i = 0; i < model_.sessionCount(); ++i) allowEventsOf(i);
    host_->loop().advance(ms);
  }

  void checkAfterStep() {
    for (size_t i = 0; i < calls_.size(); ++i) {
      check(calls_[i].answers == 1,
            "a call answered " + std::to_string(calls_[i].answers) + " times");
    }
    checkStore();
    checkHeard();
    checkPlayerCalls();
  }

  // The store holds exactly the sessions not disposed, each the one its views were given.
  void checkStore() {
    if (playerCount() != model_.playerCount()) {
      fuzz::fail("after " + what_ + ": " + std::to_string(playerCount()) +
                 " players made, where the model has " + std::to_string(model_.playerCount()));
    }
    // A session made in this step, by a view or a prepare, as the store holds it.
    while (made_.size() < model_.sessionCount()) {
      const std::shared_ptr<TencentPlayerSession> found =
          store_->find(model_.controllerOf(made_.size()));
      if (found == nullptr) fuzz::fail("after " + what_ + ": a session made is not in the store");
      made_.push_back(found);
    }
    if (store_->size() != model_.storeSize()) {
      fuzz::fail("after " + what_ + ": the store holds " + std::to_string(store_->size()) +
                 " sessions, not the " + std::to_string(model_.storeSize()) + " not disposed");
    }
    for (size_t i = 0; i < made_.size(); ++i) {
      const std::shared_ptr<TencentPlayerSession> session = made_[i].lock();
      if (!session) continue;
      if (model_.released(i)) {
        check(session->released(), "a disposed session is not released");
        continue;
      }
      check(!session->released(), "the store holds a disposed session");
      check(store_->find(model_.controllerOf(i)) == session, "the store holds another session");
      check(session->keptEvents() <= KeptEvents::kLimit, "a session keeps more than 16 events");
      if (session->keptEvents() != model_.keptCount(i)) {
        fuzz::fail("after " + what_ + ": session " + std::to_string(i) + " keeps " +
                   std::to_string(session->keptEvents()) + " events for its next view, the model " +
                   std::to_string(model_.keptCount(i)) + " (of at most " +
                   std::to_string(reference::PluginModel::kKeptLimit) + ")");
      }
      if (model_.sendsTo(i)) {
        check(session->keptEvents() == 0, "a session that sends to its view keeps events");
      }
    }
  }

  // Each view channel carried exactly the events the model expects, in order, received or
  // discarded as the host's buffer keeps them.
  void checkHeard() {
    for (int64_t id = 0; id < kViewIds; ++id) {
      const std::string channel = playerViewChannelName(id);
      const std::vector<reference::Heard> expected = model_.takeHeard(id);
      const std::vector<HeardEvent> actual = std::exchange(heard_[channel], {});
      const std::string where = "after " + what_ + ": " + channel + " ";
      for (size_t i = 0; i < std::max(expected.size(), actual.size()); ++i) {
        const auto nth = [&] {
          return "event " + std::to_string(i + 1) + " of " + std::to_string(actual.size()) +
                 " (the model has " + std::to_string(expected.size()) + "): ";
        };
        if (i >= actual.size()) {
          fuzz::fail(where + "misses " + nth() + reference::describe(expected[i].event) +
                     (expected[i].discarded ? ", discarded by the host" : ""));
        }
        if (i >= expected.size()) {
          fuzz::fail(where + "heard an event the model has not, " + nth() +
                     describe(actual[i].event));
        }
        const std::string differs = reference::mismatch(expected[i].event, actual[i].event);
        if (!differs.empty()) {
          fuzz::fail(where + (actual[i].discarded ? "discarded " : "heard ") + nth() + differs);
        }
        if (expected[i].discarded != actual[i].discarded) {
          fuzz::fail(where + nth() + expected[i].event.type +
                     (actual[i].discarded ? " was discarded, the model has it received"
                                          : " was received, the model has it discarded"));
        }
      }
    }
  }

  // Each player was told exactly the calls the model expects.
  void checkPlayerCalls() {
    for (size_t i = 0; i < playerCount(); ++i) {
      const std::vector<PlayerOp> actual = playerCalls(i);
      const std::vector<PlayerOp>& expected = model_.calls(i);
      size_t same = 0;
      while (same < actual.size() && same < expected.size() && actual[same] == expected[same]) {
        ++same;
      }
      if (same == actual.size() && same == expected.size()) continue;
      fuzz::fail("after " + what_ + ": player " + std::to_string(i) + " was told " +
                 opsFrom(actual, same) + " where the model has " + opsFrom(expected, same) +
                 " (after " + std::to_string(same) + " calls alike)");
    }
  }

  static std::string opsFrom(const std::vector<PlayerOp>& ops, size_t from) {
    std::ostringstream out;
    out << "[";
    for (size_t i = from; i < ops.size() && i < from + 8; ++i) {
      if (i > from) out << ", ";
      PrintTo(ops[i], &out);
    }
    out << (ops.size() > from + 8 ? ", ...]" : "]");
    return out.str();
  }

  const bool simulated_;
  std::unique_ptr<HeadlessHost> host_ = std::make_unique<HeadlessHost>();
  std::shared_ptr<SimClock> clock_;
  RecordingPlayerFactory recordings_;
  std::vector<Sim> sims_;
  std::shared_ptr<TencentPlayerSessionStore> store_ = std::make_shared<TencentPlayerSessionStore>();

  // A simulated player's times move with the clock, unknown to the model.
  reference::PluginModel model_{
      simulated_ ? reference::Readings{std::nullopt, std::nullopt, std::nullopt, 0, 0}
                 : reference::Readings{}};
  std::vector<std::weak_ptr<TencentPlayerSession>> made_;  // every session, in the model's order
  std::set<int64_t> views_;                                // the live views
  std::set<int64_t> handled_;      // the view channels whose handler the UI has set
  std::set<std::string> allowed_;  // the channels this step's events may reach
  std::map<std::string, std::vector<HeardEvent>> heard_;  // in this step
  std::vector<Call> calls_;
  std::string what_;  // the operation of this step, for the checks' messages
};

}  // namespace
}  // namespace vyn

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  vyn::World world(in.ConsumeBool());
  for (int steps = 0; steps < 200 && in.remaining_bytes() > 0; ++steps) world.step(in);
  return 0;
}
