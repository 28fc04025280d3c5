/*
 * Settles how a preload ends at the moment it starts, then hands that outcome to the listener from
 * a single delayed loop task. An entry in `running_` ties start, stop and finish together:
 * whichever of stop and finish comes first removes it, and a finish that finds no entry tells
 * nobody.
 */
#include "players/sim/sim_preloader.h"

#include <algorithm>
#include <utility>

namespace vyn {
namespace {

// How a preload of `request` goes, and after how long.
std::pair<VodPreloadOutcome, int64_t> courseOf(const VodPreloadRequest& request,
                                               int64_t maxCacheBytes) {
  using Kind = VodPreloadOutcome::Kind;
  const SimSourceParse parse = parseSimSource(request.url);
  if (!parse.isSim || !parse.error.empty()) {
    return {{Kind::kNetwork, 0, 0,
             parse.isSim ? "bad sim source: " + parse.error : simUnreachableMessage(request.url)},
            SimPreloader::kUnreachableMs};
  }
  const SimSource& source = parse.source;
  // A failure with a position belongs to playback, so such a source still preloads successfully.
  if (source.failCode && !source.failAtMs) {
    if (*source.failCode == vod_event::kFileNotFound) {
      return {{Kind::kNotFound, 0, 404, "HTTP 404 Not Found"}, source.prepareMs};
    }
    if (*source.failCode == vod_event::kNetDisconnect) {
      return {{Kind::kNetwork, 0, 0, "\"" + source.name + "\" cannot be reached"},
              source.prepareMs};
    }
    return {{Kind::kRefused, 0, 403, "HTTP 403 Forbidden"}, source.prepareMs};
  }
  const int64_t whole = source.durationMs * SimPreloader::kBytesPerMs;
  // A positive byte count wins over the duration. With 0 bytes and 2000 ms, 500000 bytes are
  // asked; a 1000 ms source caps that at 250000.
  const int64_t asked =
      request.bytes > 0 ? request.bytes : request.durationMs * SimPreloader::kBytesPerMs;
  return {{Kind::kDone, std::min({asked, whole, maxCacheBytes}), 0, ""}, source.prepareMs};
}

}  // namespace

SimPreloader::SimPreloader(std::weak_ptr<SimClock> clock) : clock_(std::move(clock)) {}

SimPreloader::~SimPreloader() {
  // Pending tasks capture a plain `this`, so none may run after the preloader is gone.
  if (TaskRunner* l = loop()) {
    for (const auto& [id, running] : running_) l->cancel(running.task);
  }
}

TaskRunner* SimPreloader::loop() const {
  std::shared_ptr<SimClock> clock = clock_.lock();
  return clock ? &clock->loop : nullptr;
}

int64_t SimPreloader::startPreload(const VodPreloadRequest& request, VodPreloadListener* listener) {
  const int64_t id = nextId_++;
  asked_.push_back(request);
  TaskRunner* l = loop();
  // Without a loop the request is still recorded and numbered, but its listener never hears.
  if (l == nullptr) return id;
  auto [outcome, delay] = courseOf(request, maxCacheBytes_);
  const TaskRunner::TaskId task = l->postDelayed(
      delay,
      [this, id, outcome = std::move(outcome)] { finish(id, outcome); });
  running_[id] = Running{listener, task};
  return id;
}

void SimPreloader::stopPreload(int64_t taskId) {
  auto it = running_.find(taskId);
  if (it == running_.end()) return;
  if (TaskRunner* l = loop()) l->cancel(it->second.task);
  running_.erase(it);
}

void SimPreloader::finish(int64_t taskId, const VodPreloadOutcome& outcome) {
  auto it = running_.find(taskId);
  if (it == running_.end()) return;
  VodPreloadListener* listener = it->second.listener;
  // Erased before the call, so a listener may start or stop preloads from inside it.
  running_.erase(it);
  listener->onPreloadDone(taskId, outcome);
}

}  // namespace vyn
