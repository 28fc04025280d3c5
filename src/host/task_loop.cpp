#include "host/task_loop.h"

#include <algorithm>
#include <limits>

namespace vyn {
int64_t timeAfter(int64_t time, int64_t delayMs) {
  delayMs = std::max<int64_t>(delayMs, 0);
  if (delayMs > std::numeric_limits<int64_t>::max() - time) {
    return std::numeric_limits<int64_t>::max();
  }
  return time + delayMs;
}

TaskLoop::TaskId TaskLoop::postDelayed(int64_t delayMs, Task task) {
  const TaskId id = nextId_++;
  const int64_t due = timeAfter(now_, delayMs);
  tasks_.emplace(std::make_pair(due, id), std::move(task));
  dueTimes_.emplace(id, due);
  return id;
}

bool TaskLoop::cancel(TaskId id) {
  auto it = dueTimes_.find(id);
  if (it == dueTimes_.end()) return false;
  tasks_.erase(std::make_pair(it->second, id));
  dueTimes_.erase(it);
  return true;
}

bool TaskLoop::runNextDueBy(int64_t time) {
  if (tasks_.empty() || tasks_.begin()->first.first > time) return false;
  auto node = tasks_.extract(tasks_.begin());
  dueTimes_.erase(node.key().second);
  // A task left behind at an earlier time (posted for "now" and not yet run) runs at the current
  // time: the clock never goes back.
  now_ = std::max(now_, node.key().first);
  // Taken out of the queue first, so the task may post, cancel or run the loop's state freely.
  Task task = std::move(node.mapped());
  if (task) task();
  return true;
}

void TaskLoop::runUntilIdle() {
  while (runNextDueBy(now_)) {
  }
}

void TaskLoop::advance(int64_t ms) {
  const int64_t end = timeAfter(now_, ms);
  while (runNextDueBy(end)) {
  }
  now_ = end;
}

}  // namespace vyn
