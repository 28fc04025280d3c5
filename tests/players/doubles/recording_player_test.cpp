#include "players/doubles/recording_player.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "platform/native_view.h"
#include "platform/tx_vod_play_config.h"
#include "platform/tx_vod_player.h"
#include "support/value_printing.h"

namespace vyn {
namespace {

struct Heard {
  TXVodPlayer* player = nullptr;
  int32_t event = 0;
  std::optional<ValueMap> param;
  bool netStatus = false;
};

class Listener final : public TXVodPlayListener {
 public:
  void onPlayEvent(TXVodPlayer& player, int32_t event, const ValueMap* param) override {
    heard.push_back(
        {&player, event, param ? std::optional<ValueMap>(*param) : std::nullopt, false});
  }
  void onNetStatus(TXVodPlayer& player, const ValueMap* param) override {
    heard.push_back({&player, 0, param ? std::optional<ValueMap>(*param) : std::nullopt, true});
  }
  std::vector<Heard> heard;
};

// Catches operations logged out of order or with arguments of the wrong kind, a configuration
// not kept whole, a view compared by anything but identity, readings not answered as set, or
// readings left among the commands.
TEST(RecordingPlayerTest, LogsEachOperationWithItsArguments) {
  RecordingPlayer player;
  std::shared_ptr<RecordingPlayerState> state = player.state();
  state->setCurrentPlaybackTime(1.25f);
  state->setVideoSize(640, 360);
  state->setStartResult(-3);
  auto view = std::make_shared<NativeView>(Rect{0, 0, 16, 9});
  TXVodPlayConfig config;
  config.setHeaders({{"Referer", "r"}});
  config.setMaxBufferSize(2.5f);

  player.setEnableHWAcceleration(true);
  player.setupVideoWidget(view, 0);
  player.setConfig(config);
  player.setRate(1.5f);
  EXPECT_EQ(player.startVodPlay("u"), -3);
  EXPECT_EQ(player.currentPlaybackTime(), 1.25f);
  EXPECT_EQ(player.width(), 640);
  player.seek(0.5f);

  const std::vector<PlayerOp> expected = {
      {"create"},
      {"setEnableHWAcceleration", {Value(true)}},
      {"setupVideoWidget", {Value(int32_t{0})}, std::nullopt, view},
      {"setConfig", {}, config},
      {"setRate", {Value(1.5)}},
      {"startVodPlay", {Value("u")}},
      {"currentPlaybackTime"},
      {"width"},
      {"seek", {Value(0.5)}},
  };
  EXPECT_EQ(state->ops(), expected);

  std::vector<PlayerOp> commands = state->commands();
  ASSERT_EQ(commands.size(), 7u);
  EXPECT_EQ(commands.back().name, "seek");

  auto lookalike = std::make_shared<NativeView>(Rect{0, 0, 16, 9});
  EXPECT_NE(state->ops()[2],
            (PlayerOp{"setupVideoWidget", {Value(int32_t{0})}, std::nullopt, lookalike}));
  TXVodPlayConfig other = config;
  other.setMaxBufferSize(3);
  EXPECT_NE(state->ops()[3], (PlayerOp{"setConfig", {}, other}));
}

// Catches callbacks fired without a delegate or after the player is gone (a use after free under
// ASan), or reaching the delegate with another player or with the parameters lost.
TEST(RecordingPlayerTest, FiresCallbacksOnlyToALiveDelegate) {
  Listener listener;
  auto player = std::make_unique<RecordingPlayer>();
  std::shared_ptr<RecordingPlayerState> state = player->state();
  const ValueMap param{{Value("EVT_PLAY_PROGRESS"), Value(int32_t{3})}};

  EXPECT_FALSE(state->firePlayEvent(2005, param));
  player->setVodDelegate(&listener);
  EXPECT_TRUE(state->hasDelegate());
  EXPECT_TRUE(state->firePlayEvent(2005, param));
  EXPECT_TRUE(state->fireNetStatus());
  player->setVodDelegate(nullptr);
  EXPECT_FALSE(state->fireNetStatus(param));
  player->setVodDelegate(&listener);
  player.reset();
  EXPECT_FALSE(state->alive());
  EXPECT_FALSE(state->firePlayEvent(2006));

  ASSERT_EQ(listener.heard.size(), 2u);
  EXPECT_EQ(listener.heard[0].event, 2005);
  EXPECT_EQ(listener.heard[0].param, param);
  EXPECT_FALSE(listener.heard[0].netStatus);
  EXPECT_TRUE(listener.heard[1].netStatus);
  EXPECT_FALSE(listener.heard[1].param.has_value());
  EXPECT_NE(listener.heard[0].player, nullptr);
}

// Catches a factory that loses track of its players, skips the preparer, or whose makers stop
// working once copied.
TEST(RecordingPlayerTest, FactoryTracksEveryPlayerItsMakersMake) {
  RecordingPlayerFactory factory;
  factory.setPreparer([](RecordingPlayerState& s) { s.setDuration(5); });
  EXPECT_EQ(factory.last(), nullptr);
  const TXVodPlayerMaker maker = factory.maker();
  std::unique_ptr<TXVodPlayer> a = maker();
  std::unique_ptr<TXVodPlayer> b = TXVodPlayerMaker(maker)();
  ASSERT_EQ(factory.count(), 2u);
  EXPECT_EQ(factory.last(), factory.player(1));
  EXPECT_EQ(factory.player(0)->ops(), (std::vector<PlayerOp>{{"create"}}));
  EXPECT_EQ(b->duration(), 5.0f);
  a.reset();
  EXPECT_FALSE(factory.player(0)->alive());
  EXPECT_TRUE(factory.player(1)->alive());
}

// Catches a process-wide maker that is not the one installed, or that is not put back.
TEST(RecordingPlayerTest, InstalledMakerServesTheProcessWidePlayers) {
  RecordingPlayerFactory factory;
  TXVodPlayerMaker original = setTXVodPlayerMaker(factory.maker());
  std::unique_ptr<TXVodPlayer> made = makeTXVodPlayer();
  EXPECT_EQ(factory.count(), 1u);
  EXPECT_TRUE(setTXVodPlayerMaker(std::move(original)) != nullptr);
}

}  // namespace
}  // namespace vyn
