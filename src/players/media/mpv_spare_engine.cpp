#include "players/media/mpv_spare_engine.h"

#include <utility>

namespace vyn {

MpvSpareEngine::MpvSpareEngine(Make make) : make_(std::move(make)), thread_([this] { run(); }) {}

MpvSpareEngine::~MpvSpareEngine() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wanted_.notify_one();
  thread_.join();
}

MpvEngine MpvSpareEngine::take() {
  MpvEngine engine;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    engine = std::move(ready_);
    want_ = true;
  }
  wanted_.notify_one();
  return engine;
}

void MpvSpareEngine::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // One spare at most: a take while one is being made asks for the next only once it is taken.
    wanted_.wait(lock, [this] { return stopping_ || (want_ && !ready_); });
    if (stopping_) return;
    want_ = false;
    lock.unlock();
    MpvEngine made = make_();
    lock.lock();
    ready_ = std::move(made);
  }
}

}  // namespace vyn
