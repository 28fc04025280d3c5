#include "feed_bench.h"

#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/resident_memory.h"
#include "host/task_loop.h"
#include "media_host.h"
#include "platform/native_view.h"
#include "platform/value.h"
#include "players/media/allocator_retention.h"
#include "players/media/media_server.h"
#include "self_run.h"

namespace vyn::bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kClips = 30;
// Recorded as a phone records portrait video: landscape frames with a quarter turn to show them.
constexpr int kPortraitClip = 7;
constexpr int kDefaultScrolls = 100;
constexpr int64_t kScrollMs = 1500;
// The scrolls after which the memory is taken again, and must stay within 5 % to the end.
constexpr int kWarmScrolls = 20;
constexpr double kFlatWithin = 0.05;
// One frame at 60 Hz.
constexpr double kGoalP95Ms = 17;
// A phone's network, per connection: 4 Mbit/s, 60 ms before the first byte of each answer.
constexpr testing::NetworkPace kPhoneNetwork{60, 4'000'000 / 8};
// A feed's cell on a phone held upright, with a background the clips never show whole.
constexpr Rect kCell{0, 0, 360, 640};
constexpr int64_t kBackgroundArgb = 0xFF008080;
// How long a view may wait for its first frame before it counts as missed.
constexpr int64_t kPatienceMs = 10000;

std::string clipName(int index) {
  char name[32];
  std::snprintf(name, sizeof name, "clip%02d.mp4", index);
  return name;
}

// The feed's clips, made with ffmpeg side by side: each a few seconds of ffmpeg's moving test
// picture in a hue of its own with a tone of its own, in H.264 and AAC with a keyframe a second
// and the index up front, as phones and feed servers store them; most landscape, of three sizes,
// and one portrait.
bool makeClips(const std::string& dir) {
  struct Size {
    int width, height;
  };
  const Size kSizes[] = {{640, 360}, {854, 480}, {480, 270}};
  const std::string ffmpeg = "ffmpeg -nostdin -hide_banner -loglevel error -y ";
  std::string script;
  for (int i = 0; i < kClips; ++i) {
    const Size size = i == kPortraitClip ? Size{640, 360} : kSizes[i % 3];
    const std::string seconds = std::to_string(3 + i % 3);
    const std::string out = dir + "/" + clipName(i);
    const std::string encoded = i == kPortraitClip ? out + ".stored.mp4" : out;
    std::string make = ffmpeg + "-f lavfi -i testsrc2=s=" + std::to_string(size.width) + "x" +
                       std::to_string(size.height) + ":r=30:d=" + seconds +
                       ",hue=h=" + std::to_string(12 * i) +
                       " -f lavfi -i sine=f=" + std::to_string(220 + 20 * i) + ":d=" + seconds +
                       " -c:v libx264 -preset veryfast -g 30 -pix_fmt yuv420p -c:a aac -b:a 64k"
                       " -movflags +faststart -shortest " +
                       encoded;
    if (i == kPortraitClip) {
      make += " && " + ffmpeg + "-i " + encoded + " -c copy -metadata:s:v rotate=90 " + out;
    }
    script += "(" + make + ") & ";
  }
  script += "wait";
  if (std::system(script.c_str()) != 0) return false;
  for (int i = 0; i < kClips; ++i) {
    std::error_code error;
    if (std::filesystem::file_size(dir + "/" + clipName(i), error) == 0 || error) return false;
  }
  return true;
}

// Whether the view shows anything but its background: the first frame, as the UI would see it.
bool showsPicture(const NativeView& view) {
  const Pixel background = Pixel::of(view.backgroundColor());
  const uint8_t pixel[4] = {background.red, background.green, background.blue, background.alpha};
  const std::vector<uint8_t>& bytes = view.surface().bytes;
  for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    if (std::memcmp(&bytes[i], pixel, 4) != 0) return true;
  }
  return false;
}

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double mib(int64_t kib) { return static_cast<double>(kib) / 1024.0; }

// The nearest-rank percentile of sorted values.
double percentile(const std::vector<double>& sorted, double p) {
  if (sorted.empty()) return 0;
  const auto rank = static_cast<size_t>(std::ceil(p / 100 * static_cast<double>(sorted.size())));
  return sorted[std::clamp<size_t>(rank, 1, sorted.size()) - 1];
}

Value controllerArgs(int64_t controllerId) {
  return Value(ValueMap{{Value("controllerId"), Value(controllerId)}});
}

// One run, as a feed app drives the plugin: item `s` is on screen from scroll `s` on. It plays;
// the one before is paused and kept, the one before that kept too, and those three or more
// behind disposed; with `prepare`, the next two are prepared. Views and controller ids are the
// items' numbers from 1.
int feedRun(bool prepare, int scrolls, const std::string& base) {
  limitAllocatorRetention();
  const int64_t startKiB = residentKiB();
  MediaHost run;
  TaskLoop& loop = run.host().loop();
  const auto idOf = [](int item) { return static_cast<int64_t>(item) + 1; };
  const auto prepareItem = [&](int item) {
    ValueMap args{{Value("controllerId"), Value(idOf(item))},
                  {Value("url"), Value(base + "/files/" + clipName(item % kClips))}};
    run.invokeSessions("prepare", Value(std::move(args)));
  };
  // The feed's screen opens, its first item prepared while it does.
  if (prepare) prepareItem(0);
  loop.advance(kScrollMs);

  const Clock::time_point begin = Clock::now();
  const double cpuAtBegin = cpuSeconds();
  const auto runTill = [&](int scroll) {
    const auto due = begin + std::chrono::milliseconds(kScrollMs * scroll);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now());
    loop.advance(std::max<int64_t>(left.count(), 0));
  };
  std::vector<double> firstFrameMs;
  int missed = 0;
  size_t mostPlayers = 0;
  int64_t warmKiB = -1;
  for (int s = 0; s < scrolls; ++s) {
    runTill(s);
    if (s == kWarmScrolls) warmKiB = residentKiB();
    if (s > 0) run.invoke(idOf(s - 1), "pause");
    const Clock::time_point created = Clock::now();
    const std::shared_ptr<NativeView> view =
        run.openView(idOf(s), kCell,
                     Value(ValueMap{{Value("controllerId"), Value(idOf(s))},
                                    {Value("backgroundColor"), Value(kBackgroundArgb)}}));
    if (!prepare) run.load(idOf(s), base + "/files/" + clipName(s % kClips));
    Clock::time_point shown;
    const bool came = loop.runUntil(
        [&] {
          if (!showsPicture(*view)) return false;
          shown = Clock::now();
          return true;
        },
        kPatienceMs);
    if (came) {
      firstFrameMs.push_back(std::chrono::duration<double, std::milli>(shown - created).count());
    } else {
      ++missed;
    }
    if (prepare) run.invoke(idOf(s), "play");
    if (s > 0) run.closeView(idOf(s - 1));
    if (s >= 3) run.invokeSessions("dispose", controllerArgs(idOf(s - 3)));
    if (prepare) {
      prepareItem(s + 1);
      prepareItem(s + 2);
    }
    loop.runUntilIdle();
    mostPlayers = std::max(mostPlayers, run.store().size());
    run.ui().clear();
  }
  runTill(scrolls);
  const int64_t endKiB = residentKiB();
  const double wallSeconds = std::chrono::duration<double>(Clock::now() - begin).count();
  const double cpuPerSecond = (cpuSeconds() - cpuAtBegin) / wallSeconds;
  if (warmKiB < 0) warmKiB = endKiB;

  std::sort(firstFrameMs.begin(), firstFrameMs.end());
  std::printf(
      "feed %s prepare: median %.1f ms p95 %.1f ms players %zu alive start %.1f MiB after-%d "
      "%.1f MiB end %.1f MiB cpu %.2f s/s\n",
      prepare ? "with" : "without", percentile(firstFrameMs, 50), percentile(firstFrameMs, 95),
      mostPlayers, mib(startKiB), kWarmScrolls, mib(warmKiB), mib(endKiB), cpuPerSecond);
  if (missed > 0) {
    std::printf("  (%d of %d views showed no frame within %lld ms)\n", missed, scrolls,
                static_cast<long long>(kPatienceMs));
  }
  return 0;
}

// The value that follows ` NAME ` in a figures line.
std::optional<double> figure(const std::string& line, const std::string& name) {
  const size_t at = line.find(" " + name + " ");
  if (at == std::string::npos) return std::nullopt;
  return std::strtod(line.c_str() + at + name.size() + 2, nullptr);
}

const char* verdict(bool held) { return held ? "held" : "OVER"; }

}  // namespace

int feedRunMain(int argc, char** argv) {
  const std::string what = argc >= 1 ? argv[0] : "";
  const int scrolls = argc >= 2 ? std::atoi(argv[1]) : 0;
  if ((what != "with" && what != "without") || scrolls <= 0 || argc < 3) {
    std::fprintf(stderr, "usage: vyn_bench --feed-run with|without SCROLLS URL\n");
    return 2;
  }
  return feedRun(what == "with", scrolls, argv[2]);
}

int feedMain(int argc, char** argv) {
  const int scrolls = argc >= 1 ? std::atoi(argv[0]) : kDefaultScrolls;
  if (scrolls <= 0) {
    std::fprintf(stderr, "usage: vyn_bench --feed [SCROLLS]\n");
    return 2;
  }
  char pattern[] = "/tmp/vyn-feed-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::string dir = pattern;
  struct Remover {
    std::string dir;
    ~Remover() {
      std::error_code ignored;
      std::filesystem::remove_all(dir, ignored);
    }
  } remover{dir};
  if (!makeClips(dir)) {
    std::fprintf(stderr, "feed: ffmpeg could not make the clips\n");
    return 1;
  }
  // In this process, not the runs': its threads and buffers are the network's, not the app's.
  testing::MediaServer server(nullptr, testing::ServedFiles{dir, kPhoneNetwork});
  if (!server.ok()) {
    std::fprintf(stderr, "feed: the loopback server did not start\n");
    return 1;
  }
  std::printf(
      "feed of %d scrolls, one every %.1f s, over %d clips (one portrait) in %dx%d views; each "
      "answer at %lld kbit/s, %d ms to its first byte\n",
      scrolls, static_cast<double>(kScrollMs) / 1000, kClips, static_cast<int>(kCell.width),
      static_cast<int>(kCell.height),
      static_cast<long long>(kPhoneNetwork.bytesPerSecond * 8 / 1000), kPhoneNetwork.firstByteMs);
  std::fflush(stdout);
  std::string lines[2];
  const char* runs[2] = {"with", "without"};
  for (int i = 0; i < 2; ++i) {
    const std::optional<std::string> out = runSelf(std::string("--feed-run ") + runs[i] + " " +
                                                   std::to_string(scrolls) + " " + server.url(""));
    if (!out) {
      std::printf("feed %s prepare: (the run failed)\n", runs[i]);
      return 1;
    }
    lines[i] = *out;
    std::fputs(out->c_str(), stdout);
    std::fflush(stdout);
  }
  const std::string warm = "after-" + std::to_string(kWarmScrolls);
  const double p95 = figure(lines[0], "p95").value_or(INFINITY);
  std::printf("goal: with prepare, p95 at most %.0f ms: %.1f ms, %s\n", kGoalP95Ms, p95,
              verdict(p95 <= kGoalP95Ms));
  for (int i = 0; i < 2; ++i) {
    const double from = figure(lines[i], warm).value_or(0);
    const double to = figure(lines[i], "end").value_or(INFINITY);
    const double growth = from > 0 ? to / from - 1 : INFINITY;
    std::printf(
        "goal: %s prepare, memory after %d scrolls flat within %.0f %% to the end: %+.1f %%, %s\n",
        runs[i], kWarmScrolls, kFlatWithin * 100, growth * 100,
        verdict(std::abs(growth) <= kFlatWithin));
  }
  return 0;
}

}  // namespace vyn::bench
