/*
 * Keeps pending tasks in a map sorted by due time and id, and runs them one by one on the thread
 * that runs the loop. Posts from other threads wait in the poster's list, under its mutex, until
 * `takeInPosts` moves them to that map between tasks. `tasks_` and `dueTimes_` hold the same ids
 * and must change together.
 */
#include "host/task_loop.h"

#include <algorithm>
#include <limits>

namespace vyn {
bool TaskLoop::Poster::post(Task task, int64_t delayMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (loop_ == nullptr) {
    lock.unlock();
    // Dropped outside the lock: its captures may own anything.
    task = nullptr;
    return false;
  }
  // Stamped here so that the time spent waiting in the list counts towards the delay: posted at
  // 100 with a delay of 50 and taken in at 130, a task is due at 150.
  const int64_t postedAt = loop_->clock() == Clock::kRealTime ? loop_->wallNow() : 0;
  entries_.push_back({std::move(task), delayMs, postedAt});
  posted_.notify_one();
  return true;
}

TaskLoop::TaskLoop(Clock clock)
    : clock_(clock), origin_(std::chrono::steady_clock::now()), poster_(new Poster(*this)) {}

TaskLoop::~TaskLoop() {
  // Declared outside the lock's block, so the tasks are destroyed after the mutex is released: a
  // capture's destructor may post through this poster again.
  std::vector<Poster::Entry> dropped;
  {
    std::lock_guard<std::mutex> lock(poster_->mutex_);
    poster_->loop_ = nullptr;
    dropped.swap(poster_->entries_);
  }
}

int64_t TaskLoop::wallNow() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               origin_)
      .count();
}

int64_t TaskLoop::now() const { return clock_ == Clock::kRealTime ? wallNow() : now_; }

TaskLoop::TaskId TaskLoop::postDelayed(int64_t delayMs, Task task) {
  return enqueue(timeAfter(now(), delayMs), std::move(task));
}

TaskLoop::TaskId TaskLoop::enqueue(int64_t due, Task task) {
  const TaskId id = nextId_++;
  tasks_.emplace(std::make_pair(due, id), std::move(task));
  dueTimes_.emplace(id, due);
  return id;
}

// A task that has started is in neither map any more, so cancelling it, even from inside itself,
// returns false.
bool TaskLoop::cancel(TaskId id) {
  auto it = dueTimes_.find(id);
  if (it == dueTimes_.end()) return false;
  tasks_.erase(std::make_pair(it->second, id));
  dueTimes_.erase(it);
  return true;
}

void TaskLoop::takeInPosts() {
  std::vector<Poster::Entry> entries;
  {
    std::lock_guard<std::mutex> lock(poster_->mutex_);
    entries.swap(poster_->entries_);
  }
  for (Poster::Entry& entry : entries) {
    const int64_t from = clock_ == Clock::kRealTime ? entry.postedAt : now_;
    enqueue(timeAfter(from, entry.delayMs), std::move(entry.task));
  }
}

// May return before `time`, on a post or at the one-day cap, so the caller has to check again, as
// the loop in `runUntil` does.
void TaskLoop::waitUntil(int64_t time) {
  std::unique_lock<std::mutex> lock(poster_->mutex_);
  if (!poster_->entries_.empty()) return;
  // Held below the clock's end, where the time point would overflow.
  const int64_t capped = std::min<int64_t>(time, wallNow() + 24LL * 60 * 60 * 1000);
  poster_->posted_.wait_until(lock, origin_ + std::chrono::milliseconds(capped),
                              [this] { return !poster_->entries_.empty(); });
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
  do {
    takeInPosts();
  } while (runNextDueBy(now()));
}

void TaskLoop::advance(int64_t ms) {
  runUntil([] { return false; }, ms);
}

bool TaskLoop::runUntil(const std::function<bool()>& done, int64_t timeoutMs) {
  const int64_t end = timeAfter(now(), timeoutMs);
  if (clock_ == Clock::kVirtual) {
    takeInPosts();
    while (!done()) {
      if (!runNextDueBy(end)) {
        // Nothing more is due by `end`: with tasks at 30 and 150 and an end of 100, the first runs
        // at 30, then the clock goes to 100 and the second stays queued.
        now_ = std::max(now_, end);
        takeInPosts();
        if (!runNextDueBy(now_)) return done();
      }
      takeInPosts();
    }
    return true;
  }
  for (;;) {
    if (done()) return true;
    takeInPosts();
    const int64_t t = now();
    // Bounded by `end` too: if the wall clock reads 120 and the end was 100, a task due at 110 is
    // left for a later run.
    if (runNextDueBy(std::min(t, end))) continue;
    if (t >= end) return done();
    waitUntil(tasks_.empty() ? end : std::min(end, nextDueTime()));
  }
}

}  // namespace vyn
