// The engine player's promises about its listener, checked on the player itself: callbacks only
// from loop tasks on the platform thread, none after the listener is detached, none after the
// player is gone, even when a callback destroys it.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "host/task_loop.h"
#include "players/media/media_server.h"
#include "players/media/mpv_player.h"

namespace vyn::testing {
namespace {

class Listener final : public TXVodPlayListener {
 public:
  explicit Listener(std::thread::id platform) : platform_(platform) {}

  void onPlayEvent(TXVodPlayer&, int32_t event, const ValueMap*) override {
    check();
    codes.push_back(event);
    if (onEvent) onEvent(event);
  }
  void onNetStatus(TXVodPlayer&, const ValueMap* param) override {
    check();
    const Value* width = param ? param->find("VIDEO_WIDTH") : nullptr;
    const int32_t* w = width ? width->getIf<int32_t>() : nullptr;
    statusWidths.push_back(w ? *w : -1);
  }

  std::vector<int32_t> codes;
  std::vector<int32_t> statusWidths;
  std::function<void(int32_t)> onEvent;
  // Set by the test around its own calls into the player.
  bool inOperation = false;
  int misplaced = 0;

 private:
  void check() {
    if (std::this_thread::get_id() != platform_ || inOperation) ++misplaced;
  }
  const std::thread::id platform_;
};

class MpvPlayerContractTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(mediaClips().error, ""); }

  bool has(int32_t code) const {
    return std::find(listener.codes.begin(), listener.codes.end(), code) != listener.codes.end();
  }
  bool runUntilCode(int32_t code, int64_t timeoutMs = 20000) {
    return loop.runUntil([&] { return has(code); }, timeoutMs);
  }
  // Calls into the player the way the core does, marked, so a callback inside it is caught.
  template <typename F>
  void operate(F f) {
    listener.inOperation = true;
    f();
    listener.inOperation = false;
  }
  void start(const std::string& url) {
    operate([&] {
      player->setVodDelegate(&listener);
      player->stopPlay();
      player->setConfig(TXVodPlayConfig());
      player->setIsAutoPlay(true);
      EXPECT_EQ(player->startVodPlay(url), 0);
    });
  }

  TaskLoop loop{TaskLoop::Clock::kRealTime};
  Listener listener{std::this_thread::get_id()};
  TXVodPlayerMaker maker = makeMpvPlayerMaker(loop.poster());
  std::unique_ptr<TXVodPlayer> player = maker();
};

// Catches a callback from an engine thread or from inside one of the player's operations, a
// network status without the video size, and readings that do not follow the engine.
TEST_F(MpvPlayerContractTest, CallbacksComeFromLoopTasksOnThePlatformThread) {
  start(mediaClips().mp4);
  ASSERT_TRUE(loop.runUntil([&] { return !listener.statusWidths.empty(); }, 20000));
  EXPECT_EQ(listener.misplaced, 0);
  EXPECT_EQ(listener.statusWidths.front(), 160);
  EXPECT_FLOAT_EQ(player->duration(), 2.0f);
  EXPECT_GT(player->currentPlaybackTime(), 0.5f);
  EXPECT_EQ(player->width(), 160);
  EXPECT_EQ(player->height(), 120);
}

// Catches a callback after the listener is detached (the session's release relies on it).
TEST_F(MpvPlayerContractTest, NothingAfterTheListenerIsDetached) {
  start(mediaClips().mp4);
  ASSERT_TRUE(runUntilCode(vod_event::kPlayBegin));
  const size_t before = listener.codes.size();
  operate([&] { player->setVodDelegate(nullptr); });
  // Past a progress tick and a network status.
  loop.advance(1300);
  EXPECT_EQ(listener.codes.size(), before);
}

// Catches a player that touches itself after a callback destroyed it, or a task of its that
// runs after it is gone (AddressSanitizer sees the use after free).
TEST_F(MpvPlayerContractTest, ACallbackMayDestroyThePlayer) {
  listener.onEvent = [&](int32_t code) {
    if (code == vod_event::kPrepared) player.reset();
  };
  start(mediaClips().mp4);
  ASSERT_TRUE(runUntilCode(vod_event::kPrepared));
  EXPECT_EQ(player, nullptr);
  loop.advance(600);
  EXPECT_EQ(listener.codes, std::vector<int32_t>{vod_event::kPrepared});
}

// Catches tasks posted by a player that run after it is gone: it is destroyed while playing,
// with its ticks and drains still queued.
TEST_F(MpvPlayerContractTest, TasksOfAPlayerThatIsGoneDoNothing) {
  start(mediaClips().mp4);
  ASSERT_TRUE(runUntilCode(vod_event::kPlayBegin));
  const size_t before = listener.codes.size();
  player.reset();
  loop.advance(1300);
  EXPECT_EQ(listener.codes.size(), before);
}

}  // namespace
}  // namespace vyn::testing
