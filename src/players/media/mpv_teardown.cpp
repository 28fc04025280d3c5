#include "players/media/mpv_teardown.h"

#include <mpv/client.h>
#include <mpv/render.h>

#include <utility>

namespace vyn {

MpvTeardown::MpvTeardown() : thread_([this] { run(); }) {}

MpvTeardown::~MpvTeardown() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  queued_.notify_one();
  thread_.join();
}

void MpvTeardown::destroyLater(mpv_handle* handle, mpv_render_context* picture) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.emplace_back(handle, Destroy{picture});
  }
  queued_.notify_one();
}

void MpvTeardown::Destroy::operator()(mpv_handle* handle) const {
  if (picture != nullptr) mpv_render_context_free(picture);
  mpv_terminate_destroy(handle);
}

void MpvTeardown::run() {
  for (;;) {
    Handle handle;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      queued_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      handle = std::move(queue_.front());
      queue_.pop_front();
    }
    // Outside the lock: the engine's teardown takes from a few to a hundred milliseconds, more
    // with a read stuck on the network.
    handle.reset();
  }
}

}  // namespace vyn
