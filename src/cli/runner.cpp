/*
 * Drives the player plugin inside a headless host, one step at a time, and writes what happens to
 * a transcript. A step goes through run to the runStep for its type, which acts through the UI
 * driver, the host or a simulated player; the loop then runs until idle. What comes of it returns
 * through three callbacks: onRecord for the UI's traffic, onViewCreated for new views, and the
 * sink in Players for player operations. runScenario feeds in parsed lines, and playSource
 * composes its own steps. An error travels as text, where an empty string means success.
 */
#include "cli/runner.h"

#include <exception>
#include <functional>
#include <utility>

#include "host/line_feed.h"
#include "host/platform_views_channel.h"
#include "platform/standard_method_codec.h"
#include "players/doubles/player_log.h"
#include "players/media/cached_engines.h"
#include "players/sim/sim_preloader.h"
#include "plugin/command_table.h"
#include "plugin/player_view.h"
#include "plugin/plugin.h"
#include "plugin/sessions_channel.h"
#include "reports/png_file.h"
#include "session/event_types.h"
#include "session/source_loading.h"

namespace vyn {

// The players the plugin had made, in order, and where their operations go.
struct ScenarioRunner::Players {
  struct Made {
    // Owned by its session; valid while `alive` has not expired.
    SimPlayer* sim = nullptr;
    // Left empty for a player that is not simulated, which therefore reads as expired.
    std::weak_ptr<const void> alive;
  };
  struct Held {
    int64_t player;
    PlayerOp op;
  };

  // Keeps the operation back while a view is being created, passes it to the sink otherwise, and
  // drops it when there is no sink, as during the runner's destruction.
  void log(int64_t player, const PlayerOp& op) {
    if (holding) {
      held.push_back({player, op});
    } else if (sink) {
      sink(player, op);
    }
  }

  // Numbers a player the plugin just made, counts it among the made ones (with `sim`, the
  // simulated player it is, if it is one) and logs its creation, then wraps it so that every
  // operation on it is logged too. Once `players` is gone, the player is returned as it is.
  static std::unique_ptr<TXVodPlayer> logMade(const std::weak_ptr<Players>& players,
                                              std::unique_ptr<TXVodPlayer> player, SimPlayer* sim) {
    std::shared_ptr<Players> made = players.lock();
    if (!made) return player;
    // Entries are not removed from `made`, so the count gives lasting numbers: the first player is
    // 1, and a number is not given again after its player is gone.
    const int64_t number = static_cast<int64_t>(made->made.size()) + 1;
    if (sim != nullptr) {
      sim->setNumber(number);
      made->made.push_back({sim, sim->liveness()});
    } else {
      // The empty entry keeps the numbering in step with the players made.
      made->made.push_back({nullptr, {}});
    }
    made->log(number, PlayerOp("create"));
    // The wrapper's callback holds a weak reference as well, so a player that outlives the list
    // goes on working and just stops logging.
    return std::make_unique<LoggingPlayer>(std::move(player),
                                           [players, number](const PlayerOp& op) {
                                             if (std::shared_ptr<Players> p = players.lock()) {
                                               p->log(number, op);
                                             }
                                           });
  }

  std::vector<Made> made;
  // Unset means operations are thrown away.
  std::function<void(int64_t player, const PlayerOp& op)> sink;
  // While the host creates a view, the operations wait, so that they follow the view's own line
  // and can name its native view.
  bool holding = false;
  std::vector<Held> held;
};

// Sets up the callbacks and the player maker before the plugin is registered, because from then on
// the plugin can make views and players. The media player runs on the real clock and the simulated
// one on the virtual clock, which makes its runs repeatable.
ScenarioRunner::ScenarioRunner(std::ostream& out, TranscriptOptions options, PlayerKind kind,
                               const MediaCacheSettings& cache)
    : kind_(kind),
      transcript_(out, options),
      host_(std::make_unique<HeadlessHost>(kind == PlayerKind::kMedia ? TaskLoop::Clock::kRealTime
                                                                      : TaskLoop::Clock::kVirtual)),
      ui_(std::make_unique<UiDriver>(host_->uiMessenger(), host_->loop())),
      clock_(std::make_shared<SimClock>(host_->loop())),
      players_(std::make_shared<Players>()) {
  players_->sink = [this](int64_t player, const PlayerOp& op) {
    // The root number is 0 when the operation names no view or one that is not on record.
    transcript_.add(PlayerOpItem{host_->loop().now(), player, op, rootNumber(op.view.lock())});
  };
  ui_->setObserver([this](const UiRecord& record) { onRecord(record); });
  host_->setCreationObserver(
      [this](int64_t viewId, const HeadlessHost::Creation& made) { onViewCreated(viewId, made); });

  // The plugin keeps the maker, so the maker holds weak references and does not prolong the life
  // of the player list or the clock.
  std::weak_ptr<Players> players = players_;
  std::weak_ptr<SimClock> clock = clock_;
  TXVodPlayerMaker makePlayer = [players, clock]() -> std::unique_ptr<TXVodPlayer> {
    auto sim = std::make_unique<SimPlayer>(clock);
    // The plain pointer is taken before the owner is moved away, as logMade needs both.
    SimPlayer* made = sim.get();
    return Players::logMade(players, std::move(sim), made);
  };
  // Stands for the simulated case and is replaced below for the media player.
  std::shared_ptr<VodPreloader> preloader = std::make_shared<SimPreloader>(clock);
  if (kind == PlayerKind::kMedia) {
    const std::shared_ptr<TaskPoster> poster = host_->loop().poster();
    cache_ = MediaCache::open(cache, poster);
    CachedEngines engines = cachedEngines(cache_, MpvOptions(), poster);
    makePlayer = [players, makeEngine = std::move(engines.players)]() {
      return Players::logMade(players, makeEngine(), nullptr);
    };
    preloader = std::move(engines.preloader);
  }
  // The store is shared with the plugin, which lets the runner look up the sessions the plugin
  // makes.
  VynTencentPlayerPlugin::registerWith(
      host_->registrar(), PlayerViewContext{store_, std::move(makePlayer), std::move(preloader)});
}

ScenarioRunner::~ScenarioRunner() {
  // The scenario is over: what the clean-up does is not part of its account.
  players_->sink = nullptr;
  // The observer calls into this runner, so it must not fire while the views and members are being
  // taken down.
  ui_->setObserver(nullptr);
  // Views go first, then (with the members) the store and the sessions the views left.
  for (const auto& [channel, viewId] : viewOfChannel_) host_->destroyView(viewId);
}

// Carries out one step and returns what went wrong, or an empty string. The order counts: the loop
// settles first, so that releases the step caused can be noted and snapshots show the state the
// step led to.
std::string ScenarioRunner::run(const Step& step) {
  std::string error = std::visit([this](const auto& s) { return runStep(s); }, step);
  host_->loop().runUntilIdle();
  noteReleases();
  if (snapshots_) {
    std::string failed = snapshots_->afterStep();
    // The step's own error wins over a failed snapshot.
    if (error.empty()) error = std::move(failed);
  }
  // Everything was written as it arrived; keeping it would only grow with a long session.
  ui_->clear();
  return error;
}

std::string ScenarioRunner::runStep(const AdvanceStep& step) {
  host_->loop().advance(step.ms);
  return "";
}

// An empty result means the step may go on. Callers return any other text as the step's error.
std::string ScenarioRunner::simOnly(const char* what) const {
  if (kind_ == PlayerKind::kSim) return "";
  return std::string(what) +
         " needs the simulated player (--player sim); the media engine plays "
         "on its own";
}

// Has two ways to fail. A view that does not exist is a bad step and returns an error, which ends
// a scenario with status 2; an event that does not come in time sets playbackFailure_ instead,
// which ends it with status 1.
std::string ScenarioRunner::runStep(const WaitStep& step) {
  if (!host_->hasView(step.viewId)) return "there is no view " + std::to_string(step.viewId);
  if (step.since == WaitStep::Since::kCreate) {
    // An event from before the step satisfies it at once, without running the loop. The record
    // starts anew when a view is created, so events of an earlier view with the same id do not
    // count.
    auto seen = typesSeen_.find(step.viewId);
    if (seen != typesSeen_.end() && seen->second.contains(step.type)) return "";
  }
  if (waitFor(step.viewId, {step.type}, step.timeoutMs).empty()) {
    playbackFailure_ = "no \"" + step.type + "\" event on view " + std::to_string(step.viewId) +
                       " within " + std::to_string(step.timeoutMs) + " ms";
  }
  return "";
}

// Starts watching without running the loop, so that events caused by the next steps are caught. A
// later waitFor takes this watch over if it names the same view and the same types in the same
// order.
void ScenarioRunner::watchFor(int64_t viewId, const std::vector<std::string>& types) {
  waiting_ = Waiting{playerViewChannelName(viewId), types, ""};
}

// Returns the type that came, or an empty string when the time ran out.
std::string ScenarioRunner::waitFor(int64_t viewId, const std::vector<std::string>& types,
                                    int64_t timeoutMs) {
  const std::string channel = playerViewChannelName(viewId);
  // A watch begun earlier (by `watchFor`) keeps what it saw.
  if (!waiting_ || waiting_->channel != channel || waiting_->types != types) {
    waiting_ = Waiting{channel, types, ""};
  }
  // onRecord fills `came` while the loop runs. If a watch has already caught its event, the
  // condition holds from the start.
  host_->loop().runUntil([this] { return !waiting_->came.empty(); }, timeoutMs);
  std::string came = std::move(waiting_->came);
  // The watch ends here in either case, so the next wait does not see this one's event.
  waiting_.reset();
  return came;
}

std::string ScenarioRunner::runStep(const PlayerSetStep& step) {
  if (std::string refused = simOnly("a player's set step"); !refused.empty()) return refused;
  std::string error;
  if (SimPlayer* sim = player(step.player, &error)) {
    SimPins& pins = sim->pins();
    // A value the step leaves out keeps its earlier pin: setting the width and later the height
    // leaves both pinned.
    if (step.currentPlaybackTime) pins.currentPlaybackTime = step.currentPlaybackTime;
    if (step.duration) pins.duration = step.duration;
    if (step.playableDuration) pins.playableDuration = step.playableDuration;
    if (step.width) pins.width = step.width;
    if (step.height) pins.height = step.height;
    // Not a pin: it is handed to the player for its next start.
    if (step.startResult) sim->setNextStartResult(*step.startResult);
  }
  return error;
}

std::string ScenarioRunner::runStep(const PlayEventStep& step) {
  if (std::string refused = simOnly("a player's playEvent step"); !refused.empty()) return refused;
  std::string error;
  if (SimPlayer* sim = player(step.player, &error)) {
    // An absent map reaches the listener as a null pointer.
    sim->firePlayEvent(step.code, step.param ? &*step.param : nullptr);
  }
  return error;
}

std::string ScenarioRunner::runStep(const NetStatusStep& step) {
  if (std::string refused = simOnly("a player's netStatus step"); !refused.empty()) return refused;
  std::string error;
  // On a null player the error text is already filled in, and the step does nothing more.
  if (SimPlayer* sim = player(step.player, &error)) {
    sim->fireNetStatus(step.param ? &*step.param : nullptr);
  }
  return error;
}

// Asks for the view and runs the loop until the host has answered. onViewCreated is called within
// that run, writes the created line or leaves an error in creating_, and lets the held player
// operations go.
std::string ScenarioRunner::runStep(const CreateStep& step) {
  if (host_->hasView(step.viewId)) return "view id " + std::to_string(step.viewId) + " is in use";
  const std::string channel = playerViewChannelName(step.viewId);
  // Entered before the request, so that anything recorded during the creation can already be
  // traced to its view. It is taken out again if the creation fails.
  viewOfChannel_[channel] = step.viewId;
  // The id may have belonged to a view that was destroyed.
  typesSeen_.erase(step.viewId);

  // The UI asks, the host makes the view and answers, and only then does the UI set the view
  // channel's handler, as a UI does in its view-created callback.
  players_->holding = true;
  creating_ = Creating{step, ""};
  ui_->createView(step.viewId, kPlayerViewType, step.args, step.frame, channel);
  host_->loop().runUntilIdle();
  std::string error = std::move(creating_->error);
  creating_.reset();
  if (!error.empty()) viewOfChannel_.erase(channel);
  return error;
}

// Answers only to the creation that the current create step is waiting for.
void ScenarioRunner::onViewCreated(int64_t viewId, const HeadlessHost::Creation& made) {
  if (!creating_ || creating_->step.viewId != viewId) return;
  const CreateStep& step = creating_->step;
  if (made.ok()) {
    // The root's number is the length of the list after this, so the first root is 1. Roots stay
    // in the list after their view is gone, which keeps later numbers from shifting.
    roots_.push_back(made.root);
    // The view found or added its session in the store under its controller id, as it read the
    // arguments.
    const int64_t controllerId =
        playerViewControllerId(step.args ? readTextKeyedMap(*step.args) : nullptr, step.viewId);
    transcript_.add(CreatedItem{host_->loop().now(), step.viewId, static_cast<int>(roots_.size()),
                                made.root->frame(), made.root->backgroundColor(), step.args,
                                controllerId, sessionNumber(store_->find(controllerId))});
  } else {
    creating_->error =
        "view " + std::to_string(step.viewId) + " could not be created: " + made.error;
  }
  // Has to come before the replay: while it is set, log would put the operations straight back
  // among the held ones.
  players_->holding = false;
  // By now the new root is in the list, so an operation that names it shows its number and not 0.
  // The held operations are also replayed when the creation failed.
  std::vector<Players::Held> held = std::move(players_->held);
  players_->held.clear();
  for (const Players::Held& h : held) players_->log(h.player, h.op);
}

std::string ScenarioRunner::runStep(const DestroyStep& step) {
  if (!host_->hasView(step.viewId)) return "there is no view " + std::to_string(step.viewId);
  // Written first, so that a release caused by the view's end follows this line. The channel stays
  // in viewOfChannel_, so a late message is still traced to this view.
  transcript_.add(DestroyedItem{host_->loop().now(), step.viewId});
  // The UI lets the view's channel go with its widget, and asks the host to let the view go.
  ui_->stopListening(playerViewChannelName(step.viewId));
  ui_->destroyView(step.viewId);
  typesSeen_.erase(step.viewId);
  return "";
}

std::string ScenarioRunner::runStep(const CallStep& step) {
  if (!host_->hasView(step.viewId)) return "there is no view " + std::to_string(step.viewId);
  const std::string channel = playerViewChannelName(step.viewId);
  // Encoded once, and the same bytes go to the transcript and to the channel, so the --wire output
  // shows exactly what was sent. Missing arguments are sent as a default Value, but the transcript
  // item keeps them as absent.
  std::vector<uint8_t> bytes = StandardMethodCodec::sharedInstance().encodeMethodCall(
      MethodCall{step.method, step.args.value_or(Value())});
  // The call's line comes first, before anything it leads to.
  transcript_.add(CallItem{host_->loop().now(), step.viewId, step.method, step.args, bytes});
  ui_->sendRaw(channel, std::move(bytes), step.method);
  return "";
}

std::string ScenarioRunner::runStep(const SessionsCallStep& step) {
  std::vector<uint8_t> bytes = StandardMethodCodec::sharedInstance().encodeMethodCall(
      MethodCall{step.method, step.args.value_or(Value())});
  // The session it is about, as the plugin reads the arguments.
  const std::optional<int64_t> controllerId =
      readControllerId(step.args ? readTextKeyedMap(*step.args) : nullptr);
  transcript_.add(
      SessionsCallItem{host_->loop().now(), step.method, step.args, bytes, controllerId});
  // One entry is queued per call, even when there is no controller id, because onRecord takes one
  // off per sessions reply. Leaving out a call would pair later replies with the wrong ids.
  sessionsCallsAwaiting_.push_back(controllerId);
  ui_->sendRaw(kSessionsChannelName, std::move(bytes), step.method);
  return "";
}

std::string ScenarioRunner::runStep(const SnapshotStep& step) {
  // Null when there is no such view.
  std::shared_ptr<NativeView> root = rootOfView(step.viewId);
  if (!root) return "there is no view " + std::to_string(step.viewId);
  std::string why = writePng(root->surface(), step.file);
  return why.empty() ? "" : "cannot write " + step.file + ": " + why;
}

std::shared_ptr<NativeView> ScenarioRunner::rootOfView(int64_t viewId) const {
  PlatformView* view = host_->view(viewId);
  return view ? view->view() : nullptr;
}

// Must be called before the first step, or the snapshots miss the items written until then.
// Returns the error from preparing the directory, or an empty string.
std::string ScenarioRunner::snapshotsTo(const std::string& directory) {
  snapshots_ = std::make_unique<StorySnapshots>(
      directory, [this](int64_t viewId) { return rootOfView(viewId); },
      [this] { return host_->loop().now(); });
  transcript_.addObserver([this](const TranscriptItem& item) {
    if (snapshots_) snapshots_->observe(item);
  });
  return snapshots_->prepare();
}

// Notes the last releases before the end item, so that they still count as part of the run. The
// closing snapshots come after that item, and their error is the result.
std::string ScenarioRunner::finish() {
  noteReleases();
  transcript_.add(RunEndItem{host_->loop().now()});
  return snapshots_ ? snapshots_->atEnd() : "";
}

std::vector<std::string> ScenarioRunner::snapshotsWritten() const {
  return snapshots_ ? snapshots_->written() : std::vector<std::string>{};
}

// Finds a simulated player by its number, or returns null with the reason in `error`. It refuses a
// number that was not given out, a player that no longer exists, and a player that lives on
// without a session. On success `error` is left alone.
SimPlayer* ScenarioRunner::player(int64_t number, std::string* error) {
  const std::vector<Players::Made>& made = players_->made;
  if (number < 1 || number > static_cast<int64_t>(made.size())) {
    *error = "there is no player " + std::to_string(number) + " (" + std::to_string(made.size()) +
             " made so far)";
    return nullptr;
  }
  // Numbers start at 1 and the list at 0, so player 3 is entry 2.
  const Players::Made& m = made[static_cast<size_t>(number - 1)];
  if (m.alive.expired()) {
    *error = "player " + std::to_string(number) + " no longer exists (its session is gone)";
    return nullptr;
  }
  if (m.sim != nullptr && !m.sim->hasDelegate()) {
    *error = "player " + std::to_string(number) +
             " serves no session (its session was disposed; an idle player waits in the pool for "
             "the next)";
    return nullptr;
  }
  return m.sim;
}

// Gives 0 for no view and for a view that is not a recorded root. A root that has gone locks to
// null and cannot match, as `view` is not null here.
int ScenarioRunner::rootNumber(const std::shared_ptr<NativeView>& view) const {
  if (!view) return 0;
  for (size_t i = 0; i < roots_.size(); ++i) {
    if (roots_[i].lock() == view) return static_cast<int>(i) + 1;
  }
  return 0;
}

int64_t ScenarioRunner::sessionNumber(const std::shared_ptr<TencentPlayerSession>& session) {
  if (!session) return 0;
  // The number is worked out before the insertion, so with two sessions known a new one gets 3.
  // For a known session the offer is ignored and its first number is returned.
  const auto [it, first] =
      sessionNumbers_.try_emplace(session, static_cast<int64_t>(sessionNumbers_.size()) + 1);
  // Entered once, at the first sight of the session, so that its release is reported once.
  if (first) unreleased_.emplace(it->second, session);
  return it->second;
}

// Reports the sessions that have ended since the last call. It is called from run, onRecord and
// finish, so a release shows close to the moment it happened.
void ScenarioRunner::noteReleases() {
  for (auto it = unreleased_.begin(); it != unreleased_.end();) {
    const std::shared_ptr<TencentPlayerSession> session = it->second.lock();
    // A session counts as released when it says so, even if something still holds it, or when it
    // no longer exists.
    if (session && !session->released()) {
      ++it;
      continue;
    }
    transcript_.add(ReleasedItem{host_->loop().now(), it->first});
    // Erasing yields the next entry, so the iterator moves on by itself here and by hand only for
    // sessions that are kept.
    it = unreleased_.erase(it);
  }
}

void ScenarioRunner::noteMadeSession(int64_t controllerId, int64_t time) {
  const std::shared_ptr<TencentPlayerSession> session = store_->find(controllerId);
  // A sessions call can concern a session that is already numbered, or leave none in the store;
  // neither gets a line.
  if (!session || sessionNumbers_.contains(session)) return;
  transcript_.add(SessionMadeItem{time, controllerId, sessionNumber(session)});
}

// Receives what the UI driver records, turns it into transcript items, and feeds the waits along
// the way.
void ScenarioRunner::onRecord(const UiRecord& record) {
  // A release shows first: nothing the UI receives after it comes from the session.
  noteReleases();
  auto viewOf = [this](const std::string& channel) -> int64_t {
    auto it = viewOfChannel_.find(channel);
    // 0 stands for a channel that belongs to no view, such as the sessions channel.
    return it == viewOfChannel_.end() ? 0 : it->second;
  };
  if (const auto* invocation = std::get_if<UiInvocation>(&record)) {
    const int64_t viewId = viewOf(invocation->channel);
    // Written before the wait is checked, so the event that ends a wait is already in the
    // transcript.
    transcript_.add(InvocationItem{viewId, *invocation});
    const std::string* type =
        invocation->method == kEventMethod ? eventTypeOf(invocation->arguments) : nullptr;
    if (type == nullptr) return;
    if (viewId != 0) typesSeen_[viewId].insert(*type);
    // The first matching event decides: once `came` is set, later ones leave it alone. With
    // "ended" and "error" watched, an error after the end does not change the outcome.
    if (waiting_ && waiting_->came.empty() && invocation->channel == waiting_->channel) {
      for (const std::string& wanted : waiting_->types) {
        if (*type == wanted) waiting_->came = wanted;
      }
    }
  } else if (const auto* discard = std::get_if<UiDiscard>(&record)) {
    // A discarded message was not heard by the UI, so it neither ends a wait nor counts as seen.
    transcript_.add(DiscardedItem{viewOf(discard->invocation.channel), discard->invocation});
  } else if (const auto* reply = std::get_if<UiReply>(&record)) {
    // The host's answers to the UI's view requests: the created and destroyed lines say it.
    if (reply->channel == kPlatformViewsChannel) return;
    if (reply->channel != kSessionsChannelName) {
      transcript_.add(ReplyItem{viewOf(reply->channel), *reply});
      return;
    }
    // The call is answered, so whatever session it made is in the store by now.
    std::optional<int64_t> controllerId;
    if (!sessionsCallsAwaiting_.empty()) {
      // Takes the oldest waiting call, on the ground that replies arrive in the order of the
      // calls.
      controllerId = sessionsCallsAwaiting_.front();
      sessionsCallsAwaiting_.pop_front();
    }
    // The session's own line goes before the reply, with the reply's time.
    if (controllerId) noteMadeSession(*controllerId, reply->time);
    transcript_.add(SessionsReplyItem{*reply});
  }
}

// Runs the steps line by line until the input ends or a line fails. Reports and snapshots are
// attached before the first line is read, so they see the whole run.
int runScenario(std::istream& in, std::ostream& out, std::ostream& err,
                const TranscriptOptions& options,
                const std::vector<Transcript::Observer>& observers,
                const std::string& snapshotDirectory, PlayerKind kind,
                const MediaCacheSettings& cache) {
  ScenarioRunner runner(out, options, kind, cache);
  for (const Transcript::Observer& observer : observers) runner.addObserver(observer);
  if (!snapshotDirectory.empty()) {
    if (std::string error = runner.snapshotsTo(snapshotDirectory); !error.empty()) {
      err << "vyn-host: " << error << '\n';
      return 2;
    }
  }
  // On the real clock the loop runs while the next line is awaited, so what the engine reports
  // in the meantime arrives and is stamped when it happens.
  LineFeed lines(in, runner.loop());
  // Counts blank and comment lines too, so the number in an error message is the line's place in
  // the scenario.
  int64_t number = 0;
  while (const std::optional<std::string> line = lines.next()) {
    ++number;
    std::string error;
    try {
      Decoded<ScenarioLine> parsed = parseScenarioLine(*line);
      if (!parsed.ok()) {
        error = parsed.error();
      } else if (parsed.value().comment) {
        // A comment line goes to the transcript and runs no step.
        runner.comment(*parsed.value().comment);
      } else if (parsed.value().step) {
        error = runner.run(*parsed.value().step);
      }
    } catch (const std::exception& e) {
      // Nothing should throw; if something does, the run still ends with a clear message.
      error = std::string("internal error: ") + e.what();
    }
    if (!error.empty() || !runner.playbackFailure().empty()) {
      // The run is closed properly after a failure as well, so observers receive its end. The
      // result of finish is dropped here, as the step's failure is the one to report.
      runner.finish();
      out.flush();
      // The output was flushed just before, so the message follows the transcript when both
      // streams share a terminal.
      err << "line " << number << ": " << (error.empty() ? runner.playbackFailure() : error)
          << '\n';
      // 1 means a wait ran out of time; 2 means the step itself was bad.
      return error.empty() ? 1 : 2;
    }
  }
  const std::string error = runner.finish();
  out.flush();
  if (!error.empty()) {
    err << "vyn-host: " << error << '\n';
    return 2;
  }
  if (!snapshotDirectory.empty()) {
    // Goes to the error stream, which keeps JSON output free of it.
    err << "vyn-host: wrote " << runner.snapshotsWritten().size() << " snapshots in "
        << snapshotDirectory << '\n';
  }
  return 0;
}

// Plays one source in one view, from creation to dispose, using the same steps a scenario would.
// Returns 1 if an error event came first and 0 if the media ended.
int playSource(const std::string& source,
               const std::vector<std::pair<std::string, std::string>>& headers, std::ostream& out,
               const TranscriptOptions& options, const std::vector<Transcript::Observer>& observers,
               PlayerKind kind, const MediaCacheSettings& cache) {
  ScenarioRunner runner(out, options, kind, cache);
  for (const Transcript::Observer& observer : observers) runner.addObserver(observer);
  constexpr int64_t kView = 1;
  // With waitForListen set, the "listen" call that follows has to come before the load, so that
  // the view hears the load's events from the beginning.
  runner.run(
      CreateStep{kView, Value(ValueMap{{Value(kWaitForListenKey), Value(true)}}), kDefaultFrame});
  runner.run(CallStep{kView, std::string(command_name::kListen), std::nullopt});
  ValueMap args{{Value(kLoadUrlKey), Value(source)}, {Value(kLoadAutoplayKey), Value(true)}};
  // Without headers the key is left out altogether.
  if (!headers.empty()) {
    ValueMap map;
    for (const auto& [name, value] : headers) map.set(name, Value(value));
    args.set(kLoadHeadersKey, Value(std::move(map)));
  }
  const std::vector<std::string> outcomes = {std::string(event_type::kEnded),
                                             std::string(event_type::kError)};
  // Watched from before the load: a source refused at once fails before any wait begins.
  runner.watchFor(kView, outcomes);
  runner.run(CallStep{kView, std::string(command_name::kLoad), Value(std::move(args))});
  // An empty result means an hour passed without an outcome, and the wait starts over. The loop
  // does not run between two waits, so no event falls in the gap.
  std::string came;
  // However long the source plays: an hour at a time.
  while (came.empty()) came = runner.waitFor(kView, outcomes, kMaxAdvanceMs);
  // Disposing before finish puts the session's release into the transcript as part of the run.
  runner.run(CallStep{kView, std::string(command_name::kDispose), std::nullopt});
  runner.finish();
  out.flush();
  return came == event_type::kError ? 1 : 0;
}

}  // namespace vyn
