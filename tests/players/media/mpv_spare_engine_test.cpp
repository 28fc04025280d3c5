// The engine a maker makes ahead for its next player, with real engine handles.
#include "players/media/mpv_spare_engine.h"

#include <gtest/gtest.h>
#include <mpv/client.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "players/media/mpv_engine.h"

namespace vyn {
namespace {

// Real engines, made only as far as the test lets them: each waits until it is allowed.
class GatedMaker {
 public:
  explicit GatedMaker(std::shared_ptr<MpvTeardown> teardown) : teardown_(std::move(teardown)) {}

  MpvEngine make() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return allowed_ > made_; });
    ++made_;
    madeOn_ = std::this_thread::get_id();
    mpv_handle* handle = createMpvEngine();
    mpv_initialize(handle);
    return MpvEngine(handle, MpvEngineRelease{teardown_});
  }
  void allow(int engines) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      allowed_ = engines;
    }
    changed_.notify_all();
  }
  int made() {
    std::lock_guard<std::mutex> lock(mutex_);
    return made_;
  }
  std::thread::id madeOn() {
    std::lock_guard<std::mutex> lock(mutex_);
    return madeOn_;
  }

 private:
  const std::shared_ptr<MpvTeardown> teardown_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int allowed_ = 0;
  int made_ = 0;
  std::thread::id madeOn_;
};

// Takes until the spare has one (each take asks for the next only while none is being made).
MpvEngine takeReady(MpvSpareEngine& spare) {
  for (;;) {
    if (MpvEngine engine = spare.take()) return engine;
    std::this_thread::yield();
  }
}

// Catches engines made before any player asks (a program that never plays paying for one), an
// engine made on the caller's thread, more than one made ahead (each an engine's memory and
// threads), and a take that waits for the engine being made instead of letting the caller make
// its own.
TEST(MpvSpareEngineTest, MakesTheNextEngineAheadOnItsOwnThreadOneAtATime) {
  auto teardown = std::make_shared<MpvTeardown>();
  GatedMaker maker(teardown);
  maker.allow(1);
  {
    MpvSpareEngine spare([&] { return maker.make(); });
    EXPECT_EQ(maker.made(), 0);
    // None is ready at the first ask: the caller makes its own, and the first spare is made.
    EXPECT_FALSE(spare.take());
    MpvEngine first = takeReady(spare);
    EXPECT_EQ(maker.made(), 1);
    EXPECT_NE(maker.madeOn(), std::this_thread::get_id());
    // The next one is on its way but not allowed yet: a take has none, and does not wait.
    EXPECT_FALSE(spare.take());
    maker.allow(2);
    MpvEngine second = takeReady(spare);
    EXPECT_NE(second.get(), first.get());
    EXPECT_EQ(maker.made(), 2);
    // The spare asked for after the second goes to the teardown with the maker.
    maker.allow(3);
  }
  EXPECT_LE(maker.made(), 3);
}

}  // namespace
}  // namespace vyn
