// How long the platform thread keeps a task waiting: a thread of its own posts one every
// millisecond and each notes how late it runs. The longest wait is the longest the thread was
// busy in one go (a UI event would have waited as long).
//
// Benchmark-only. Made, started and read on the platform thread (the one that runs the loop the
// poster reaches); its own thread only posts.
#ifndef VYN_BENCH_STALL_PROBE_H_
#define VYN_BENCH_STALL_PROBE_H_

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "host/task_loop.h"

namespace vyn::bench {

class StallProbe {
 public:
  explicit StallProbe(std::shared_ptr<TaskLoop::Poster> poster);
  StallProbe(const StallProbe&) = delete;
  StallProbe& operator=(const StallProbe&) = delete;
  ~StallProbe();

  // From now on, counting only what is posted from now on.
  void start();
  double longestMs() const { return state_->longestMs; }

 private:
  struct State {
    std::atomic<bool> stop{false};
    // Platform thread only.
    bool measuring = false;
    std::chrono::steady_clock::time_point since;
    double longestMs = 0;
  };
  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace vyn::bench

#endif  // VYN_BENCH_STALL_PROBE_H_
