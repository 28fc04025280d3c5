// How code reaches the host's platform thread, as the host's task runners let it:
// - a `TaskPoster` hands a task to the platform thread from any thread (all an engine's own
//   threads may do);
// - a `TaskRunner`, used on the platform thread itself, runs tasks there later by the host's
//   clock, and drops one not run yet.
// The headless host's loop is both (host/task_loop.h); on a device they are the host's own
// runner for its platform thread.
#ifndef VYN_PLATFORM_TASK_RUNNER_H_
#define VYN_PLATFORM_TASK_RUNNER_H_

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>

namespace vyn {

using Task = std::function<void()>;

// The time `delayMs` after `time` (a negative delay counts as 0), held at the end of the clock's
// range rather than wrapping, so a huge delay means "never within any reachable time".
inline int64_t timeAfter(int64_t time, int64_t delayMs) {
  delayMs = std::max<int64_t>(delayMs, 0);
  if (delayMs > std::numeric_limits<int64_t>::max() - time) {
    return std::numeric_limits<int64_t>::max();
  }
  return time + delayMs;
}

class TaskPoster {
 public:
  TaskPoster() = default;
  TaskPoster(const TaskPoster&) = delete;
  TaskPoster& operator=(const TaskPoster&) = delete;
  virtual ~TaskPoster() = default;

  // Runs `task` on the platform thread, `delayMs` from now, never inside the call. Returns false,
  // dropping the task, once the platform thread's loop is gone. Any thread.
  virtual bool post(Task task, int64_t delayMs = 0) = 0;
};

class TaskRunner {
 public:
  using TaskId = uint64_t;

  TaskRunner() = default;
  TaskRunner(const TaskRunner&) = delete;
  TaskRunner& operator=(const TaskRunner&) = delete;
  virtual ~TaskRunner() = default;

  // Milliseconds on the clock the runner's delays count in.
  virtual int64_t now() const = 0;
  // Runs `task` `delayMs` from now (a negative delay counts as 0), after the tasks already due
  // then; never inside the call.
  virtual TaskId postDelayed(int64_t delayMs, Task task) = 0;
  // Drops a task that has not run yet; returns whether it was pending.
  virtual bool cancel(TaskId id) = 0;
};

}  // namespace vyn

#endif  // VYN_PLATFORM_TASK_RUNNER_H_
