#include "feed_clips.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vyn::bench {
namespace {

namespace fs = std::filesystem;

const std::string kFfmpeg = "ffmpeg -nostdin -hide_banner -loglevel error -y ";
// ffmpeg runs at once at most, each with two threads: the machine is shared.
constexpr size_t kAtOnce = 6;

struct LinkSetSpec {
  const char* name;
  int width, height;  // as shown: portrait
  double lowMbps, highMbps;
  int audioKbps;
  int noise;  // the strength of the noise laid over the test picture, which keeps x264 at its rate
};
constexpr LinkSetSpec kFourGSpec{"4g", 720, 1280, 1.5, 2.5, 64, 12};
constexpr LinkSetSpec kThreeGSpec{"3g", 480, 854, 0.5, 0.8, 32, 8};
constexpr int kLinkClips = 20;

std::string readAll(FILE* in) {
  std::string out;
  char buffer[4096];
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, in)) > 0;) out.append(buffer, got);
  return out;
}

// Runs the commands, kAtOnce at a time; whether all succeeded.
bool runAll(const std::vector<std::string>& commands) {
  for (size_t first = 0; first < commands.size(); first += kAtOnce) {
    // `wait` alone does not tell a command's failure: each says so on the output instead.
    std::string script;
    for (size_t i = first; i < std::min(commands.size(), first + kAtOnce); ++i) {
      script += "(" + commands[i] + " || echo failed) & ";
    }
    script += "wait";
    FILE* shell = popen(script.c_str(), "r");
    if (shell == nullptr) return false;
    const std::string out = readAll(shell);
    if (pclose(shell) != 0 || out.find("failed") != std::string::npos) return false;
  }
  return true;
}

// The value of `key` in one of ffprobe's compact lines ("pts_time=0.1|size=40|pos=8747").
std::optional<double> entry(const std::string& line, const std::string& key) {
  const size_t at = ("|" + line).find("|" + key + "=");
  if (at == std::string::npos) return std::nullopt;
  const char* start = line.c_str() + at + key.size() + 1;
  char* end = nullptr;
  const double value = std::strtod(start, &end);
  if (end == start) return std::nullopt;
  return value;
}

// An MP4's bytes by time, from the place of each packet in the file.
bool readMp4(const std::string& file, FeedClip* clip) {
  const std::string command =
      "ffprobe -v error -show_entries packet=pts_time,pos,size -of compact=p=0 '" + file + "'";
  FILE* probe = popen(command.c_str(), "r");
  if (probe == nullptr) return false;
  std::istringstream lines(readAll(probe));
  if (pclose(probe) != 0) return false;
  std::vector<std::pair<double, int64_t>> ends;
  for (std::string line; std::getline(lines, line);) {
    const auto time = entry(line, "pts_time");
    const auto pos = entry(line, "pos");
    const auto size = entry(line, "size");
    if (!time || !pos || !size) continue;
    ends.emplace_back(std::max(*time, 0.0), static_cast<int64_t>(*pos + *size));
  }
  if (ends.empty()) return false;
  std::sort(ends.begin(), ends.end());
  int64_t most = 0;
  for (auto& [time, end] : ends) {
    most = std::max(most, end);
    end = most;
  }
  clip->bytesAt = std::move(ends);
  clip->seconds = clip->bytesAt.back().first;
  clip->fileBytes = static_cast<int64_t>(fs::file_size(file));
  return true;
}

// An HLS playlist's bytes by time: the playlist, then each segment spread over its duration.
bool readHls(const std::string& playlist, FeedClip* clip) {
  std::ifstream in(playlist);
  const fs::path dir = fs::path(playlist).parent_path();
  int64_t bytes = static_cast<int64_t>(fs::file_size(playlist));
  double time = 0;
  double duration = 0;
  clip->bytesAt = {{0.0, bytes}};
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("#EXTINF:", 0) == 0) {
      duration = std::strtod(line.c_str() + 8, nullptr);
    } else if (!line.empty() && line[0] != '#') {
      std::error_code error;
      const auto size = fs::file_size(dir / line, error);
      if (error) return false;
      time += duration;
      bytes += static_cast<int64_t>(size);
      clip->bytesAt.emplace_back(time, bytes);
    }
  }
  clip->seconds = time;
  clip->fileBytes = bytes;
  return clip->bytesAt.size() > 1;
}

std::string clipName(int index) {
  char name[16];
  std::snprintf(name, sizeof name, "clip%02d", index);
  return name;
}

// Today's per-connection feed: each a few seconds of ffmpeg's moving test picture in a hue of its
// own with a tone of its own, in H.264 and AAC with a keyframe a second and the index up front;
// most landscape, of three sizes, and one portrait.
std::optional<std::vector<FeedClip>> makeSmall(const std::string& dir, std::string* error) {
  constexpr int kClips = 30;
  constexpr int kPortraitClip = 7;
  struct Size {
    int width, height;
  };
  const Size kSizes[] = {{640, 360}, {854, 480}, {480, 270}};
  std::vector<std::string> commands;
  std::vector<FeedClip> clips;
  for (int i = 0; i < kClips; ++i) {
    const Size size = i == kPortraitClip ? Size{640, 360} : kSizes[i % 3];
    const std::string seconds = std::to_string(3 + i % 3);
    FeedClip clip;
    clip.path = "small/" + clipName(i) + ".mp4";
    const std::string out = dir + "/" + clip.path;
    const std::string encoded = i == kPortraitClip ? out + ".stored.mp4" : out;
    std::string make = kFfmpeg + "-f lavfi -i testsrc2=s=" + std::to_string(size.width) + "x" +
                       std::to_string(size.height) + ":r=30:d=" + seconds +
                       ",hue=h=" + std::to_string(12 * i) +
                       " -f lavfi -i sine=f=" + std::to_string(220 + 20 * i) + ":d=" + seconds +
                       " -c:v libx264 -preset veryfast -threads 2 -g 30 -pix_fmt yuv420p -c:a aac"
                       " -b:a 64k -movflags +faststart -shortest " +
                       encoded;
    if (i == kPortraitClip) {
      make += " && " + kFfmpeg + "-i " + encoded + " -c copy -metadata:s:v rotate=90 " + out;
    }
    commands.push_back(make);
    clips.push_back(clip);
  }
  fs::create_directories(dir + "/small");
  if (!runAll(commands)) {
    *error = "ffmpeg could not make the clips";
    return std::nullopt;
  }
  for (FeedClip& clip : clips) {
    if (!readMp4(dir + "/" + clip.path, &clip)) {
      *error = "ffprobe could not read " + clip.path;
      return std::nullopt;
    }
  }
  return clips;
}

// A link's feed: portrait clips of 6 to 15 s at the set's rates (each clip's own, spread over
// them), a keyframe a second; every third cut into HLS segments of 2 s, and every fifth of the
// others stored landscape with a quarter turn.
std::optional<std::vector<FeedClip>> makeLinkSet(const LinkSetSpec& spec, const std::string& dir,
                                                 std::string* error) {
  std::vector<std::string> commands;
  std::vector<FeedClip> clips;
  const std::string setDir = dir + "/" + spec.name;
  fs::create_directories(setDir);
  for (int i = 0; i < kLinkClips; ++i) {
    const bool hls = i % 3 == 1;
    const bool turned = !hls && i % 5 == 2;
    const int seconds = 6 + (i * 7) % 10;
    const double mbps = spec.lowMbps + (spec.highMbps - spec.lowMbps) * ((i * 7) % 11) / 10.0;
    // x264's rate control and the container take that much over the rates asked (measured: MPEG-TS
    // packets cost more than MP4's index).
    const double overhead = hls ? 1.065 : 1.03;
    const int videoKbps = static_cast<int>(mbps * 1000 / overhead) - spec.audioKbps;
    const int width = turned ? spec.height : spec.width;
    const int height = turned ? spec.width : spec.height;
    const std::string name = clipName(i);
    const std::string encoded = setDir + "/" + name + (hls || turned ? ".stored.mp4" : ".mp4");
    const std::string rate = std::to_string(videoKbps) + "k";
    std::string make =
        kFfmpeg + "-f lavfi -i testsrc2=s=" + std::to_string(width) + "x" + std::to_string(height) +
        ":r=30:d=" + std::to_string(seconds) + ",hue=h=" + std::to_string(17 * i) +
        ",noise=alls=" + std::to_string(spec.noise) +
        ":allf=t -f lavfi -i sine=f=" + std::to_string(200 + 25 * i) +
        ":d=" + std::to_string(seconds) + " -c:v libx264 -preset veryfast -threads 2 -b:v " + rate +
        " -maxrate " + rate + " -bufsize " + rate +
        " -g 30 -keyint_min 30 -sc_threshold 0 -pix_fmt yuv420p -c:a aac -b:a " +
        std::to_string(spec.audioKbps) + "k -movflags +faststart -shortest " + encoded;
    FeedClip clip;
    clip.hls = hls;
    if (hls) {
      clip.path = std::string(spec.name) + "/" + name + "/index.m3u8";
      const std::string segments = setDir + "/" + name;
      make += " && mkdir -p " + segments + " && " + kFfmpeg + "-i " + encoded +
              " -c copy -f hls -hls_time 2 -hls_playlist_type vod -hls_segment_filename " +
              segments + "/seg%d.ts " + segments + "/index.m3u8";
    } else {
      clip.path = std::string(spec.name) + "/" + name + ".mp4";
      if (turned) {
        make += " && " + kFfmpeg + "-i " + encoded + " -c copy -metadata:s:v rotate=90 " + setDir +
                "/" + name + ".mp4";
      }
    }
    commands.push_back(make);
    clips.push_back(clip);
  }
  if (!runAll(commands)) {
    *error = "ffmpeg could not make the clips";
    return std::nullopt;
  }
  for (FeedClip& clip : clips) {
    const std::string file = dir + "/" + clip.path;
    if (!(clip.hls ? readHls(file, &clip) : readMp4(file, &clip))) {
      *error = "ffprobe could not read " + clip.path;
      return std::nullopt;
    }
  }
  return clips;
}

}  // namespace

int64_t FeedClip::bytesPlayed(double at) const {
  if (bytesAt.empty()) return 0;
  if (at >= seconds) return fileBytes;
  // The first point past `at`.
  const auto next = std::upper_bound(bytesAt.begin(), bytesAt.end(), at,
                                     [](double t, const auto& point) { return t < point.first; });
  if (next == bytesAt.begin()) return next->second;
  const auto before = std::prev(next);
  if (!hls || next == bytesAt.end()) return before->second;
  // Within a segment: its share by time.
  const double share = (at - before->first) / (next->first - before->first);
  return before->second +
         static_cast<int64_t>(share * static_cast<double>(next->second - before->second));
}

const char* nameOf(ClipSet set) {
  switch (set) {
    case ClipSet::kSmall:
      return "small";
    case ClipSet::kFourG:
      return kFourGSpec.name;
    case ClipSet::kThreeG:
      return kThreeGSpec.name;
  }
  return "?";
}

std::string describe(ClipSet set, const std::vector<FeedClip>& clips) {
  double shortest = 1e9;
  double longest = 0;
  double lowMbps = 1e9;
  double highMbps = 0;
  int hls = 0;
  for (const FeedClip& clip : clips) {
    shortest = std::min(shortest, clip.seconds);
    longest = std::max(longest, clip.seconds);
    const double mbps = static_cast<double>(clip.fileBytes) * 8 / clip.seconds / 1e6;
    lowMbps = std::min(lowMbps, mbps);
    highMbps = std::max(highMbps, mbps);
    if (clip.hls) ++hls;
  }
  char text[200];
  const char* sizes = set == ClipSet::kSmall   ? "640x360, 854x480 and 480x270, one turned"
                      : set == ClipSet::kFourG ? "720x1280, some stored turned"
                                               : "480x854, some stored turned";
  std::snprintf(text, sizeof text, "%zu clips (%s; %d HLS) of %.0f to %.0f s, %.2f to %.2f Mbit/s",
                clips.size(), sizes, hls, shortest, longest, lowMbps, highMbps);
  return text;
}

std::optional<std::vector<FeedClip>> makeClipSet(ClipSet set, const std::string& dir,
                                                 std::string* error) {
  switch (set) {
    case ClipSet::kSmall:
      return makeSmall(dir, error);
    case ClipSet::kFourG:
      return makeLinkSet(kFourGSpec, dir, error);
    case ClipSet::kThreeG:
      return makeLinkSet(kThreeGSpec, dir, error);
  }
  return std::nullopt;
}

}  // namespace vyn::bench
