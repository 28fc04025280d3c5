// A single-threaded task loop on a clock counted in milliseconds: virtual (the default) or
// following wall time.
//
// Tasks run only inside `runUntilIdle`, `advance` and `runUntil`, in the order of their due time
// and, for the same due time, in the order they were posted. Nothing runs inside a post.
//
// On the virtual clock time moves only as the loop is told to advance, and everything is
// deterministic. On the real clock `now` is the wall time since the loop was made, and `advance`
// and `runUntil` sleep until the next task falls due or another thread posts one.
//
// The loop is the headless host's platform thread, and its task runner (platform/task_runner.h):
// everything but `Poster` is used on that one thread. A `Poster` may be used from any thread, and
// outlives the loop safely.
#ifndef VYN_HOST_TASK_LOOP_H_
#define VYN_HOST_TASK_LOOP_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/task_runner.h"

namespace vyn {

class TaskLoop final : public TaskRunner {
 public:
  enum class Clock { kVirtual, kRealTime };

  // Thread-safe posting into the loop. Tasks posted through it join the loop's queue the next
  // time the loop runs; once the loop is gone, posts are dropped.
  class Poster final : public TaskPoster {
   public:
    // Runs `task` on the loop `delayMs` after the post (on the virtual clock: after the loop
    // takes it in). Returns false, dropping the task, once the loop is gone. Any thread.
    bool post(Task task, int64_t delayMs = 0) override;

   private:
    friend class TaskLoop;
    struct Entry {
      Task task;
      int64_t delayMs = 0;
      int64_t postedAt = 0;  // wall time of the post, on the real clock
    };
    explicit Poster(const TaskLoop& loop) : loop_(&loop) {}

    std::mutex mutex_;
    std::condition_variable posted_;
    // The loop, while it lives; read only under the mutex, for its clock.
    const TaskLoop* loop_;
    std::vector<Entry> entries_;
  };

  explicit TaskLoop(Clock clock = Clock::kVirtual);
  // Closes the poster; tasks still pending are dropped without running.
  ~TaskLoop() override;

  Clock clock() const { return clock_; }
  // Milliseconds since the loop was made: the virtual time, or the wall time on the real clock.
  int64_t now() const override;

  // Runs `task` at the current time, after everything already due.
  TaskId post(Task task) { return postDelayed(0, std::move(task)); }
  // Runs `task` `delayMs` from now (a negative delay counts as 0).
  TaskId postDelayed(int64_t delayMs, Task task) override;
  // Drops a task that has not run yet; returns whether it was pending.
  bool cancel(TaskId id) override;

  // The way in for other threads; shared, so that a holder may outlive the loop.
  std::shared_ptr<Poster> poster() const { return poster_; }

  // Runs every task due at the current time, including those that they post for it. Never
  // sleeps.
  void runUntilIdle();
  // Moves the clock on by `ms` (a negative amount counts as 0), running each task that falls due
  // with the clock set to its due time, then leaves the clock at the end and runs what is due. On
  // the real clock it waits out the time.
  void advance(int64_t ms);
  // Runs tasks as `advance` does until `done` holds (asked before the first task and after each
  // one) or `timeoutMs` has passed; returns whether `done` held. On the virtual clock, time
  // jumps to the next due task, and to the end when none falls due within it.
  bool runUntil(const std::function<bool()>& done, int64_t timeoutMs);

  bool hasPending() const { return !tasks_.empty(); }
  // The due time of the next pending task. REQUIRES: hasPending().
  int64_t nextDueTime() const { return tasks_.begin()->first.first; }

 private:
  // Queues `task` for time `due`, after the tasks already queued for it.
  TaskId enqueue(int64_t due, Task task);
  // Runs the first pending task if it is due by `time`; returns whether one ran.
  bool runNextDueBy(int64_t time);
  // Moves what other threads posted into the queue.
  void takeInPosts();
  // On the real clock: sleeps until wall time `time` or until a post arrives.
  void waitUntil(int64_t time);
  int64_t wallNow() const;

  const Clock clock_;
  const std::chrono::steady_clock::time_point origin_;
  // Keyed by (due time, sequence), so equal due times run in posting order.
  std::map<std::pair<int64_t, TaskId>, Task> tasks_;
  std::map<TaskId, int64_t> dueTimes_;
  TaskId nextId_ = 1;
  int64_t now_ = 0;
  const std::shared_ptr<Poster> poster_;
};

}  // namespace vyn

#endif  // VYN_HOST_TASK_LOOP_H_
