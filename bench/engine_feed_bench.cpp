#include "engine_feed_bench.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/task_loop.h"
#include "media_host.h"
#include "platform/native_view.h"
#include "platform/value.h"
#include "players/media/media_server.h"
#include "plugin/player_view.h"
#include "plugin/sessions_channel.h"
#include "session/event_types.h"

namespace vyn::bench {
namespace {

using Clock = std::chrono::steady_clock;

const char* const kClip = VYN_MEDIA_CLIP;

double msBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto at = static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(at, values.size() - 1)];
}

// Notes the moments the picture in a view changes: every millisecond, on the platform thread, a
// task compares the view's surface with what it held last.
class PictureWatch {
 public:
  PictureWatch(TaskLoop& loop, std::shared_ptr<NativeView> view)
      : state_(std::make_shared<State>()) {
    state_->view = std::move(view);
    state_->poster = loop.poster();
    look(state_);
  }
  ~PictureWatch() { state_->stopped = true; }
  const std::vector<Clock::time_point>& changes() const { return state_->changes; }

 private:
  struct State {
    std::shared_ptr<NativeView> view;
    std::shared_ptr<TaskLoop::Poster> poster;
    size_t last = 0;
    bool stopped = false;
    std::vector<Clock::time_point> changes;
  };
  static void look(const std::shared_ptr<State>& state) {
    if (state->stopped) return;
    const std::vector<uint8_t>& bytes = state->view->surface().bytes;
    // The view's background between two pictures is none.
    bool picture = false;
    for (size_t i = 4; i < bytes.size() && !picture; ++i) picture = bytes[i] != bytes[i % 4];
    if (!picture) {
      state->poster->post([state] { look(state); }, 1);
      return;
    }
    const size_t now = std::hash<std::string_view>()(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (now != state->last) {
      state->last = now;
      state->changes.push_back(Clock::now());
    }
    state->poster->post([state] { look(state); }, 1);
  }
  std::shared_ptr<State> state_;
};

// The times the view received events of `type`, as the UI driver stamped them (the loop's clock).
std::vector<int64_t> eventTimes(MediaHost& run, int64_t viewId, std::string_view type) {
  std::vector<int64_t> times;
  for (const UiInvocation& invocation : run.ui().invocations(playerViewChannelName(viewId))) {
    const ValueMap* event = invocation.arguments.getIf<ValueMap>();
    const Value* found = event == nullptr ? nullptr : event->find("type");
    const std::string* text = found == nullptr ? nullptr : found->getIf<std::string>();
    if (text != nullptr && *text == type) times.push_back(invocation.time);
  }
  return times;
}

struct LoopGaps {
  std::vector<double> gapsMs;   // from the last picture of a pass to the first of the next
  std::vector<double> frameMs;  // between pictures within a pass
};

// Plays `url` in a view of the clip's size for `passes` loop points, watching its picture: looping
// with "setLoop", or as a UI without it plays a clip again, with "seekTo" 0 and "play" on each
// "ended".
LoopGaps loopGaps(const std::string& url, int passes, bool setLoop) {
  MediaHost run;
  TaskLoop& loop = run.host().loop();
  std::shared_ptr<NativeView> view = run.openView(1, Rect{0, 0, 160, 120}, Value(ValueMap()));
  if (setLoop) run.invoke(1, "setLoop", arguments({{"loop", Value(true)}}));
  run.load(1, url);
  LoopGaps gaps;
  if (!run.waitFor(1, event_type::kFirstFrame)) return gaps;
  const Clock::time_point origin = Clock::now();
  const int64_t originLoop = loop.now();
  PictureWatch watch(loop, view);
  const EventType passEnd = setLoop ? event_type::kLooped : event_type::kEnded;
  size_t answered = 0;
  loop.runUntil(
      [&] {
        const size_t ends = eventTimes(run, 1, passEnd).size();
        for (; !setLoop && answered < ends; ++answered) {
          run.invoke(1, "seekTo", arguments({{"positionMs", Value(int64_t{0})}}));
          run.invoke(1, "play");
        }
        return static_cast<int>(ends) >= passes;
      },
      int64_t{4000} * passes);
  // A little more, for the next pass's first picture.
  loop.advance(500);
  const std::vector<Clock::time_point>& changes = watch.changes();
  std::vector<size_t> loopAt;  // the changes that begin a pass
  for (const int64_t at : eventTimes(run, 1, passEnd)) {
    const Clock::time_point when = origin + std::chrono::milliseconds(at - originLoop);
    // The first change after the end of the pass was told.
    const auto next = std::upper_bound(changes.begin(), changes.end(), when);
    if (next != changes.begin() && next != changes.end()) {
      loopAt.push_back(static_cast<size_t>(next - changes.begin()));
    }
  }
  for (size_t i = 1; i < changes.size(); ++i) {
    const double ms = msBetween(changes[i - 1], changes[i]);
    if (std::find(loopAt.begin(), loopAt.end(), i) != loopAt.end()) {
      gaps.gapsMs.push_back(ms);
    } else {
      gaps.frameMs.push_back(ms);
    }
  }
  run.drop(1);
  return gaps;
}

// Times one call on the sessions channel: from the UI's call to its reply, the loop otherwise
// idle, which is the platform thread's work for it.
double timedSessionsCall(MediaHost& run, const std::string& method, const Value& args) {
  const size_t before = run.ui().replies(kSessionsChannelName).size();
  const Clock::time_point start = Clock::now();
  run.invokeSessions(method, args);
  run.host().loop().runUntil([&] { return run.ui().replies(kSessionsChannelName).size() > before; },
                             10000);
  return msBetween(start, Clock::now());
}

struct PoolTimes {
  std::vector<double> prepareMs;
  std::vector<double> disposeMs;
};

// A feed's sessions one after the other: each prepared, left to show its first frame, disposed.
PoolTimes poolTimes(int64_t poolSize, int sessions) {
  MediaHost run;
  run.invokeSessions("configure", arguments({{"playerPoolSize", Value(poolSize)}}));
  run.host().loop().runUntilIdle();
  PoolTimes times;
  // The first one makes the process's first engine, and is not counted.
  for (int64_t id = 1; id <= sessions + 1; ++id) {
    const double prepare = timedSessionsCall(
        run, "prepare",
        arguments({{"controllerId", Value(id)}, {"url", Value(std::string(kClip))}}));
    run.host().loop().advance(300);
    const double dispose =
        timedSessionsCall(run, "dispose", arguments({{"controllerId", Value(id)}}));
    run.host().loop().advance(100);
    if (id == 1) continue;
    times.prepareMs.push_back(prepare);
    times.disposeMs.push_back(dispose);
  }
  return times;
}

// A clip as a feed serves it to a phone, 720x1280 at 2 Mbit/s with sound, a keyframe every 2 s,
// as MP4 (its index first) and as HLS in segments of 2 s, in `dir`: "feed.mp4", "hls/feed.m3u8".
bool makeFeedClip(const std::string& dir) {
  const std::string ffmpeg = "ffmpeg -nostdin -hide_banner -loglevel error -y ";
  std::filesystem::create_directories(dir + "/hls");
  const std::string make =
      ffmpeg +
      "-f lavfi -i testsrc2=s=720x1280:r=25:d=6 -f lavfi -i sine=frequency=330:duration=6 "
      "-c:v libx264 -preset ultrafast -b:v 2M -maxrate 2M -bufsize 2M -g 50 -keyint_min 50 "
      "-sc_threshold 0 -pix_fmt yuv420p -c:a aac -b:a 64k -shortest -movflags +faststart " +
      dir + "/feed.mp4 && " + ffmpeg + "-i " + dir +
      "/feed.mp4 -c copy -f hls -hls_time 2 -hls_list_size 0 -hls_segment_filename " + dir +
      "/hls/feed%d.ts " + dir + "/hls/feed.m3u8";
  return std::system(make.c_str()) == 0;
}

// Load to first frame of `url` in a new view, autoplay on; a negative figure when none came.
double loadToFirstFrame(MediaHost& run, int64_t viewId, const std::string& url) {
  run.openView(viewId, Rect{0, 0, 360, 640}, Value(ValueMap()));
  const Clock::time_point start = Clock::now();
  run.load(viewId, url);
  const bool shown = run.waitFor(viewId, event_type::kFirstFrame);
  const double ms = msBetween(start, Clock::now());
  run.drop(viewId);
  return shown ? ms : -1;
}

}  // namespace

int loopReport() {
  testing::MediaServer server(
      nullptr, testing::ServedFiles{std::filesystem::path(kClip).parent_path().string(), {}});
  const std::string title = "a loop point of " + std::filesystem::path(kClip).filename().string() +
                            " (2 s at 25 frames a second), 8 passes";
  std::printf("%-52s %10s %6s %19s\n", title.c_str(), "gap ms", "worst", "frame ms");
  const std::string overHttp =
      server.url("/files/" + std::filesystem::path(kClip).filename().string());
  const struct {
    const char* label;
    std::string url;
    bool setLoop;
  } sources[] = {
      {"setLoop, from a file", kClip, true},
      {"setLoop, over HTTP (loopback, through the proxy)", overHttp, true},
      {"seekTo 0 and play on \"ended\", from a file", kClip, false},
      {"seekTo 0 and play on \"ended\", over HTTP", overHttp, false},
  };
  for (const auto& [label, url, setLoop] : sources) {
    const LoopGaps gaps = loopGaps(url, 8, setLoop);
    if (gaps.gapsMs.empty()) {
      std::printf("%-52s (no loop point seen)\n", label);
      continue;
    }
    std::printf("%-52s %10.1f %6.1f %19.1f\n", label, percentile(gaps.gapsMs, 0.5),
                percentile(gaps.gapsMs, 1.0), percentile(gaps.frameMs, 0.5));
  }
  std::printf(
      "(medians but for the worst; the picture in the view watched every millisecond: gap, from "
      "the last picture of a pass to the first of the next; frame, between pictures within a "
      "pass)\n");
  return 0;
}

int poolReport() {
  constexpr int kSessions = 20;
  std::printf(
      "%d sessions one after the other (prepare, 300 ms, dispose)   prepare ms: median"
      "  p95  worst   dispose ms: median  worst\n",
      kSessions);
  for (const int64_t size : {int64_t{0}, int64_t{2}}) {
    const PoolTimes times = poolTimes(size, kSessions);
    char label[64];
    std::snprintf(label, sizeof label, "playerPoolSize %lld", static_cast<long long>(size));
    std::printf("%-58s %18.2f %5.2f %6.2f %20.2f %6.2f\n", label, percentile(times.prepareMs, 0.5),
                percentile(times.prepareMs, 0.95), percentile(times.prepareMs, 1.0),
                percentile(times.disposeMs, 0.5), percentile(times.disposeMs, 1.0));
  }
  std::printf(
      "(the platform thread's time for the call: from the UI's call to its reply, the loop "
      "otherwise idle; with no pool each prepare makes an engine)\n");
  return 0;
}

int firstFrameReport() {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("vyn-first-frame-" + std::to_string(getpid()));
  if (!makeFeedClip(dir.string())) {
    std::fprintf(stderr, "first-frame: ffmpeg could not make the clip\n");
    return 1;
  }
  // One phone's 3G link: 1.5 Mbit/s for each answer, 150 ms before its first byte.
  testing::MediaServer server(nullptr, testing::ServedFiles{dir.string(), {150, 1'500'000 / 8}});
  constexpr int kRounds = 5;
  std::vector<double> mp4;
  std::vector<double> hls;
  MediaHost run;
  int64_t viewId = 0;
  for (int round = 0; round < kRounds; ++round) {
    mp4.push_back(loadToFirstFrame(run, ++viewId, server.url("/files/feed.mp4")));
    hls.push_back(loadToFirstFrame(run, ++viewId, server.url("/files/hls/feed.m3u8")));
  }
  std::printf(
      "load to first frame, 720x1280 at 2 Mbit/s with sound, each answer at 1.5 Mbit/s "
      "after 150 ms    median ms  worst ms\n");
  std::printf("%-88s %9.0f %9.0f\n", "MP4, its index first", percentile(mp4, 0.5),
              percentile(mp4, 1.0));
  std::printf("%-88s %9.0f %9.0f\n", "HLS, segments of 2 s", percentile(hls, 0.5),
              percentile(hls, 1.0));
  std::printf("(%d rounds, through the plugin and the proxy; a negative figure: no first frame)\n",
              kRounds);
  std::filesystem::remove_all(dir);
  return 0;
}

}  // namespace vyn::bench
