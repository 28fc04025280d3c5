// The task loop on the real clock, and its poster, which other threads use.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "host/task_loop.h"

namespace vyn {
namespace {

// Catches a loop that sleeps through a post from another thread (waiting out its whole timeout
// or never taking the task in), or runs the task on the posting thread.
TEST(TaskLoopRealTimeTest, PostFromAnotherThreadWakesTheLoop) {
  TaskLoop loop(TaskLoop::Clock::kRealTime);
  const std::thread::id loopThread = std::this_thread::get_id();
  bool ran = false;
  bool onLoopThread = false;
  std::thread poster([p = loop.poster(), &ran, &onLoopThread, loopThread] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    p->post([&ran, &onLoopThread, loopThread] {
      ran = true;
      onLoopThread = std::this_thread::get_id() == loopThread;
    });
  });
  // Far longer than the post takes; returning at all before it means the wait was woken.
  EXPECT_TRUE(loop.runUntil([&] { return ran; }, 60000));
  EXPECT_TRUE(onLoopThread);
  EXPECT_LT(loop.now(), 60000);
  poster.join();
}

// Catches lost or doubled posts when several threads post at once, and posts of one thread run
// out of their order (ThreadSanitizer catches unguarded state).
TEST(TaskLoopRealTimeTest, PostsFromManyThreadsEachRunOnceInTheirOrder) {
  TaskLoop loop(TaskLoop::Clock::kRealTime);
  constexpr int kThreads = 4;
  constexpr int kPosts = 200;
  std::vector<std::vector<int>> ran(kThreads);
  std::atomic<int> finished{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([p = loop.poster(), &ran, &finished, t] {
      for (int i = 0; i < kPosts; ++i)
        p->post([&ran, t, i] { ran[static_cast<size_t>(t)].push_back(i); });
      ++finished;
    });
  }
  auto total = [&] {
    size_t n = 0;
    for (const auto& r : ran) n += r.size();
    return n;
  };
  EXPECT_TRUE(loop.runUntil(
      [&] { return finished == kThreads && total() == size_t{kThreads * kPosts}; }, 60000));
  for (std::thread& t : threads) t.join();
  loop.runUntilIdle();
  std::vector<int> expected;
  for (int i = 0; i < kPosts; ++i) expected.push_back(i);
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(ran[static_cast<size_t>(t)], expected);
}

// Catches a poster that runs or keeps tasks once its loop is gone (the engine's threads may post
// until their player goes, and players may outlive the host).
TEST(TaskLoopRealTimeTest, PostsAfterTheLoopIsGoneAreDropped) {
  std::shared_ptr<TaskLoop::Poster> poster;
  auto held = std::make_shared<int>(0);
  {
    TaskLoop loop(TaskLoop::Clock::kRealTime);
    poster = loop.poster();
    EXPECT_TRUE(poster->post([held] {}));
  }
  EXPECT_EQ(held.use_count(), 1) << "a pending task outlived its loop";
  EXPECT_FALSE(poster->post([held] {}));
  EXPECT_EQ(held.use_count(), 1);
}

// Catches a real clock that does not move while the loop waits, or a delayed task run early.
TEST(TaskLoopRealTimeTest, AdvanceWaitsOutWallTimeAndRunsDelayedTasksWhenDue) {
  TaskLoop loop(TaskLoop::Clock::kRealTime);
  const int64_t start = loop.now();
  int64_t ranAt = -1;
  loop.postDelayed(20, [&] { ranAt = loop.now(); });
  loop.poster()->post([] {}, 10);
  loop.advance(40);
  EXPECT_GE(ranAt, start + 20);
  EXPECT_GE(loop.now(), start + 40);
}

}  // namespace
}  // namespace vyn
