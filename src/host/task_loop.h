// A single-threaded task loop on a virtual clock counted in milliseconds.
//
// Tasks run only inside `runUntilIdle` and `advance`, in the order of their due time and, for the
// same due time, in the order they were posted. Nothing runs inside `post`. Not thread-safe: the
// loop is the headless host's platform thread.
#ifndef VYN_HOST_TASK_LOOP_H_
#define VYN_HOST_TASK_LOOP_H_

#include <cstdint>
#include <functional>
#include <map>
#include <utility>

namespace vyn {

// The time `delayMs` after `time` (a negative delay counts as 0), held at the end of the clock's
// range rather than wrapping, so a huge delay means "never within any reachable time".
int64_t timeAfter(int64_t time, int64_t delayMs);

class TaskLoop {
 public:
  using Task = std::function<void()>;
  using TaskId = uint64_t;

  TaskLoop() = default;
  TaskLoop(const TaskLoop&) = delete;
  TaskLoop& operator=(const TaskLoop&) = delete;

  // The virtual time, in milliseconds since the loop was made.
  int64_t now() const { return now_; }

  // Runs `task` at the current time, after everything already due.
  TaskId post(Task task) { return postDelayed(0, std::move(task)); }
  // Runs `task` `delayMs` from now (a negative delay counts as 0).
  TaskId postDelayed(int64_t delayMs, Task task);
  // Drops a task that has not run yet; returns whether it was pending.
  bool cancel(TaskId id);

  // Runs every task due at the current time, including those that they post for it.
  void runUntilIdle();
  // Moves the clock on by `ms` (a negative amount counts as 0), running each task that falls due
  // with the clock set to its due time, then leaves the clock at the end and runs what is due.
  void advance(int64_t ms);

  bool hasPending() const { return !tasks_.empty(); }
  // The due time of the next pending task. REQUIRES: hasPending().
  int64_t nextDueTime() const { return tasks_.begin()->first.first; }

 private:
  // Runs the first pending task if it is due by `time`; returns whether one ran.
  bool runNextDueBy(int64_t time);

  // Keyed by (due time, sequence), so equal due times run in posting order.
  std::map<std::pair<int64_t, TaskId>, Task> tasks_;
  std::map<TaskId, int64_t> dueTimes_;
  TaskId nextId_ = 1;
  int64_t now_ = 0;
};

}  // namespace vyn

#endif  // VYN_HOST_TASK_LOOP_H_
