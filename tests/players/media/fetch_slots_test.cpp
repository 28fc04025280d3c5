// Who goes next on the proxy's shared link: transfers by priority, a slot kept for the playing
// item, a priority changed while waiting, a wait given up.
#include "players/media/fetch_slots.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vyn {
namespace {

constexpr int kPlaying = 2;

// Waits (a bounded while) until `done` holds.
bool eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 500 && !done(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

// Threads that each wait for a slot, note their name once they have it and give it back.
class Waiters {
 public:
  explicit Waiters(FetchSlots& slots) : slots_(slots) {}
  ~Waiters() {
    for (std::thread& thread : threads_) thread.join();
  }

  // Starts a waiter and returns once it waits.
  void add(const std::string& name, std::atomic<int>& priority) {
    const int before = slots_.waiting();
    threads_.emplace_back([this, name, &priority] {
      const FetchSlots::Priority current = [&priority] { return priority.load(); };
      const std::atomic<bool> never{false};
      std::optional<FetchSlots::Slot> slot = slots_.acquire(current, never);
      std::lock_guard<std::mutex> lock(mutex_);
      order_.push_back(name);
    });
    ASSERT_TRUE(eventually([&] { return slots_.waiting() == before + 1; }));
  }

  std::vector<std::string> order() {
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
    std::lock_guard<std::mutex> lock(mutex_);
    return order_;
  }

 private:
  FetchSlots& slots_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::vector<std::string> order_;
};

// Catches transfers served in arrival order (a preload's chunks ahead of the playing item's), a
// priority read once at arrival (a prepared item that starts playing keeps waiting behind
// preloads), and waiters of one priority overtaking each other.
TEST(FetchSlotsTest, TheHighestPriorityGoesFirst) {
  FetchSlots slots(1, kPlaying);
  const std::atomic<bool> never{false};
  const FetchSlots::Priority playing = [] { return kPlaying; };
  std::optional<FetchSlots::Slot> held = slots.acquire(playing, never);
  ASSERT_TRUE(held);
  std::atomic<int> background1{0}, prepared{1}, background2{0}, raised{0}, playingToo{kPlaying};
  Waiters waiters(slots);
  waiters.add("background 1", background1);
  waiters.add("prepared", prepared);
  waiters.add("background 2", background2);
  waiters.add("raised", raised);
  waiters.add("playing", playingToo);
  raised = kPlaying;
  slots.wake();
  held.reset();
  EXPECT_EQ(waiters.order(), (std::vector<std::string>{"raised", "playing", "prepared",
                                                       "background 1", "background 2"}));
  EXPECT_EQ(slots.busy(), 0);
}

// Catches preloads taking every slot, so that the playing item's next chunk waits for one of
// theirs to end.
TEST(FetchSlotsTest, OneSlotIsKeptForThePlayingItem) {
  FetchSlots slots(2, kPlaying);
  const std::atomic<bool> never{false};
  const FetchSlots::Priority background = [] { return 0; };
  const FetchSlots::Priority playing = [] { return kPlaying; };
  std::optional<FetchSlots::Slot> first = slots.acquire(background, never);
  ASSERT_TRUE(first);
  std::atomic<int> later{0};
  Waiters waiters(slots);
  waiters.add("second preload", later);
  // The free slot goes to the playing item at once, the preload still waiting.
  std::optional<FetchSlots::Slot> mine = slots.acquire(playing, never);
  EXPECT_TRUE(mine);
  EXPECT_EQ(slots.waiting(), 1);
  mine.reset();
  EXPECT_EQ(slots.waiting(), 1);
  first.reset();
  EXPECT_EQ(waiters.order(), std::vector<std::string>{"second preload"});
}

// Catches a cancelled fetch left waiting for a slot (a proxy that cannot stop) or taking one.
TEST(FetchSlotsTest, ACancelledWaitEndsWithoutASlot) {
  FetchSlots slots(1, kPlaying);
  const std::atomic<bool> never{false};
  const FetchSlots::Priority playing = [] { return kPlaying; };
  std::optional<FetchSlots::Slot> held = slots.acquire(playing, never);
  std::atomic<bool> cancelled{false};
  std::optional<bool> got;
  std::thread waiter([&] { got = slots.acquire(playing, cancelled).has_value(); });
  ASSERT_TRUE(eventually([&] { return slots.waiting() == 1; }));
  cancelled = true;
  slots.wake();
  waiter.join();
  EXPECT_EQ(got, false);
  EXPECT_EQ(slots.busy(), 1);
}

}  // namespace
}  // namespace vyn
