// Figures for the media engine: load to first frame through the plugin and with the engine alone
// on the same clip, and what releasing a playing player costs the platform thread (the engine's
// own teardown, which runs off it, measured beside it).
#include <benchmark/benchmark.h>
#include <mpv/client.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine_alone.h"
#include "host/headless_host.h"
#include "host/ui_driver.h"
#include "platform/value.h"
#include "players/media/mpv_player.h"
#include "plugin/player_view.h"
#include "plugin/plugin.h"
#include "session/event_types.h"
#include "session/session_store.h"

namespace vyn {
namespace {

using Clock = std::chrono::steady_clock;

const char* const kClip = VYN_MEDIA_CLIP;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The plugin in a headless host on the real clock with the engine's players.
class MediaHost {
 public:
  MediaHost() : host_(TaskLoop::Clock::kRealTime), ui_(host_.uiMessenger(), host_.loop()) {
    VynTencentPlayerPlugin::registerWith(
        host_.registrar(), PlayerViewContext{store_, makeMpvPlayerMaker(host_.loop().poster())});
  }

  // A new view, its engine made and idle.
  void createView(int64_t viewId) {
    ui_.listen(playerViewChannelName(viewId));
    host_.createView(viewId, kPlayerViewType, std::nullopt, Rect{0, 0, 320, 180});
    host_.loop().runUntilIdle();
  }
  void invoke(int64_t viewId, const std::string& method, const Value& args = Value()) {
    ui_.invoke(playerViewChannelName(viewId), method, args);
  }
  void load(int64_t viewId) {
    invoke(viewId, "load", Value(ValueMap{{Value("url"), Value(kClip)}}));
  }
  // Runs until the view's latest event is of `type`.
  bool waitFor(int64_t viewId, std::string_view type) {
    const std::string channel = playerViewChannelName(viewId);
    const size_t seen = ui_.invocations(channel).size();
    return host_.loop().runUntil(
        [&] {
          const std::vector<UiInvocation> all = ui_.invocations(channel);
          for (size_t i = seen; i < all.size(); ++i) {
            const std::string* text = readIn(all[i].arguments.getIf<ValueMap>(), "type", readText);
            if (text && *text == type) return true;
          }
          return false;
        },
        10000);
  }
  HeadlessHost& host() { return host_; }
  UiDriver& ui() { return ui_; }

 private:
  const std::shared_ptr<TencentPlayerSessionStore> store_ =
      std::make_shared<TencentPlayerSessionStore>();
  HeadlessHost host_;
  UiDriver ui_;
};

// From the UI's "load" to the "firstFrame" event it receives, through the plugin and the loop.
void BM_MediaLoadToFirstFramePlugin(benchmark::State& state) {
  MediaHost media;
  int64_t viewId = 1;
  for (auto _ : state) {
    media.createView(viewId);
    const Clock::time_point start = Clock::now();
    media.load(viewId);
    if (!media.waitFor(viewId, event_type::kFirstFrame)) state.SkipWithError("no first frame");
    state.SetIterationTime(secondsSince(start));
    media.invoke(viewId, "dispose");
    media.host().loop().runUntilIdle();
    media.host().destroyView(viewId);
    media.ui().clear();
    ++viewId;
  }
}
BENCHMARK(BM_MediaLoadToFirstFramePlugin)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

// The same clip with the engine alone: loadfile to its first playback restart.
void BM_MediaLoadToFirstFrameEngineAlone(benchmark::State& state) {
  for (auto _ : state) {
    mpv_handle* engine = bench::makeEngineAlone();
    const Clock::time_point start = Clock::now();
    if (!bench::startEngineAlone(engine, kClip)) state.SkipWithError("no first frame");
    state.SetIterationTime(secondsSince(start));
    mpv_terminate_destroy(engine);
  }
}
BENCHMARK(BM_MediaLoadToFirstFrameEngineAlone)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

// What the platform thread spends on "dispose" of a playing view and on the view's teardown,
// the player's release included (its engine's teardown goes to a thread of its own).
void BM_MediaDisposePlatformCost(benchmark::State& state) {
  MediaHost media;
  int64_t viewId = 1;
  for (auto _ : state) {
    media.createView(viewId);
    media.load(viewId);
    if (!media.waitFor(viewId, event_type::kPlaying)) state.SkipWithError("not playing");
    const Clock::time_point start = Clock::now();
    media.invoke(viewId, "dispose");
    media.host().loop().runUntilIdle();
    media.host().destroyView(viewId);
    state.SetIterationTime(secondsSince(start));
    media.ui().clear();
    ++viewId;
  }
}
BENCHMARK(BM_MediaDisposePlatformCost)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(20);

// For comparison: the engine's own teardown of a playing clip, the part that runs off the
// platform thread.
void BM_MediaEngineTeardownOffThread(benchmark::State& state) {
  for (auto _ : state) {
    mpv_handle* engine = mpv_create();
    mpv_set_option_string(engine, "vo", "null");
    mpv_set_option_string(engine, "ao", "null");
    mpv_set_option_string(engine, "config", "no");
    mpv_initialize(engine);
    const char* command[] = {"loadfile", kClip, nullptr};
    mpv_command(engine, command);
    for (;;) {
      mpv_event* event = mpv_wait_event(engine, 10);
      if (event->event_id == MPV_EVENT_PLAYBACK_RESTART || event->event_id == MPV_EVENT_NONE) break;
    }
    const Clock::time_point start = Clock::now();
    mpv_terminate_destroy(engine);
    state.SetIterationTime(secondsSince(start));
  }
}
BENCHMARK(BM_MediaEngineTeardownOffThread)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

}  // namespace
}  // namespace vyn
