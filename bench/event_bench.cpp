// Figures for the plugin's hot path: a vendor progress callback turned into an "event" and carried
// to the UI as codec bytes through the headless host, and a command's round trip.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "host/headless_host.h"
#include "host/ui_driver.h"
#include "platform/value.h"
#include "players/doubles/recording_player.h"
#include "plugin/player_view.h"
#include "plugin/plugin.h"
#include "session/session_store.h"

namespace vyn {
namespace {

constexpr int64_t kViewId = 1;

// One bound view on a recording player, with the UI listening on its channel.
class BoundView {
 public:
  BoundView() : ui_(host_.uiMessenger(), host_.loop()) {
    VynTencentPlayerPlugin::registerWith(host_.registrar(),
                                         PlayerViewContext{store_, players_.maker()});
    ui_.listen(playerViewChannelName(kViewId));
    host_.createView(kViewId, kPlayerViewType, std::nullopt, Rect{0, 0, 320, 180});
    host_.loop().runUntilIdle();
    player_ = players_.last();
  }
  ~BoundView() { host_.destroyView(kViewId); }

  RecordingPlayerState& player() { return *player_; }
  HeadlessHost& host() { return host_; }
  UiDriver& ui() { return ui_; }

 private:
  RecordingPlayerFactory players_;
  const std::shared_ptr<TencentPlayerSessionStore> store_ =
      std::make_shared<TencentPlayerSessionStore>();
  HeadlessHost host_;
  UiDriver ui_;
  std::shared_ptr<RecordingPlayerState> player_;
};

void BM_ProgressCallbackToUi(benchmark::State& state) {
  BoundView bound;
  const ValueMap param{{Value("EVT_PLAY_PROGRESS"), Value(12.5)},
                       {Value("EVT_PLAY_DURATION"), Value(60.0)},
                       {Value("EVT_PLAYABLE_DURATION"), Value(17.5)}};
  for (auto _ : state) {
    bound.player().firePlayEvent(2005, param);
    bound.host().loop().runUntilIdle();
    bound.ui().clear();
  }
}
BENCHMARK(BM_ProgressCallbackToUi);

void BM_CommandRoundTrip(benchmark::State& state) {
  BoundView bound;
  const Value args(ValueMap{{Value("speed"), Value(1.5)}});
  for (auto _ : state) {
    bound.ui().invoke(playerViewChannelName(kViewId), "setPlaybackSpeed", args);
    bound.host().loop().runUntilIdle();
    bound.ui().clear();
    bound.player().clearOps();
  }
}
BENCHMARK(BM_CommandRoundTrip);

}  // namespace
}  // namespace vyn
