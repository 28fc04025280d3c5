// The line feed over a real pipe, whose writer pauses between lines as a person typing does.
#include "host/line_feed.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

namespace vyn {
namespace {

// The read end of a pipe as a stream, read a byte at a time, so that nothing beyond what the feed
// asks for leaves the pipe.
class PipeBuffer final : public std::streambuf {
 public:
  explicit PipeBuffer(int fd) : fd_(fd) {}

 private:
  int_type underflow() override {
    if (::read(fd_, &byte_, 1) != 1) return traits_type::eof();
    setg(&byte_, &byte_, &byte_ + 1);
    return traits_type::to_int_type(byte_);
  }

  const int fd_;
  char byte_ = 0;
};

class Pipe {
 public:
  Pipe() { EXPECT_EQ(::pipe(fds_), 0); }
  ~Pipe() {
    closeWriter();
    ::close(fds_[0]);
  }
  int reader() const { return fds_[0]; }
  void write(const std::string& text) {
    EXPECT_EQ(::write(fds_[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  void closeWriter() {
    if (fds_[1] >= 0) ::close(fds_[1]);
    fds_[1] = -1;
  }

 private:
  int fds_[2] = {-1, -1};
};

// Waits, up to a bound that only a broken feed reaches, for `flag`.
void awaitFlag(const std::atomic<bool>& flag) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!flag && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Catches a loop that stands still while a line is awaited: the writer holds back its second line
// until a timer of the loop and another thread's post have both run, so if they ran only after
// the line came, they show after it. Also a last line without a line break, the end of the
// stream, and a stream left tied to an output stream while the reader's thread reads.
TEST(LineFeedTest, OnTheRealClockTheLoopRunsWhileALineIsAwaited) {
  TaskLoop loop(TaskLoop::Clock::kRealTime);
  Pipe pipe;
  PipeBuffer buffer(pipe.reader());
  std::istream in(&buffer);
  std::ostringstream tiedTo;
  in.tie(&tiedTo);
  std::vector<std::string> order;  // the loop's thread only
  std::atomic<bool> timerRan = false;
  std::atomic<bool> postRan = false;
  {
    LineFeed feed(in, loop);
    EXPECT_EQ(in.tie(), nullptr);
    std::thread writer([&] {
      pipe.write("create\n");
      awaitFlag(timerRan);
      loop.poster()->post([&] {
        order.push_back("engine event");
        postRan = true;
      });
      awaitFlag(postRan);
      pipe.write("call");
      pipe.closeWriter();
    });
    order.push_back(feed.next().value_or("(end)"));
    loop.postDelayed(20, [&] {
      order.push_back("timer");
      timerRan = true;
    });
    order.push_back(feed.next().value_or("(end)"));
    order.push_back(feed.next().value_or("(end)"));
    EXPECT_EQ(feed.next(), std::nullopt);
    writer.join();
  }
  EXPECT_EQ(order, (std::vector<std::string>{"create", "timer", "engine event", "call", "(end)"}));
  EXPECT_EQ(in.tie(), &tiedTo);
}

// Catches a feed that reads ahead of what is asked, or that cannot be let go while the writer is
// still there: the line after the last one asked for stays in the pipe for whoever reads next.
TEST(LineFeedTest, AFeedLetGoBetweenLinesLeavesTheRestUnread) {
  TaskLoop loop(TaskLoop::Clock::kRealTime);
  Pipe pipe;
  PipeBuffer buffer(pipe.reader());
  std::istream in(&buffer);
  std::atomic<bool> feedGone = false;
  std::thread writer([&] {
    pipe.write("first\n");
    awaitFlag(feedGone);
    pipe.write("second\n");
    pipe.closeWriter();
  });
  {
    LineFeed feed(in, loop);
    EXPECT_EQ(feed.next(), "first");
  }
  feedGone = true;
  std::string rest;
  EXPECT_TRUE(std::getline(in, rest));
  EXPECT_EQ(rest, "second");
  writer.join();
}

// Catches a feed on the virtual clock that runs the loop between lines, which would move nothing
// but run what the next step should find still pending.
TEST(LineFeedTest, OnTheVirtualClockLinesAreReadAtOnce) {
  TaskLoop loop;
  std::istringstream in("one\n\ntwo");
  LineFeed feed(in, loop);
  bool ran = false;
  loop.post([&] { ran = true; });
  EXPECT_EQ(feed.next(), "one");
  EXPECT_EQ(feed.next(), "");
  EXPECT_EQ(feed.next(), "two");
  EXPECT_EQ(feed.next(), std::nullopt);
  EXPECT_EQ(feed.next(), std::nullopt);
  EXPECT_FALSE(ran);
  EXPECT_EQ(loop.now(), 0);
}

}  // namespace
}  // namespace vyn
