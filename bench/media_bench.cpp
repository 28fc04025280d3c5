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
#include "media_host.h"
#include "players/media/mpv_engine.h"
#include "session/event_types.h"

namespace vyn {
namespace {

using Clock = std::chrono::steady_clock;

const char* const kClip = VYN_MEDIA_CLIP;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

using bench::MediaHost;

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
    mpv_handle* engine = createMpvEngine();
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
