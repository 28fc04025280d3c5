/*
 * Builds the clips by composing ffmpeg command lines, all run when `phoneClips` is first called;
 * later calls get the same result, a failure included. Everything lands under the directory of
 * `mediaClips`, so an error there is passed on before any clip is tried. Some clips are made from
 * earlier ones, and the master playlist is written last, once its renditions exist.
 * `ffmpegFrameColour` instead runs ffmpeg anew at each call and reads one pixel from a pipe.
 */
#include "players/media/phone_clips.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "players/media/media_server.h"
#include "players/media/quadrant_clips.h"

namespace vyn::testing {
namespace {

// Solid colours one after the other, each for its seconds, 160x90 at 25 frames a second unless
// `size` says otherwise, with a tone; "-g" sets the keyframe interval in frames.
struct Colour {
  const char* name;
  double seconds;
};
// `extra` is appended straight after a filter, so it must begin with a comma, as ",setsar=4/3"
// does. A minimum interval equal to -g and a scene-cut threshold of 0 keep x264 from adding
// keyframes where the colour changes: with 1000 frames (40 s) a 4 s clip has only its first.
bool colourClip(const std::string& out, std::initializer_list<Colour> colours, int keyframeFrames,
                const std::string& size = "160x90", const std::string& extra = "") {
  std::string graph;
  std::string inputs;
  double total = 0;
  int n = 0;
  for (const Colour& c : colours) {
    // Labels count from [c0], and `n` ends as the number of inputs concat is told to expect: 3 for
    // red, lime, blue.
    const std::string label = "[c" + std::to_string(n++) + "]";
    graph += std::string("color=c=") + c.name + ":s=" + size +
             ":r=25:d=" + std::to_string(c.seconds) + label + ";";
    inputs += label;
    // The tone needs the summed length (1.5 + 1 + 1.5 = 4 s), as sine without a duration never
    // ends.
    total += c.seconds;
  }
  graph += inputs + "concat=n=" + std::to_string(n) + ":v=1:a=0,format=yuv420p" + extra +
           "[v];sine=f=440:d=" + std::to_string(total) + "[s]";
  const std::string g = std::to_string(keyframeFrames);
  return ffmpeg("-filter_complex \"" + graph +
                "\" -map \"[v]\" -map \"[s]\" -c:v libx264 -preset ultrafast -g " + g +
                " -keyint_min " + g +
                " -sc_threshold 0 -colorspace smpte170m -c:a aac -movflags +faststart " + out);
}

// One rendition of the HLS master playlist: `source` scaled to `size`, cut in 1 s segments.
bool rendition(const std::string& source, const std::string& dir, const std::string& size) {
  std::filesystem::create_directories(dir);
  // HLS segments are cut at keyframes, so -g 25 at 25 frames a second is what allows 1 s segments;
  // list size 0 keeps every segment in the playlist.
  return ffmpeg("-i " + source + " -vf scale=" + size +
                " -c:v libx264 -preset ultrafast -g 25 -c:a aac -f hls -hls_time 1"
                " -hls_list_size 0 -hls_segment_filename " +
                dir + "/seg%d.ts " + dir + "/index.m3u8");
}

PhoneClips makeClips() {
  PhoneClips clips;
  const MediaClips& media = mediaClips();
  if (!media.error.empty()) {
    clips.error = media.error;
    return clips;
  }
  const std::string dir = media.dir + "/phone";
  std::filesystem::create_directories(dir);
  const std::string untrimmed = dir + "/untrimmed.mp4";
  clips.trimmed = dir + "/trimmed.mp4";
  clips.oneKeyframe = dir + "/one-keyframe.mp4";
  clips.anamorphic = dir + "/anamorphic.mp4";
  clips.moovAtEnd = dir + "/moov-at-end.mp4";
  clips.threeSeconds = dir + "/three-seconds.mp4";
  clips.masterName = "phone/master/master.m3u8";
  const std::string master = media.dir + "/" + clips.masterName;
  clips.strip = quadrantClip(8190, 16, 64);
  // The order matters: the trim reads `untrimmed`, the renditions read `threeSeconds`, and the
  // first failure skips the rest. A stream copy has to start at a keyframe, here the one at 0, so
  // the trim keeps the red frames too.
  const bool made =
      colourClip(untrimmed, {{"red", 1.5}, {"lime", 1}, {"blue", 1.5}}, 1000) &&
      ffmpeg("-ss 1.5 -i " + untrimmed + " -c copy " + clips.trimmed) &&
      colourClip(clips.oneKeyframe, {{"red", 2}, {"lime", 2}}, 1000) &&
      colourClip(clips.anamorphic, {{"red", 1}}, 25, "144x108", ",setsar=4/3") &&
      // ffmpeg's MP4 muxer writes the index last unless told to move it up front. Larger than
      // what the engine keeps of a stream it cannot seek in (half of 128 KiB).
      ffmpeg(
          "-f lavfi -i testsrc2=s=320x180:r=25:d=2 -f lavfi -i sine=d=2 -c:v libx264 -preset "
          "ultrafast -b:v 1M -c:a aac " +
          clips.moovAtEnd) &&
      colourClip(clips.threeSeconds, {{"red", 1}, {"lime", 1}, {"blue", 1}}, 25) &&
      rendition(clips.threeSeconds, dir + "/master/low", "160:90") &&
      rendition(clips.threeSeconds, dir + "/master/mid", "320:180") &&
      rendition(clips.threeSeconds, dir + "/master/high", "480:270") && !clips.strip.empty();
  // The paths are filled in by now even on failure, so only `error` tells whether the clips can be
  // used.
  if (!made) {
    clips.error = "ffmpeg could not make the phone clips";
    return clips;
  }
  // The entries are relative to the playlist's own directory, which `rendition` created along with
  // its subdirectories.
  std::ofstream(master) << "#EXTM3U\n"
                           "#EXT-X-STREAM-INF:BANDWIDTH=200000,RESOLUTION=160x90\n"
                           "low/index.m3u8\n"
                           "#EXT-X-STREAM-INF:BANDWIDTH=400000,RESOLUTION=320x180\n"
                           "mid/index.m3u8\n"
                           "#EXT-X-STREAM-INF:BANDWIDTH=800000,RESOLUTION=480x270\n"
                           "high/index.m3u8\n";
  return clips;
}

}  // namespace

const PhoneClips& phoneClips() {
  static const PhoneClips clips = makeClips();
  return clips;
}

// For example, `trimmed` gives "phone/trimmed.mp4".
std::string clipName(const std::string& path) {
  return std::filesystem::relative(path, mediaClips().dir).string();
}

std::optional<Pixel> ffmpegFrameColour(const std::string& path, double seconds) {
  // The middle 2x2 pixels averaged to one, as raw RGBA.
  const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -ss " +
                              std::to_string(seconds) + " -i " + path +
                              " -frames:v 1 -vf crop=2:2,scale=1:1 -f rawvideo -pix_fmt rgba -";
  FILE* out = popen(command.c_str(), "r");
  if (out == nullptr) return std::nullopt;
  unsigned char rgba[4];
  const size_t got = std::fread(rgba, 1, sizeof rgba, out);
  // pclose comes first so that the process is reaped even after a short read; a time past the
  // clip's end yields no bytes and so no colour.
  if (pclose(out) != 0 || got != sizeof rgba) return std::nullopt;
  return Pixel{rgba[0], rgba[1], rgba[2], rgba[3]};
}

}  // namespace vyn::testing
