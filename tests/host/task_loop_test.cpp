#include "host/task_loop.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vyn {
namespace {

struct Ran {
  std::string label;
  int64_t time = 0;
  friend bool operator==(const Ran&, const Ran&) = default;
};

struct Post {
  std::string label;
  int64_t delayMs = 0;
};

// Catches tasks run out of due order, equal due times not in posting order, a negative delay
// taken literally, a task run before its time, or the clock not left at the end of an advance.
TEST(TaskLoopTest, AdvanceRunsDueTasksInTimeThenPostingOrder) {
  struct Case {
    const char* name;
    std::vector<Post> posts;
    int64_t advanceMs;
    std::vector<Ran> expected;
    int64_t endTime;
  };
  const Case kCases[] = {
      {"due order, not posting order",
       {{"late", 30}, {"early", 10}, {"mid", 20}},
       100,
       {{"early", 10}, {"mid", 20}, {"late", 30}},
       100},
      {"equal due times in posting order",
       {{"a", 5}, {"b", 5}, {"c", 0}, {"d", 5}},
       5,
       {{"c", 0}, {"a", 5}, {"b", 5}, {"d", 5}},
       5},
      {"negative delay counts as zero",
       {{"later", 1}, {"negative", -50}},
       1,
       {{"negative", 0}, {"later", 1}},
       1},
      {"tasks beyond the end wait",
       {{"in", 10}, {"edge", 11}, {"out", 12}},
       11,
       {{"in", 10}, {"edge", 11}},
       11},
      {"negative advance stays put and runs what is due",
       {{"now", 0}, {"soon", 1}},
       -5,
       {{"now", 0}},
       0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TaskLoop loop;
    std::vector<Ran> ran;
    for (const Post& p : c.posts) {
      loop.postDelayed(p.delayMs, [&loop, &ran, label = p.label] {
        ran.push_back({label, loop.now()});
      });
    }
    loop.advance(c.advanceMs);
    EXPECT_EQ(ran, c.expected);
    EXPECT_EQ(loop.now(), c.endTime);
  }
}

// Catches a loop that runs a task inside `post`, lets `runUntilIdle` move the clock on to a
// delayed task, or misses a task that a running task posts for now.
TEST(TaskLoopTest, RunUntilIdleRunsOnlyWhatIsDueNow) {
  TaskLoop loop;
  loop.advance(40);
  std::vector<Ran> ran;
  loop.post([&] {
    ran.push_back({"now", loop.now()});
    loop.post([&] { ran.push_back({"posted for now", loop.now()}); });
  });
  loop.postDelayed(1, [&] { ran.push_back({"later", loop.now()}); });
  EXPECT_TRUE(ran.empty());

  loop.runUntilIdle();
  EXPECT_EQ(ran, (std::vector<Ran>{{"now", 40}, {"posted for now", 40}}));
  EXPECT_EQ(loop.now(), 40);
  ASSERT_TRUE(loop.hasPending());
  EXPECT_EQ(loop.nextDueTime(), 41);
}

// Catches an advance that takes its list of due tasks once up front (missing, or misordering,
// tasks that running tasks post within the same span) or runs a posted task before its time.
TEST(TaskLoopTest, TasksPostedDuringAdvanceRunInTurn) {
  TaskLoop loop;
  std::vector<Ran> ran;
  auto note = [&](const char* label) { return [&, label] { ran.push_back({label, loop.now()}); }; };
  loop.postDelayed(10, [&] {
    ran.push_back({"first", loop.now()});
    loop.post(note("posted for now"));
    loop.postDelayed(5, [&] {
      ran.push_back({"posted for +5", loop.now()});
      loop.postDelayed(100, note("beyond the end"));
    });
  });
  loop.postDelayed(12, note("fixed at 12"));

  loop.advance(20);
  EXPECT_EQ(
      ran, (std::vector<Ran>{
               {"first", 10}, {"posted for now", 10}, {"fixed at 12", 12}, {"posted for +5", 15}}));
  EXPECT_EQ(loop.now(), 20);
  ASSERT_TRUE(loop.hasPending());
  EXPECT_EQ(loop.nextDueTime(), 115);
}

// Catches a cancel that leaves the task to run, answers "pending" for a task that ran or never
// was, or loses the tasks around the cancelled one; also a task cancelling a later one.
TEST(TaskLoopTest, CancelDropsOnlyThePendingTask) {
  TaskLoop loop;
  std::vector<std::string> ran;
  auto note = [&](const char* label) { return [&, label] { ran.push_back(label); }; };
  const TaskLoop::TaskId a = loop.postDelayed(5, note("a"));
  const TaskLoop::TaskId b = loop.postDelayed(5, note("b"));
  loop.postDelayed(7, note("c"));

  EXPECT_TRUE(loop.cancel(b));
  EXPECT_FALSE(loop.cancel(b));
  loop.advance(5);
  EXPECT_EQ(ran, (std::vector<std::string>{"a"}));
  EXPECT_FALSE(loop.cancel(a));
  EXPECT_FALSE(loop.cancel(9999));

  TaskLoop::TaskId e = 0;
  loop.post([&] {
    ran.push_back("d");
    EXPECT_TRUE(loop.cancel(e));
  });
  e = loop.post(note("e"));
  loop.advance(2);
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "d", "c"}));
  EXPECT_FALSE(loop.hasPending());
}

// Catches a due time that wraps around for a huge delay, running the task at once.
TEST(TaskLoopTest, HugeDelayNeverFallsDue) {
  TaskLoop loop;
  loop.advance(1000);
  bool ran = false;
  loop.postDelayed(INT64_MAX, [&] { ran = true; });
  loop.advance(1000);
  EXPECT_FALSE(ran);
  EXPECT_TRUE(loop.hasPending());
}

// Catches a virtual runUntil that stops short of the task that makes it done, runs on past it,
// or, with nothing due, leaves the clock short of the timeout (the virtual clock jumps).
TEST(TaskLoopTest, RunUntilStopsAtTheTaskThatMakesItDoneOrAtTheTimeout) {
  TaskLoop loop;
  std::vector<Ran> ran;
  auto note = [&](const char* label) { return [&, label] { ran.push_back({label, loop.now()}); }; };
  loop.postDelayed(10, note("a"));
  loop.postDelayed(30, note("done"));
  loop.postDelayed(30, note("after"));
  EXPECT_TRUE(loop.runUntil([&] { return !ran.empty() && ran.back().label == "done"; }, 100));
  EXPECT_EQ(ran, (std::vector<Ran>{{"a", 10}, {"done", 30}}));
  EXPECT_EQ(loop.now(), 30);

  EXPECT_FALSE(loop.runUntil([] { return false; }, 50));
  EXPECT_EQ(ran.back(), (Ran{"after", 30}));
  EXPECT_EQ(loop.now(), 80);
  // Done before anything runs: nothing runs, no time passes.
  loop.post(note("not yet"));
  EXPECT_TRUE(loop.runUntil([] { return true; }, 50));
  EXPECT_EQ(loop.now(), 80);
  EXPECT_EQ(ran.size(), 3u);
}

// Catches a poster whose tasks never join a loop on the virtual clock, or take the wrong time.
TEST(TaskLoopTest, PosterTasksJoinTheVirtualClock) {
  TaskLoop loop;
  loop.advance(5);
  std::vector<Ran> ran;
  loop.poster()->post([&] { ran.push_back({"posted", loop.now()}); }, 10);
  loop.advance(20);
  EXPECT_EQ(ran, (std::vector<Ran>{{"posted", 15}}));
}

}  // namespace
}  // namespace vyn
