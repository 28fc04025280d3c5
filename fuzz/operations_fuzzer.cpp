// Operation sequences through the headless host and the plugin's registration: views created
// (under ids in use and ids used before), destroyed, every command with good and bad arguments,
// raw call bytes, the sessions channel's "prepare" and "dispose" (and a name it does not know)
// with good and bad arguments, vendor events on the simulated or the recording player, clock
// advances, dispose.
//
// The loop runs until idle after each operation, so everything an operation causes reaches the UI
// before the next one, and each event can be charged to the operation that caused it. Checked
// after every operation, against a model of which session each view shows:
// - every call is answered exactly once, and a known command on a live view not "not implemented";
//   a sessions call with success exactly when its arguments are good, else with one of the
//   channel's errors, or as not implemented for a name it does not know;
// - an event arrives only on the channel of the view its session is bound to, and only from a
//   session not disposed (a new view under a used id does not receive an old session's events);
// - the store holds exactly the sessions not disposed, each the one the views (or the prepare
//   that made it) were given, and none keeps more than 16 events for its next view;
// and when the input is done and everything is let go, no session or player is left alive.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "check.h"
#include "host/headless_host.h"
#include "platform/standard_message_codec.h"
#include "platform/standard_method_codec.h"
#include "platform/tx_vod_player.h"
#include "platform/value.h"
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

const char* const kSessionsMethods[] = {"prepare", "dispose", "Prepare"};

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
                               vod_event::kNetDisconnect,
                               vod_event::kFileNotFound,
                               vod_event::kSourceFail,
                               2001,
                               0};
const char* const kParamKeys[] = {"EVT_MSG",           "EVT_PARAM1",           "EVT_PARAM2",
                                  "EVT_PLAY_PROGRESS", "EVT_PLAY_DURATION",    "NET_SPEED",
                                  "VIDEO_BITRATE",     "EVT_PLAYABLE_DURATION"};

std::optional<ValueMap> pickParam(FuzzedDataProvider& in) {
  if (in.ConsumeBool()) return std::nullopt;
  ValueMap map;
  const int entries = in.ConsumeIntegralInRange<int>(0, 3);
  for (int i = 0; i < entries; ++i) {
    map.set(kParamKeys[in.ConsumeIntegralInRange<size_t>(0, std::size(kParamKeys) - 1)],
            pickScalar(in));
  }
  return map;
}

// One input's world: the host, the plugin registered on it with a store and players of its own,
// the UI end of every channel, and the model the invariants are checked against.
class World {
 public:
  explicit World(bool simulated) : simulated_(simulated) {
    clock_ = std::make_shared<SimClock>(host_->loop());
    TXVodPlayerMaker maker;
    if (simulated_) {
      std::weak_ptr<SimClock> clock = clock_;
      maker = [this, clock]() -> std::unique_ptr<TXVodPlayer> {
        auto sim = std::make_unique<SimPlayer>(clock);
        sims_.push_back({sim.get(), sim->liveness()});
        return sim;
      };
    } else {
      maker = recordings_.maker();
    }
    VynTencentPlayerPlugin::registerWith(host_->registrar(), PlayerViewContext{store_, maker});
    host_->uiMessenger()->setMessageHandler(
        kSessionsChannelName, [](std::vector<uint8_t>, BinaryReply) {
          check(false, "the plugin sent something on the sessions channel");
        });
  }

  ~World() {
    // As the host goes: views first, then the store (which the view factory shares) and the
    // sessions it holds, while the loop is still there for the players to cancel what they posted.
    for (int64_t id = 0; id < kViewIds; ++id) host_->destroyView(id);
    std::vector<std::weak_ptr<TencentPlayerSession>> sessions = released_;
    for (const auto& [controller, session] : sessions_) sessions.push_back(session.session);
    store_.reset();
    host_.reset();
    for (const std::weak_ptr<TencentPlayerSession>& s : sessions) {
      check(s.expired(), "a session outlives the host and its views");
    }
    for (const Sim& sim : sims_) check(sim.alive.expired(), "a player outlives its session");
  }

  void step(FuzzedDataProvider& in) {
    allowed_.clear();
    switch (in.ConsumeIntegralInRange<int>(0, 10)) {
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
        call(id, in.ConsumeIntegralInRange<size_t>(0, methodCount() - 1), pickArguments(in));
        break;
      }
      case 6: {
        // Bytes that may be no method call at all.
        const int64_t id = in.ConsumeIntegralInRange<int64_t>(0, kViewIds - 1);
        const std::string raw = in.ConsumeRandomLengthString(64);
        send(id, Bytes(raw.begin(), raw.end()), std::nullopt);
        break;
      }
      case 7: {
        // A call still on its way when its view goes: answered once, by the messenger.
        const int64_t id = in.ConsumeIntegralInRange<int64_t>(0, kViewIds - 1);
        call(id, in.ConsumeIntegralInRange<size_t>(0, methodCount() - 1), pickArguments(in),
             /*thenDestroy=*/true);
        break;
      }
      case 8:
        vendorEvent(in);
        break;
      case 9:
        sessionsCall(in);
        break;
      default:
        if (simulated_) {
          advance(in.ConsumeIntegralInRange<int64_t>(0, 4000));
        } else {
          vendorEvent(in);
        }
        break;
    }
    host_->loop().runUntilIdle();
    settlePrepare();
    checkAfterStep();
  }

 private:
  struct Sim {
    SimPlayer* player;  // owned by its session; valid while `alive` has not expired
    std::weak_ptr<const void> alive;
  };
  struct SessionModel {
    std::weak_ptr<TencentPlayerSession> session;
    size_t player;                     // index of its player, in creation order
    std::optional<int64_t> boundView;  // the view whose channel gets its events
    bool awaitingListen = false;       // that view waits for "listen": nothing goes out yet
  };
  struct ViewModel {
    int64_t controller;
    std::weak_ptr<TencentPlayerSession> session;  // the one it was given at creation
  };
  struct Call {
    bool live;   // sent to a live view
    bool known;  // a known command
    int answers = 0;
  };
  // What a sessions call must be answered with.
  enum class Answer { kSuccess, kError, kNotImplemented };

  void listen(int64_t id) {
    const std::string channel = playerViewChannelName(id);
    if (!listening_.insert(channel).second) return;
    host_->uiMessenger()->setMessageHandler(channel, [this, channel](std::vector<uint8_t> message,
                                                                     BinaryReply reply) {
      Decoded<MethodCall> call = StandardMethodCodec::sharedInstance().decodeMethodCall(message);
      check(call.ok() && call.value().method == "event",
            "the plugin sent something other than an event on " + channel);
      const ValueMap* event = readTextKeyedMap(call.value().arguments);
      check(event != nullptr && event->find("type") != nullptr &&
                readText(*event->find("type")) != nullptr,
            "an event without a type on " + channel);
      check(allowed_.count(channel) != 0,
            "an event on " + channel + ", which no live session of this step is bound to");
      if (reply) reply(StandardMethodCodec::sharedInstance().encodeResponse(Value()));
    });
  }

  // The session the store holds under `controller`, as modelled.
  SessionModel* modelled(int64_t controller) {
    auto it = sessions_.find(controller);
    return it == sessions_.end() ? nullptr : &it->second;
  }

  // The channel a session's events may reach in this step.
  void allowEventsOf(const std::weak_ptr<TencentPlayerSession>& session) {
    for (const auto& [controller, s] : sessions_) {
      if (!s.session.owner_before(session) && !session.owner_before(s.session) && s.boundView &&
          !s.awaitingListen) {
        allowed_.insert(playerViewChannelName(*s.boundView));
      }
    }
  }

  void create(int64_t id, FuzzedDataProvider& in) {
    listen(id);
    const bool inUse = views_.count(id) != 0;
    const bool fromBytes = in.ConsumeIntegralInRange<int>(0, 7) == 0;
    std::optional<Value> args;
    std::optional<Bytes> raw;
    int64_t controller = id;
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

    // Which controller the view took: the store tells, as its arguments are read by the plugin.
    const Value* given = nullptr;
    Value decodedArgs;
    if (raw) {
      Decoded<Value> d = StandardMessageCodec::sharedInstance().decodeMessage(*raw);
      if (d.ok()) decodedArgs = d.value();
      given = &decodedArgs;
    } else if (args) {
      given = &*args;
    }
    if (given != nullptr) {
      controller = readIn(readTextKeyedMap(*given), "controllerId", readInt64).value_or(id);
    }
    const std::shared_ptr<TencentPlayerSession> session = store_->find(controller);
    check(session != nullptr, "a new view's session is not in the store");
    SessionModel* model = modelled(controller);
    if (model != nullptr) {
      check(model->session.lock() == session, "a view under a known controller got a new session");
      check(store_->size() == storeBefore, "the store grew for a known controller");
    } else {
      check(store_->size() == storeBefore + 1, "a new session is not the only one added");
      model = &sessions_[controller];
      model->session = session;
      model->player = playerIndexOf(*session);
    }
    model->boundView = id;
    model->awaitingListen = playerViewWaitsForListen(given ? readTextKeyedMap(*given) : nullptr);
    views_[id] = ViewModel{controller, session};
    if (!model->awaitingListen) allowed_.insert(playerViewChannelName(id));
  }

  void destroy(int64_t id) {
    const bool live = views_.erase(id) != 0;
    check(host_->destroyView(id) == live, "destroying a view the host did or did not have");
    for (auto& [controller, s] : sessions_) {
      if (s.boundView == id) {
        s.boundView.reset();
        s.awaitingListen = false;
      }
    }
  }

  void call(int64_t id, size_t method, const Value& arguments, bool thenDestroy = false) {
    const std::string name = methodName(method);
    const Bytes bytes = StandardMethodCodec::sharedInstance().encodeMethodCall({name, arguments});
    send(id, bytes, method);
    auto view = views_.find(id);
    if (thenDestroy) {
      destroy(id);
      calls_.back().live = false;  // it arrives after its view is gone
      return;
    }
    if (view == views_.end() || !isKnownMethod(method)) return;
    if (name == "listen") {
      // The view the session is bound to stops waiting; any other hears nothing.
      SessionModel* model = modelled(view->second.controller);
      if (model != nullptr && model->boundView == id &&
          model->session.lock() == view->second.session.lock()) {
        model->awaitingListen = false;
      }
    }
    if (name == "dispose") {
      // The session under the view's controller id now, which need not be the view's own.
      const auto s = sessions_.find(view->second.controller);
      if (s != sessions_.end()) {
        released_.push_back(s->second.session);
        sessions_.erase(s);
      }
      return;
    }
    allowEventsOf(view->second.session);
  }

  // A call on the sessions channel: mostly a controller id of the few and a source, sometimes
  // anything. What it must do is worked out with the plugin's own argument rules.
  void sessionsCall(FuzzedDataProvider& in) {
    const std::string method =
        kSessionsMethods[in.ConsumeIntegralInRange<size_t>(0, std::size(kSessionsMethods) - 1)];
    Value arguments;
    if (in.ConsumeBool()) {
      ValueMap map;
      map.set("controllerId", in.ConsumeBool()
                                  ? Value(in.ConsumeIntegralInRange<int32_t>(0, kControllers - 1))
                                  : pickScalar(in));
      if (in.ConsumeBool()) map.set("url", pickScalar(in));
      if (in.ConsumeBool()) {
        map.set(pickKey(in), pickScalar(in));
      }
      arguments = Value(std::move(map));
    } else {
      arguments = pickArguments(in);
    }
    const ValueMap* args = readTextKeyedMap(arguments);
    const std::optional<int64_t> controller = readControllerId(args);
    const bool known = method == "prepare" || method == "dispose";
    const bool good = controller && (method == "dispose" || readLoadRequest(args));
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
    if (answer != Answer::kSuccess) return;
    if (method == "dispose") {
      if (const auto s = sessions_.find(*controller); s != sessions_.end()) {
        released_.push_back(s->second.session);
        sessions_.erase(s);
      }
      return;
    }
    if (SessionModel* model = modelled(*controller)) {
      // A session without a source loads it, and its bound view hears of it.
      allowEventsOf(model->session);
    } else {
      preparing_ = PendingPrepare{*controller, store_->size()};
    }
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
    bool listed = false;
    for (const SessionsError& e : kSessionsErrors) {
      listed = listed || (error->code == e.code && error->message == e.message);
    }
    check(listed, "a sessions error that is not among the channel's: " + error->code);
  }

  // The session a prepare made, now that its call has been served.
  void settlePrepare() {
    if (!preparing_) return;
    const PendingPrepare p = *preparing_;
    preparing_.reset();
    check(store_->size() == p.storeBefore + 1, "a prepare of a new controller did not add one");
    const std::shared_ptr<TencentPlayerSession> session = store_->find(p.controller);
    check(session != nullptr, "a prepared session is not in the store");
    SessionModel& model = sessions_[p.controller];
    model.session = session;
    model.player = playerIndexOf(*session);
    model.boundView.reset();
    model.awaitingListen = false;
  }

  void send(int64_t id, Bytes bytes, std::optional<size_t> method) {
    listen(id);
    const size_t index = calls_.size();
    calls_.push_back(Call{views_.count(id) != 0, method && isKnownMethod(*method)});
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

  // The index, in the order they were made, of the player `session` owns: a new one, or one the
  // pool kept from a session that went.
  size_t playerIndexOf(const TencentPlayerSession& session) const {
    for (size_t i = 0; i < playerCount(); ++i) {
      const bool same = simulated_
                            ? !sims_[i].alive.expired() && sims_[i].player == &session.player()
                            : recordings_.player(i) ==
                                  dynamic_cast<const RecordingPlayer&>(session.player()).state();
      if (same) return i;
    }
    check(false, "a session's player is none of those made");
    return 0;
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
    for (const auto& [controller, s] : sessions_) {
      if (s.player == index) allowEventsOf(s.session);
    }
    if (simulated_) {
      const Sim& sim = sims_[index];
      if (sim.alive.expired()) return;
      if (playEvent) {
        sim.player->firePlayEvent(code, param ? &*param : nullptr);
      } else {
        sim.player->fireNetStatus(param ? &*param : nullptr);
      }
    } else {
      const std::shared_ptr<RecordingPlayerState> player = recordings_.player(index);
      if (playEvent) {
        player->firePlayEvent(code, param);
      } else {
        player->fireNetStatus(param);
      }
    }
  }

  void advance(int64_t ms) {
    for (const auto& [controller, s] : sessions_) allowEventsOf(s.session);
    host_->loop().advance(ms);
  }

  void checkAfterStep() {
    for (size_t i = 0; i < calls_.size(); ++i) {
      check(calls_[i].answers == 1,
            "a call answered " + std::to_string(calls_[i].answers) + " times");
    }
    check(store_->size() == sessions_.size(),
          "the store holds " + std::to_string(store_->size()) + " sessions, not the " +
              std::to_string(sessions_.size()) + " not disposed");
    for (const auto& [controller, s] : sessions_) {
      const std::shared_ptr<TencentPlayerSession> held = store_->find(controller);
      check(held != nullptr && held == s.session.lock(), "the store holds another session");
      check(!held->released(), "the store holds a disposed session");
      check(held->keptEvents() <= KeptEvents::kLimit, "a session keeps more than 16 events");
      if (s.boundView && !s.awaitingListen) {
        check(held->keptEvents() == 0, "a session that sends to its view keeps events");
      }
    }
    for (const std::weak_ptr<TencentPlayerSession>& s : released_) {
      if (std::shared_ptr<TencentPlayerSession> r = s.lock()) {
        check(r->released(), "a disposed session is not released");
      }
    }
  }

  const bool simulated_;
  std::unique_ptr<HeadlessHost> host_ = std::make_unique<HeadlessHost>();
  std::shared_ptr<SimClock> clock_;
  RecordingPlayerFactory recordings_;
  std::vector<Sim> sims_;
  std::shared_ptr<TencentPlayerSessionStore> store_ = std::make_shared<TencentPlayerSessionStore>();

  std::map<int64_t, SessionModel> sessions_;  // by controller id: what the store should hold
  std::vector<std::weak_ptr<TencentPlayerSession>> released_;
  std::map<int64_t, ViewModel> views_;  // the live views
  std::set<std::string> listening_;
  std::set<std::string> allowed_;  // the channels this step's events may reach
  std::vector<Call> calls_;
  // A prepare of a controller the store did not hold, until the step has run it.
  struct PendingPrepare {
    int64_t controller;
    size_t storeBefore;
  };
  std::optional<PendingPrepare> preparing_;
};

}  // namespace
}  // namespace vyn

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  vyn::World world(in.ConsumeBool());
  for (int steps = 0; steps < 200 && in.remaining_bytes() > 0; ++steps) world.step(in);
  return 0;
}
