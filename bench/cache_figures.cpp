/*
 * Makes short clips with ffmpeg in a temporary folder, serves them from a MediaServer, and prints
 * two tables: the bytes sent when a clip is replayed with and without the disk cache, and the time
 * and bytes preloads take on paced links. The clips have to exist before either table starts,
 * since both read file sizes from the folder. Byte figures are differences of the server's running
 * counters taken around the measured step, so one server can serve several steps. A clip that
 * cannot be made or played ends with status 1, while a failed preload only prints its own line.
 */
#include "cache_figures.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/task_loop.h"
#include "media_host.h"
#include "players/media/cache/temp_folder.h"
#include "players/media/media_cache.h"
#include "players/media/media_preloader.h"
#include "players/media/media_server.h"

namespace vyn::bench {
namespace {

constexpr const char* kReplayClip = "replay.mp4";
constexpr const char* kFeedClip = "feed.mp4";
constexpr const char* kFeedHls = "feed/index.m3u8";

// -nostdin keeps ffmpeg from reading the terminal and -y lets it overwrite without asking, so it
// cannot stop for input. Any nonzero status counts as failure, including the shell's own when it
// finds no ffmpeg.
bool run(const std::string& command) {
  return std::system(("ffmpeg -nostdin -hide_banner -loglevel error -y " + command).c_str()) == 0;
}

// Noise over ffmpeg's moving test picture keeps the bit rate up; a keyframe every 2 s, where the
// HLS cut's segments begin.
std::string noiseClip(int seconds, const char* bitrate, const std::string& out) {
  // The 2 s come from -g 50 at 25 frames a second: 50 / 25 = 2. Change either and the HLS cut,
  // which copies the video without encoding it again, can no longer split at every 2 s. +faststart
  // puts the MP4's index at the front, so playback need not fetch the end first.
  return "-f lavfi -i testsrc2=s=360x640:r=25:d=" + std::to_string(seconds) +
         ",noise=alls=20:allf=t -c:v libx264 -preset ultrafast -b:v " + bitrate + " -maxrate " +
         bitrate + " -bufsize 2M -g 50 -pix_fmt yuv420p -movflags +faststart " + out;
}

bool makeClips(const std::string& dir) {
  // ffmpeg writes the playlist and segments into this folder but does not create it.
  std::filesystem::create_directory(dir + "/feed");
  // The order matters: the HLS cut is made from the finished feed clip. The first command to fail
  // skips the rest.
  return run(noiseClip(15, "2.5M", dir + "/" + kReplayClip)) &&
         run(noiseClip(10, "2M", dir + "/" + kFeedClip)) &&
         run("-i " + dir + "/" + kFeedClip + " -c copy -f hls -hls_time 2 -hls_list_size 0 " +
             "-hls_segment_filename " + dir + "/feed/seg%d.ts " + dir + "/" + kFeedHls);
}

// Every file of the HLS cut, as the server counts them.
std::vector<std::string> hlsNames(const std::string& dir) {
  std::vector<std::string> names;
  // The playlist lies in this folder too, so its bytes are counted with the segments'.
  for (const auto& entry : std::filesystem::directory_iterator(dir + "/feed")) {
    names.push_back("files/feed/" + entry.path().filename().string());
  }
  return names;
}

// The total since the server began; callers take it before and after a step and subtract.
int64_t sentFor(const testing::MediaServer& server, const std::vector<std::string>& names) {
  int64_t sent = 0;
  for (const std::string& name : names) sent += server.sentBytes(name);
  return sent;
}

// A new view plays `url` to its end at eight times the speed, then disposes.
bool playToEnd(MediaHost& host, int64_t viewId, const std::string& url) {
  // The speed is set before the load, so that the clip does not begin at normal speed; 15 s at
  // eight times takes about 1.9 s.
  host.createView(viewId);
  host.invoke(viewId, "setPlaybackSpeed", Value(ValueMap{{Value("speed"), Value(8.0)}}));
  host.load(viewId, url);
  const bool ended = host.waitFor(viewId, "ended");
  // The view is dropped whether or not the clip ended, so the result is kept first.
  host.drop(viewId);
  return ended;
}

bool printReplays(const std::string& dir) {
  testing::MediaServer server(nullptr, testing::ServedFiles{dir, {}});
  const std::string url = server.url(std::string("/files/") + kReplayClip);
  const std::string name = std::string("files/") + kReplayClip;
  const auto size = static_cast<long long>(std::filesystem::file_size(dir + "/" + kReplayClip));
  std::printf(
      "a clip of 15 s (%lld bytes) played to its end, disposed, and played again in the next run: "
      "bytes at the server\n",
      size);
  // Declared outside the loops, so that the folder outlives each host and run 2 can open what run
  // 1 stored in it.
  const testing::TempFolder cacheFolder;
  MediaCacheSettings cached;
  cached.folder = cacheFolder.path();
  const struct {
    const char* name;
    std::optional<MediaCacheSettings> cache;
  } kWays[] = {
      {"without the disk cache", std::nullopt},
      {"through the disk cache", cached},
  };
  for (const auto& way : kWays) {
    int64_t runs[2] = {0, 0};
    // Filling the array through a reference makes the second pass the next run; the host of the
    // first is destroyed before the second is made.
    for (int64_t& sent : runs) {
      // Each run is a program's run of its own.
      MediaHost host(way.cache);
      const int64_t before = server.sentBytes(name);
      if (!playToEnd(host, 1, url)) {
        std::fprintf(stderr, "cache: the clip did not play to its end %s\n", way.name);
        return false;
      }
      // The counter runs on across runs: if it stands at 4,100,000 after run 1 and at 4,150,000
      // after run 2, run 2 is put down as 50,000.
      sent = server.sentBytes(name) - before;
    }
    std::printf("  %-30s run 1 %9lld   run 2 %9lld   together %9lld\n", way.name,
                static_cast<long long>(runs[0]), static_cast<long long>(runs[1]),
                static_cast<long long>(runs[0] + runs[1]));
  }
  return true;
}

struct Link {
  const char* name;
  testing::NetworkPace pace;
};

// How long a preload took to be answered, what it answered, and what the server sent for it.
struct Preloaded {
  int64_t ms = 0;
  VodPreloadOutcome outcome;
  int64_t sent = 0;
};

// An empty outcome means that no answer has come yet, which is what preloadOnce waits on.
class Heard final : public VodPreloadListener {
 public:
  void onPreloadDone(int64_t, const VodPreloadOutcome& done) override { outcome = done; }
  std::optional<VodPreloadOutcome> outcome;
};

// Folder, loop, cache and preloader are made anew for each call, so a preload cannot profit from
// what an earlier one stored. Only the server is shared, which is why its counters are read as a
// difference.
Preloaded preloadOnce(const testing::MediaServer& server, const std::string& path,
                      const std::vector<std::string>& names, int64_t durationMs) {
  const testing::TempFolder folder;
  TaskLoop loop(TaskLoop::Clock::kRealTime);
  MediaCacheSettings settings;
  settings.folder = folder.path();
  const std::shared_ptr<MediaCache> cache = MediaCache::open(settings, loop.poster());
  MediaPreloader preloader(cache->proxy(), cache->store(), loop.poster());
  Heard heard;
  VodPreloadRequest request;
  request.url = server.url(path);
  request.durationMs = durationMs;
  // Both baselines are taken after the cache is open and before the preload starts, so opening the
  // cache is not part of the time.
  const int64_t before = sentFor(server, names);
  const auto start = std::chrono::steady_clock::now();
  preloader.startPreload(request, &heard);
  // Gives up after 120,000 ms, two minutes. The outcome below is then a default-made one and the
  // time is about the whole wait.
  loop.runUntil([&] { return heard.outcome.has_value(); }, 120000);
  Preloaded done;
  done.ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                  start)
                .count();
  done.outcome = heard.outcome.value_or(VodPreloadOutcome{});
  done.sent = sentFor(server, names) - before;
  return done;
}

void printPreloads(const std::string& dir) {
  // Each pace is a delay in milliseconds, then bytes a second: 1,500,000 / 8 = 187,500 for 3G and
  // 6,000,000 / 8 = 750,000 for 4G.
  const Link kLinks[] = {
      {"3G: 1.5 Mbit/s, 150 ms", {150, 1'500'000 / 8}},
      {"4G: 6 Mbit/s, 60 ms", {60, 6'000'000 / 8}},
  };
  const struct {
    const char* name;
    std::string path;
    std::vector<std::string> names;
  } kSources[] = {
      {"MP4", std::string("/files/") + kFeedClip, {std::string("files/") + kFeedClip}},
      {"HLS", std::string("/files/") + kFeedHls, hlsNames(dir)},
  };
  const auto mp4 = static_cast<long long>(std::filesystem::file_size(dir + "/" + kFeedClip));
  std::printf(
      "\na preload of a clip of 10 s at 2 Mbit/s (%lld bytes as MP4; HLS in segments of 2 s), each "
      "response paced as the link: the time to its answer, the bytes the server sent, the bytes "
      "it says are cached\n",
      mp4);
  std::printf("  %-24s %-6s %6s %9s %13s %13s\n", "link", "source", "first", "ms", "server bytes",
              "bytesCached");
  for (const Link& link : kLinks) {
    // The pace is given when the server is made, so each link has its own.
    testing::MediaServer server(nullptr, testing::ServedFiles{dir, link.pace});
    for (const auto& source : kSources) {
      for (const int64_t ms : {1000, 3000}) {
        const Preloaded done = preloadOnce(server, source.path, source.names, ms);
        // A failure is printed in its row and the remaining combinations still run.
        if (done.outcome.kind != VodPreloadOutcome::Kind::kDone) {
          std::printf("  %-24s %-6s %4llds   failed: %s\n", link.name, source.name,
                      static_cast<long long>(ms / 1000), done.outcome.message.c_str());
          continue;
        }
        std::printf("  %-24s %-6s %4llds %9lld %13lld %13lld\n", link.name, source.name,
                    static_cast<long long>(ms / 1000), static_cast<long long>(done.ms),
                    static_cast<long long>(done.sent),
                    static_cast<long long>(done.outcome.bytesCached));
      }
    }
  }
}

}  // namespace

int cacheFiguresMain() {
  const testing::TempFolder clips;
  if (!makeClips(clips.path())) {
    std::fprintf(stderr, "cache: ffmpeg could not make the clips\n");
    return 1;
  }
  if (!printReplays(clips.path())) return 1;
  printPreloads(clips.path());
  return 0;
}

}  // namespace vyn::bench
