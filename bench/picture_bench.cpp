// The engine's picture, measured: clips of 320x180, 1280x720 and 1920x1080 (30 frames a second,
// made with ffmpeg here) played through the plugin into a phone-sized view that they fill and
// into a view of their own size, then by the engine alone with no video output. CPU time is
// the process's and the platform thread's (the loop's, which renders into the view), over a
// few seconds of wall time once playback runs.
#include <mpv/client.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine_alone.h"
#include "host/headless_host.h"
#include "host/ui_driver.h"
#include "picture_figures.h"
#include "platform/value.h"
#include "players/media/mpv_player.h"
#include "plugin/player_view.h"
#include "plugin/plugin.h"
#include "session/session_store.h"

namespace vyn::bench {
namespace {

constexpr int64_t kWarmUpMs = 1000;
constexpr int64_t kMeasureMs = 4000;
constexpr int kClipSeconds = 7;

double cpuSeconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// CPU seconds per second of wall time, of the process and of the calling thread, while `run`
// spends about `ms` of wall time.
struct Load {
  double process = 0;
  double thread = 0;
};
template <typename Run>
Load measure(int64_t ms, Run run) {
  const auto wallStart = std::chrono::steady_clock::now();
  const double processStart = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
  const double threadStart = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
  run(ms);
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  return {(cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processStart) / wall,
          (cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - threadStart) / wall};
}

struct Clip {
  int32_t width;
  int32_t height;
  std::string path;
};

bool makeClip(Clip& clip, const std::string& dir) {
  clip.path =
      dir + "/clip-" + std::to_string(clip.width) + "x" + std::to_string(clip.height) + ".mp4";
  const std::string make =
      "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=" +
      std::to_string(clip.width) + "x" + std::to_string(clip.height) +
      ":rate=30:duration=" + std::to_string(kClipSeconds) +
      " -c:v libx264 -preset veryfast -pix_fmt yuv420p " + clip.path;
  return std::system(make.c_str()) == 0;
}

// A view playing `clip` through the plugin on the real clock, measured once it plays.
Load playInView(const Clip& clip, const Rect& frame, bool fill) {
  const auto store = std::make_shared<TencentPlayerSessionStore>();
  HeadlessHost host(TaskLoop::Clock::kRealTime);
  UiDriver ui(host.uiMessenger(), host.loop());
  VynTencentPlayerPlugin::registerWith(
      host.registrar(), PlayerViewContext{store, makeMpvPlayerMaker(host.loop().poster())});
  const std::string channel = playerViewChannelName(1);
  ui.listen(channel);
  host.createView(1, kPlayerViewType, std::nullopt, frame);
  host.loop().runUntilIdle();
  ui.invoke(channel, "setFillMode", Value(ValueMap{{Value("fill"), Value(fill)}}));
  ui.invoke(channel, "load", Value(ValueMap{{Value("url"), Value(clip.path)}}));
  const bool playing = host.loop().runUntil(
      [&] {
        for (const UiInvocation& call : ui.invocations(channel)) {
          const std::string* type = readIn(call.arguments.getIf<ValueMap>(), "type", readText);
          if (type && *type == "playing") return true;
        }
        return false;
      },
      10000);
  if (!playing) std::fprintf(stderr, "%s: not playing\n", clip.path.c_str());
  host.loop().advance(kWarmUpMs);
  const Load load = measure(kMeasureMs, [&](int64_t ms) { host.loop().advance(ms); });
  ui.invoke(channel, "dispose", Value());
  host.loop().runUntilIdle();
  host.destroyView(1);
  return load;
}

// The engine alone on the same clip: no video output, no picture, this thread only waiting.
Load playEngineAlone(const Clip& clip) {
  mpv_handle* engine = makeEngineAlone();
  if (!startEngineAlone(engine, clip.path.c_str())) {
    std::fprintf(stderr, "%s: the engine alone did not play\n", clip.path.c_str());
  }
  const auto waitFor = [engine](int64_t ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      const double left =
          std::chrono::duration<double>(end - std::chrono::steady_clock::now()).count();
      mpv_wait_event(engine, left > 0 ? left : 0);
    }
  };
  waitFor(kWarmUpMs);
  const Load load = measure(kMeasureMs, waitFor);
  mpv_terminate_destroy(engine);
  return load;
}

}  // namespace

int printPictureFigures() {
  char pattern[] = "/tmp/vyn-picture-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::string dir = pattern;
  std::vector<Clip> clips = {{320, 180, {}}, {1280, 720, {}}, {1920, 1080, {}}};
  for (Clip& clip : clips) {
    if (!makeClip(clip, dir)) {
      std::fprintf(stderr, "ffmpeg could not make %dx%d\n", clip.width, clip.height);
      std::filesystem::remove_all(dir);
      return 1;
    }
  }
  std::printf("picture: CPU seconds per second of wall time while a view plays, %lld s of %d s\n",
              static_cast<long long>(kMeasureMs / 1000), kClipSeconds);
  std::printf("%-10s %-22s %8s %16s   %s\n", "clip", "view", "process", "platform thread",
              "(engine alone, no video output: process)");
  for (const Clip& clip : clips) {
    const Load alone = playEngineAlone(clip);
    struct View {
      const char* name;
      Rect frame;
      bool fill;
    };
    const View views[] = {
        {"360x640, filled", {0, 0, 360, 640}, true},
        {"clip's size, fitted",
         {0, 0, static_cast<double>(clip.width), static_cast<double>(clip.height)},
         false},
    };
    for (const View& view : views) {
      const Load load = playInView(clip, view.frame, view.fill);
      std::printf("%4dx%-5d %-22s %8.3f %16.3f   (%.3f)\n", clip.width, clip.height, view.name,
                  load.process, load.thread, alone.process);
    }
  }
  std::filesystem::remove_all(dir);
  return 0;
}

}  // namespace vyn::bench
