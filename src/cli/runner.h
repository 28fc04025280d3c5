// Runs scenario steps on a headless host with the plugin registered and simulated vendor players
// on a virtual clock, or the real engine's players on wall time, and writes the transcript of
// what crossed the channels.
//
// A runner registers the plugin with a session store and a player maker of its own, so runners
// are independent of each other and of the process-wide store. Not thread-safe.
#ifndef VYN_CLI_RUNNER_H_
#define VYN_CLI_RUNNER_H_

#include <cstdint>
#include <deque>
#include <istream>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cli/scenario.h"
#include "cli/transcript.h"
#include "host/headless_host.h"
#include "host/ui_driver.h"
#include "platform/tx_vod_player.h"
#include "players/media/media_cache.h"
#include "players/sim/sim_player.h"
#include "reports/snapshots.h"
#include "session/session_store.h"

namespace vyn {

// Which vendor player the plugin gets: the simulated one on a virtual clock (deterministic), or
// the real media engine, with times in wall milliseconds since the start. The engine's players and
// preloader share a disk cache (players/media/media_cache.h) where one is asked for; the
// simulated ones keep no cache but in their reckoning.
enum class PlayerKind { kSim, kMedia };

class ScenarioRunner {
 public:
  ScenarioRunner(std::ostream& out, TranscriptOptions options, PlayerKind kind = PlayerKind::kSim,
                 const MediaCacheSettings& cache = {});
  ScenarioRunner(const ScenarioRunner&) = delete;
  ScenarioRunner& operator=(const ScenarioRunner&) = delete;
  ~ScenarioRunner();

  // Runs the step, then the loop until it is idle at the current time. Returns what is wrong
  // when the step names a view or player that does not exist or a view id in use; empty on
  // success.
  std::string run(const Step& step);
  // Runs until view `viewId` receives an event of one of `types` after the call begins (or after
  // the `watchFor` with the same view and types), for at most `timeoutMs`; returns the type that
  // came, or empty when none did.
  std::string waitFor(int64_t viewId, const std::vector<std::string>& types, int64_t timeoutMs);
  // Starts watching for the next event of one of `types` on view `viewId`.
  void watchFor(int64_t viewId, const std::vector<std::string>& types);
  // The host's loop, which runs the steps; for what runs beside them.
  TaskLoop& loop() { return host_->loop(); }
  // What a wait step found wrong with the playback (no such event in time); empty otherwise.
  // Unlike a bad step, the scenario itself was fine.
  const std::string& playbackFailure() const { return playbackFailure_; }
  void comment(const std::string& text) { transcript_.add(CommentItem{text}); }
  void addObserver(Transcript::Observer observer) { transcript_.addObserver(std::move(observer)); }
  // From now on writes what the views show into `directory` (made where missing) at each first
  // frame and rebind, and at `finish` (see reports/snapshots.h). Returns what went wrong.
  std::string snapshotsTo(const std::string& directory);
  // The run is over, at the current time: tells the observers and writes the end snapshots.
  // Returns what went wrong.
  std::string finish();
  // The files written by `snapshotsTo`, in order.
  std::vector<std::string> snapshotsWritten() const;

 private:
  struct Players;

  // One for each kind of step, so that a kind nothing runs does not compile.
  std::string runStep(const CreateStep& step);
  std::string runStep(const DestroyStep& step);
  std::string runStep(const CallStep& step);
  std::string runStep(const SessionsCallStep& step);
  std::string runStep(const AdvanceStep& step);
  std::string runStep(const PlayerSetStep& step);
  std::string runStep(const PlayEventStep& step);
  std::string runStep(const NetStatusStep& step);
  std::string runStep(const SnapshotStep& step);
  std::string runStep(const WaitStep& step);
  // Refuses the steps that only the simulated player can do.
  std::string simOnly(const char* what) const;
  std::shared_ptr<NativeView> rootOfView(int64_t viewId) const;
  // The live sim player numbered `number`, or nullptr with `error` set.
  SimPlayer* player(int64_t number, std::string* error);
  int rootNumber(const std::shared_ptr<NativeView>& view) const;
  void onRecord(const UiRecord& record);
  // The host made (or failed to make) the view a create step asked for.
  void onViewCreated(int64_t viewId, const HeadlessHost::Creation& made);
  // The number of `session` in the record, given when it is first seen; 0 for none.
  int64_t sessionNumber(const std::shared_ptr<TencentPlayerSession>& session);
  // Adds a ReleasedItem for each session the plugin has released since the last look.
  void noteReleases();
  // Adds a SessionMadeItem when the store holds a session under `controllerId` that the record
  // has not seen: a sessions call made it.
  void noteMadeSession(int64_t controllerId, int64_t time);

  const PlayerKind kind_;
  Transcript transcript_;
  // The engine's disk cache and its proxy; none for the simulated players. Before the host, so
  // that it goes after the engines it served.
  std::shared_ptr<MediaCache> cache_;
  std::unique_ptr<HeadlessHost> host_;
  std::unique_ptr<UiDriver> ui_;
  std::shared_ptr<SimClock> clock_;
  // Shared with the installed maker and the players' logs, which hold it weakly.
  std::shared_ptr<Players> players_;
  // Native views in creation order: the number of a view is its index plus one.
  std::vector<std::weak_ptr<NativeView>> roots_;
  std::map<std::string, int64_t> viewOfChannel_;
  std::unique_ptr<StorySnapshots> snapshots_;
  // The wait in progress: its channel, the types it waits for, and the type that came.
  struct Waiting {
    std::string channel;
    std::vector<std::string> types;
    std::string came;
  };
  std::optional<Waiting> waiting_;
  // The create step whose view the host is making, and what went wrong with it.
  struct Creating {
    CreateStep step;
    std::string error;
  };
  std::optional<Creating> creating_;
  // The event types each live view has received since it was created.
  std::map<int64_t, std::set<std::string>> typesSeen_;
  std::string playbackFailure_;
  // The sessions the views bound, numbered in the order they were first seen, and those of them
  // not yet released. Weak: the store and the views own them.
  std::map<std::weak_ptr<TencentPlayerSession>, int64_t, std::owner_less<>> sessionNumbers_;
  std::map<int64_t, std::weak_ptr<TencentPlayerSession>> unreleased_;
  // The controller ids that the sessions calls awaiting their replies name, in the order sent.
  std::deque<std::optional<int64_t>> sessionsCallsAwaiting_;
  // Declared last, so the sessions left in it go first, while their players can still cancel
  // what they posted on the loop.
  const std::shared_ptr<TencentPlayerSessionStore> store_ =
      std::make_shared<TencentPlayerSessionStore>();
};

// Reads and runs a scenario a line at a time, writing the transcript to `out` as it goes and
// showing every item to `observers`, the run's end included (also after a bad line). With a
// `snapshotDirectory`, writes the run's pictures there and says on `err` how many.
// Returns 0; 2 after writing "line N: <what is wrong>" to `err` at the first bad line; 1 after
// writing "line N: <what>" when a wait step saw no such event in time.
int runScenario(std::istream& in, std::ostream& out, std::ostream& err,
                const TranscriptOptions& options,
                const std::vector<Transcript::Observer>& observers = {},
                const std::string& snapshotDirectory = "", PlayerKind kind = PlayerKind::kSim,
                const MediaCacheSettings& cache = {});

// The shortest way to try a source: one view, a load with autoplay and `headers`, everything
// printed until "ended" or "error", then dispose. Returns 0, or 1 after an error event.
int playSource(const std::string& source,
               const std::vector<std::pair<std::string, std::string>>& headers, std::ostream& out,
               const TranscriptOptions& options,
               const std::vector<Transcript::Observer>& observers = {},
               PlayerKind kind = PlayerKind::kMedia, const MediaCacheSettings& cache = {});

}  // namespace vyn

#endif  // VYN_CLI_RUNNER_H_
