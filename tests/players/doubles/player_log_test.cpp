#include "players/doubles/player_log.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/native_view.h"
#include "platform/tx_vod_play_config.h"
#include "players/doubles/recording_player.h"
#include "support/value_printing.h"

namespace vyn {
namespace {

class Listener final : public TXVodPlayListener {
 public:
  void onPlayEvent(TXVodPlayer& player, int32_t event, const ValueMap*) override {
    players.push_back(&player);
    events.push_back(event);
  }
  void onNetStatus(TXVodPlayer& player, const ValueMap*) override {
    players.push_back(&player);
    events.push_back(0);
  }
  std::vector<TXVodPlayer*> players;
  std::vector<int32_t> events;
};

// Catches an operation not forwarded, forwarded with other arguments, logged in another form
// than the recording player logs it, logged only after the inner player acted, or a reading not
// answered by the inner player.
TEST(LoggingPlayerTest, LogsAndForwardsEveryOperation) {
  auto inner = std::make_unique<RecordingPlayer>();
  std::shared_ptr<RecordingPlayerState> state = inner->state();
  state->setDuration(12.5f);
  state->setVideoSize(640, 360);
  state->setStartResult(-2);
  const TXVodPlayer* innerPlayer = inner.get();
  std::vector<PlayerOp> logged;
  std::vector<size_t> innerOpsWhenLogged;
  LoggingPlayer player(std::move(inner), [&](const PlayerOp& op) {
    logged.push_back(op);
    innerOpsWhenLogged.push_back(state->ops().size());
  });
  Listener listener;
  auto view = std::make_shared<NativeView>(Rect{0, 0, 4, 3});
  TXVodPlayConfig config;
  config.setProgressInterval(1000.0);

  player.setVodDelegate(&listener);
  player.setEnableHWAcceleration(true);
  player.setRenderMode(1);
  player.setAudioPlayoutVolume(70);
  player.setupVideoWidget(view, 0);
  player.setConfig(config);
  player.setStartTime(0.75);
  player.setIsAutoPlay(false);
  player.setRate(1.25f);
  EXPECT_EQ(player.startVodPlay("sim://a"), -2);
  player.pause();
  player.resume();
  player.seek(3.5f);
  EXPECT_EQ(player.currentPlaybackTime(), 0.0f);
  EXPECT_EQ(player.duration(), 12.5f);
  EXPECT_EQ(player.playableDuration(), 0.0f);
  EXPECT_EQ(player.width(), 640);
  EXPECT_EQ(player.height(), 360);
  player.removeVideoWidget();
  player.stopPlay();
  player.setVodDelegate(nullptr);

  const std::vector<PlayerOp> expected = {
      {"setVodDelegate", {Value(true)}},
      {"setEnableHWAcceleration", {Value(true)}},
      {"setRenderMode", {Value(int32_t{1})}},
      {"setAudioPlayoutVolume", {Value(int32_t{70})}},
      {"setupVideoWidget", {Value(int32_t{0})}, std::nullopt, view},
      {"setConfig", {}, config},
      {"setStartTime", {Value(0.75)}},
      {"setIsAutoPlay", {Value(false)}},
      {"setRate", {Value(1.25)}},
      {"startVodPlay", {Value("sim://a")}},
      {"pause"},
      {"resume"},
      {"seek", {Value(3.5)}},
      {"currentPlaybackTime"},
      {"duration"},
      {"playableDuration"},
      {"width"},
      {"height"},
      {"removeVideoWidget"},
      {"stopPlay"},
      {"setVodDelegate", {Value(false)}},
  };
  EXPECT_EQ(logged, expected);
  // The inner player logs the same operations the same way, after its own "create".
  std::vector<PlayerOp> innerOps = state->ops();
  ASSERT_FALSE(innerOps.empty());
  innerOps.erase(innerOps.begin());
  EXPECT_EQ(innerOps, expected);
  for (size_t i = 0; i < innerOpsWhenLogged.size(); ++i) {
    EXPECT_EQ(innerOpsWhenLogged[i], i + 1) << "op " << i;
  }
  EXPECT_EQ(&player.inner(), innerPlayer);
}

// Catches callbacks that reach the delegate naming the inner player instead of the one the
// delegate drives, that still arrive once the delegate is cleared, or a missing sink that
// crashes the player.
TEST(LoggingPlayerTest, RelaysCallbacksAsItsOwn) {
  auto inner = std::make_unique<RecordingPlayer>();
  std::shared_ptr<RecordingPlayerState> state = inner->state();
  LoggingPlayer player(std::move(inner), nullptr);
  Listener listener;

  player.setVodDelegate(&listener);
  EXPECT_TRUE(state->hasDelegate());
  EXPECT_TRUE(state->firePlayEvent(2004));
  EXPECT_TRUE(state->fireNetStatus());
  player.setVodDelegate(nullptr);
  EXPECT_FALSE(state->firePlayEvent(2005));

  EXPECT_EQ(listener.events, (std::vector<int32_t>{2004, 0}));
  EXPECT_EQ(listener.players, (std::vector<TXVodPlayer*>{&player, &player}));
  EXPECT_TRUE(isPlayerReading("width"));
  EXPECT_FALSE(isPlayerReading("seek"));
}

}  // namespace
}  // namespace vyn
