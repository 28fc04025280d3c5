/*
 * Moves each preload from the waiting list to the running list and then to its reply, with the
 * number running held to a limit. Adding, cancelling, finishing and changing the limit all end up
 * in the same start loop, which fills the free slots. An entry leaves its list before it is
 * answered, so a reply that calls back into the queue finds it consistent. Without a preloader
 * nothing is ever queued, so the later steps need no null check.
 */
#include "plugin/preload_queue.h"

#include <algorithm>
#include <utility>

#include "plugin/sessions_errors.h"

namespace vyn {
namespace {

MethodError failure(std::string_view code, std::string message, Value details = Value()) {
  return MethodError{std::string(code), std::move(message), std::move(details), std::nullopt};
}

// Whether `entry` is one that `cancel` names.
bool named(const VodPreloadRequest& request, const std::string& url, const std::string& key) {
  // An empty url or key matches nothing; otherwise an empty key would cancel every preload that
  // has no cache key.
  return (!url.empty() && request.url == url) || (!key.empty() && request.cacheKey == key);
}

}  // namespace

MethodResponse preloadAnswer(const VodPreloadOutcome& outcome) {
  using Kind = VodPreloadOutcome::Kind;
  // Stays null unless there is a positive HTTP status; just the not-found and refused failures
  // carry it.
  Value status;
  if (outcome.httpStatus > 0) {
    status =
        Value(ValueMap{{Value("httpStatus"), Value(static_cast<int64_t>(outcome.httpStatus))}});
  }
  switch (outcome.kind) {
    case Kind::kDone:
      return Value(ValueMap{{Value("bytesCached"), Value(outcome.bytesCached)}});
    case Kind::kNotFound:
      return failure(preload_failure::kNotFound, outcome.message, std::move(status));
    case Kind::kRefused:
      return failure(preload_failure::kRefused, outcome.message, std::move(status));
    case Kind::kNetwork:
      break;
  }
  return failure(preload_failure::kNetwork, outcome.message);
}

PreloadQueue::PreloadQueue(std::shared_ptr<VodPreloader> preloader)
    : preloader_(std::move(preloader)) {}

PreloadQueue::~PreloadQueue() {
  // The preloader holds this queue as listener for these tasks, so they are stopped before it
  // goes.
  for (const Entry& entry : running_) preloader_->stopPreload(entry.taskId);
}

void PreloadQueue::add(VodPreloadRequest request, MethodReply reply) {
  if (!preloader_) {
    reply(failure(preload_failure::kUnsupported, "this player has no preloader"));
    return;
  }
  waiting_.push_back({std::move(request), std::move(reply), 0});
  startWhatFits();
}

size_t PreloadQueue::cancel(const std::string& url, const std::string& cacheKey) {
  std::vector<Entry> cancelled;
  for (auto it = waiting_.begin(); it != waiting_.end();) {
    if (!named(it->request, url, cacheKey)) {
      ++it;
      continue;
    }
    cancelled.push_back(std::move(*it));
    it = waiting_.erase(it);
  }
  for (auto it = running_.begin(); it != running_.end();) {
    if (!named(it->request, url, cacheKey)) {
      ++it;
      continue;
    }
    // Once the entry is off the list, a late outcome for this task finds no match and is dropped,
    // so the reply isn't answered twice.
    preloader_->stopPreload(it->taskId);
    cancelled.push_back(std::move(*it));
    it = running_.erase(it);
  }
  // Answered once the queue is settled: a reply may come back into it.
  for (Entry& entry : cancelled) {
    entry.reply(failure(preload_failure::kCancelled, "cancelled by cancelPreload"));
  }
  startWhatFits();
  return cancelled.size();
}

void PreloadQueue::setConcurrency(size_t count) {
  // A count of 0 becomes 1, so the queue can't stall, and 20 becomes 8. Lowering the limit stops
  // nothing: with 4 running and a limit of 2, the next start waits until 1 is left.
  concurrency_ = std::clamp<size_t>(count, 1, kMaxConcurrency);
  startWhatFits();
}

void PreloadQueue::onPreloadDone(int64_t taskId, const VodPreloadOutcome& outcome) {
  auto it = std::find_if(running_.begin(), running_.end(),
                         [&](const Entry& e) { return e.taskId == taskId; });
  if (it == running_.end()) return;
  // Moved out before the erase, which invalidates the iterator. The freed slot is refilled before
  // the reply runs.
  Entry done = std::move(*it);
  running_.erase(it);
  startWhatFits();
  done.reply(preloadAnswer(outcome));
}

void PreloadQueue::startWhatFits() {
  while (running_.size() < concurrency_ && !waiting_.empty()) {
    Entry next;
    // The list itself stays in the order asked, so a changed setting applies from the next start:
    // of A, B, C waiting, this takes C.
    if (newestFirst_) {
      next = std::move(waiting_.back());
      waiting_.pop_back();
    } else {
      next = std::move(waiting_.front());
      waiting_.pop_front();
    }
    // The task id is known only now; it is what the outcome is later matched by.
    next.taskId = preloader_->startPreload(next.request, this);
    running_.push_back(std::move(next));
  }
}

}  // namespace vyn
