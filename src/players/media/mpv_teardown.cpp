/*
 * Two loops each drain a queue of their own under one shared mutex: run destroys handles, runCalls
 * makes calls. What ties them is calling_, which holds a handle once for each of its calls still
 * queued or running: run takes a handle off its queue, then waits until calling_ has none of it.
 * The slow work, a destruction or a call, is done with the mutex released, so that queueing stays
 * quick.
 */
#include "players/media/mpv_teardown.h"

#include <mpv/client.h>
#include <mpv/render.h>

#include <utility>

#include "players/media/allocator_retention.h"

namespace vyn {

MpvTeardown::MpvTeardown(std::shared_ptr<const void> outlasting)
    : outlasting_(std::move(outlasting)),
      callThread_([this] { runCalls(); }),
      thread_([this] { run(); }) {}

MpvTeardown::~MpvTeardown() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  queued_.notify_one();
  callQueued_.notify_one();
  // The teardowns first: one may wait for a call that the calls' thread still makes.
  thread_.join();
  callThread_.join();
}

void MpvTeardown::destroyLater(mpv_handle* handle, mpv_render_context* picture) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.emplace_back(handle, Destroy{picture});
  }
  queued_.notify_one();
}

void MpvTeardown::callLater(mpv_handle* handle, Call call) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.emplace_back(handle, std::move(call));
    // Added under the same lock as the call itself, so run cannot find the handle free of calls
    // while this one is queued.
    calling_.insert(handle);
  }
  callQueued_.notify_one();
}

void MpvTeardown::Destroy::operator()(mpv_handle* handle) const {
  if (picture != nullptr) mpv_render_context_free(picture);
  mpv_terminate_destroy(handle);
  returnFreedMemory();
}

void MpvTeardown::run() {
  for (;;) {
    Handle handle;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      queued_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // An empty queue here means stopping_ was set: whatever is still queued is destroyed before
      // the thread ends.
      if (queue_.empty()) return;
      handle = std::move(queue_.front());
      queue_.pop_front();
      callDone_.wait(lock, [&] { return calling_.count(handle.get()) == 0; });
    }
    // Outside the lock: the engine's teardown takes from a few to a hundred milliseconds, more
    // with a read stuck on the network.
    handle.reset();
  }
}

void MpvTeardown::runCalls() {
  for (;;) {
    std::pair<mpv_handle*, Call> call;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      callQueued_.wait(lock, [this] { return stopping_ || !calls_.empty(); });
      if (calls_.empty()) return;
      call = std::move(calls_.front());
      calls_.pop_front();
    }
    call.second(call.first);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // One entry by its iterator: erasing by value would drop every call of the handle, and run
      // could destroy it with a second call still queued.
      calling_.erase(calling_.find(call.first));
    }
    callDone_.notify_all();
  }
}

}  // namespace vyn
