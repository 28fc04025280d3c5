// Runs scenario steps on a headless host with the plugin registered and simulated vendor players,
// and writes the transcript of what crossed the channels.
//
// A runner registers the plugin with a session store and a player maker of its own, so runners
// are independent of each other and of the process-wide store. Not thread-safe.
#ifndef VYN_CLI_RUNNER_H_
#define VYN_CLI_RUNNER_H_

#include <cstdint>
#include <istream>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "cli/scenario.h"
#include "cli/snapshots.h"
#include "cli/transcript.h"
#include "host/headless_host.h"
#include "host/ui_driver.h"
#include "platform/tx_vod_player.h"
#include "session/session_store.h"
#include "sim/sim_player.h"

namespace vyn {

class ScenarioRunner {
 public:
  ScenarioRunner(std::ostream& out, TranscriptOptions options);
  ScenarioRunner(const ScenarioRunner&) = delete;
  ScenarioRunner& operator=(const ScenarioRunner&) = delete;
  ~ScenarioRunner();

  // Runs the step, then the loop until it is idle at the current time. Returns what is wrong
  // when the step names a view or player that does not exist or a view id in use; empty on
  // success.
  std::string run(const Step& step);
  void comment(const std::string& text) { transcript_.add(CommentItem{text}); }
  void addObserver(Transcript::Observer observer) { transcript_.addObserver(std::move(observer)); }
  // From now on writes what the views show into `directory` (made where missing) at each first
  // frame and rebind, and at `finish` (see cli/snapshots.h). Returns what went wrong.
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
  std::string runStep(const AdvanceStep& step);
  std::string runStep(const PlayerSetStep& step);
  std::string runStep(const PlayEventStep& step);
  std::string runStep(const NetStatusStep& step);
  std::string runStep(const SnapshotStep& step);
  std::shared_ptr<NativeView> rootOfView(int64_t viewId) const;
  // The live sim player numbered `number`, or nullptr with `error` set.
  SimPlayer* player(int64_t number, std::string* error);
  int rootNumber(const std::shared_ptr<NativeView>& view) const;
  void onRecord(const UiRecord& record);

  Transcript transcript_;
  std::unique_ptr<HeadlessHost> host_;
  std::unique_ptr<UiDriver> ui_;
  std::shared_ptr<SimClock> clock_;
  // Shared with the installed maker and the players' logs, which hold it weakly.
  std::shared_ptr<Players> players_;
  // Native views in creation order: the number of a view is its index plus one.
  std::vector<std::weak_ptr<NativeView>> roots_;
  std::map<std::string, int64_t> viewOfChannel_;
  std::unique_ptr<StorySnapshots> snapshots_;
  // Declared last, so the sessions left in it go first, while their players can still cancel
  // what they posted on the loop.
  const std::shared_ptr<TencentPlayerSessionStore> store_ =
      std::make_shared<TencentPlayerSessionStore>();
};

// Reads and runs a scenario a line at a time, writing the transcript to `out` as it goes and
// showing every item to `observers`, the run's end included (also after a bad line). With a
// `snapshotDirectory`, writes the run's pictures there and says on `err` how many.
// Returns 0, or 2 after writing "line N: <what is wrong>" to `err` at the first bad line.
int runScenario(std::istream& in, std::ostream& out, std::ostream& err,
                const TranscriptOptions& options,
                const std::vector<Transcript::Observer>& observers = {},
                const std::string& snapshotDirectory = "");

}  // namespace vyn

#endif  // VYN_CLI_RUNNER_H_
