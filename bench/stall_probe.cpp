/*
 * A posting thread stamps tasks with their post time; each, run by the loop, raises the shared
 * maximum if it waited longer.
 */
#include "stall_probe.h"

#include <algorithm>

namespace vyn::bench {

using Clock = std::chrono::steady_clock;

StallProbe::StallProbe(std::shared_ptr<TaskLoop::Poster> poster)
    : state_(std::make_shared<State>()), thread_([state = state_, poster = std::move(poster)] {
        while (!state->stop.load()) {
          const Clock::time_point posted = Clock::now();
          // The task shares ownership of the state, so one still queued when the probe is
          // destroyed can run.
          poster->post([state, posted] {
            // Posted at 5 ms, `start` at 8, run at 20: not counted.
            if (state->measuring && posted >= state->since) {
              const double waited =
                  std::chrono::duration<double, std::milli>(Clock::now() - posted).count();
              state->longestMs = std::max(state->longestMs, waited);
            }
          });
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      }) {}

StallProbe::~StallProbe() {
  state_->stop.store(true);
  thread_.join();
}

void StallProbe::start() {
  state_->longestMs = 0;
  state_->since = Clock::now();
  state_->measuring = true;
}

}  // namespace vyn::bench
