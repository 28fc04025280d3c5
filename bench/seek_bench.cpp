// What a seek costs on the real engine and where it lands, with keyframe seeks (the load's
// configuration) and with exact ones, in clips of 10 s (25 frames a second, ffmpeg's moving test
// picture) with a keyframe every 0.4, 1, 2, 5 and 10 s at 320x180, and every 2 and 10 s at
// 1080p: per seek, from the call to the engine's restart there (2014), and how far before its
// target the position told then is. On the player itself, paused after its first frame, without
// a view (one decoder thread, as a phone-sized view has), seeking to targets spread over the
// clip.
//
// `build-bench/vyn_bench --benchmark_filter=MediaSeek` (a minute or so).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/task_loop.h"
#include "platform/tx_vod_play_config.h"
#include "platform/tx_vod_player.h"
#include "players/media/mpv_player.h"

namespace vyn {
namespace {

using Clock = std::chrono::steady_clock;

// The clip `height` pixels high (16:9) with a keyframe every `frames` frames, made in the
// temporary directory once and kept for the next run; empty when ffmpeg could not.
std::string clipWithKeyframesEvery(int64_t frames, int64_t height) {
  const std::string size = std::to_string(height * 16 / 9) + "x" + std::to_string(height);
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() /
      ("vyn-seek-bench-" + size + "-g" + std::to_string(frames) + ".mp4");
  if (std::filesystem::exists(file)) return file.string();
  const std::string g = std::to_string(frames);
  const std::string make =
      "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=s=" + size +
      ":r=25:d=10 -c:v libx264 -preset veryfast -g " + g + " -keyint_min " + g +
      " -sc_threshold 0 -pix_fmt yuv420p " + file.string();
  return std::system(make.c_str()) == 0 ? file.string() : std::string();
}

// Keeps what the benchmark waits for: the codes, and the position the last 2014 told.
class SeekListener final : public TXVodPlayListener {
 public:
  void onPlayEvent(TXVodPlayer&, int32_t event, const ValueMap* param) override {
    codes.push_back(event);
    if (event != vod_event::kLoadingEnd || param == nullptr) return;
    if (const Value* at = param->find("EVT_PLAY_PROGRESS")) {
      if (const double* seconds = at->getIf<double>()) landed = *seconds;
    }
  }
  void onNetStatus(TXVodPlayer&, const ValueMap*) override {}
  size_t count(int32_t code) const {
    return static_cast<size_t>(std::count(codes.begin(), codes.end(), code));
  }
  std::vector<int32_t> codes;
  double landed = -1;
};

// Arguments: the keyframe interval in frames, 1 for exact seeks, the clip's height.
void BM_MediaSeek(benchmark::State& state) {
  const std::string clip = clipWithKeyframesEvery(state.range(0), state.range(2));
  if (clip.empty()) {
    state.SkipWithError("ffmpeg could not make the clip");
    return;
  }
  TaskLoop loop(TaskLoop::Clock::kRealTime);
  SeekListener listener;
  std::unique_ptr<TXVodPlayer> player = makeMpvPlayerMaker(loop.poster())();
  TXVodPlayConfig config;
  config.setEnableAccurateSeek(state.range(1) != 0);
  player->setVodDelegate(&listener);
  player->setConfig(config);
  player->setIsAutoPlay(false);
  player->startVodPlay(clip);
  if (!loop.runUntil([&] { return listener.count(vod_event::kFirstFrame) > 0; }, 10000)) {
    state.SkipWithError("no first frame");
    player->setVodDelegate(nullptr);
    return;
  }
  const double kTargets[] = {1.3, 8.7, 4.1, 6.9, 2.5, 9.3, 5.5, 3.7, 7.9, 0.9};
  size_t next = 0;
  double offTotal = 0;
  double offMost = 0;
  for (auto _ : state) {
    const double target = kTargets[next++ % std::size(kTargets)];
    const size_t before = listener.count(vod_event::kLoadingEnd);
    const Clock::time_point start = Clock::now();
    player->seek(static_cast<float>(target));
    if (!loop.runUntil([&] { return listener.count(vod_event::kLoadingEnd) > before; }, 10000)) {
      state.SkipWithError("the seek did not end");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    const double off = std::max(target - listener.landed, 0.0);
    offTotal += off;
    offMost = std::max(offMost, off);
  }
  const auto seeks = static_cast<double>(state.iterations());
  state.counters["landsBeforeMs"] = seeks > 0 ? offTotal / seeks * 1000 : 0;
  state.counters["landsBeforeMostMs"] = offMost * 1000;
  player->setVodDelegate(nullptr);
}
BENCHMARK(BM_MediaSeek)
    ->ArgNames({"keyframeEveryFrames", "exact", "height"})
    ->ArgsProduct({{10, 25, 50, 125, 250}, {0, 1}, {180}})
    ->ArgsProduct({{50, 250}, {0, 1}, {1080}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

}  // namespace
}  // namespace vyn
