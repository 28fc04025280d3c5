// A simulated preloader on the virtual clock, beside the simulated players: it "fetches" the start
// of a sim:// source into a cache of its own reckoning, taking the source's prepare time, and
// fails as the source says it fails (fail=-2303: not found, -2301: the network, any other code:
// refused with HTTP 403); every other url cannot be reached from here. A source's bytes are
// reckoned at 250 bytes a millisecond of media (2 Mbit/s).
//
// Used on the host's platform thread only; it tells its listeners from tasks of its own.
#ifndef VYN_PLAYERS_SIM_SIM_PRELOADER_H_
#define VYN_PLAYERS_SIM_SIM_PRELOADER_H_

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "platform/task_runner.h"
#include "platform/vod_preloader.h"
#include "players/sim/sim_player.h"

namespace vyn {

class SimPreloader final : public VodPreloader {
 public:
  static constexpr int64_t kBytesPerMs = 250;
  static constexpr int64_t kUnreachableMs = SimPlayer::kUnreachableMs;

  // Runs on `clock`'s loop while the clock lives.
  explicit SimPreloader(std::weak_ptr<SimClock> clock);
  ~SimPreloader() override;

  int64_t startPreload(const VodPreloadRequest& request, VodPreloadListener* listener) override;
  void stopPreload(int64_t taskId) override;
  void setMaxCacheBytes(int64_t bytes) override { maxCacheBytes_ = bytes; }

  // Every request it was given, in order; and the bound it keeps the cache within.
  const std::vector<VodPreloadRequest>& asked() const { return asked_; }
  int64_t maxCacheBytes() const { return maxCacheBytes_; }

 private:
  struct Running {
    VodPreloadListener* listener;  // not owned: alive until it hears, or the preload stops
    TaskRunner::TaskId task;
  };

  TaskRunner* loop() const;
  void finish(int64_t taskId, const VodPreloadOutcome& outcome);

  const std::weak_ptr<SimClock> clock_;
  int64_t maxCacheBytes_ = int64_t{256} * 1024 * 1024;
  int64_t nextId_ = 1;
  std::map<int64_t, Running> running_;
  std::vector<VodPreloadRequest> asked_;
};

}  // namespace vyn

#endif  // VYN_PLAYERS_SIM_SIM_PRELOADER_H_
