/*
 * Writes two files of generated bytes, then has ffmpeg encode one clip and remux two, all on the
 * first call of `proxyClips`, whose result is kept for the process. The names it hands out are
 * relative to the directory of `mediaClips`, and `clipBytes` turns such a name back into content.
 */
#include "players/media/proxy_clips.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <utility>

#include "players/media/media_server.h"

namespace vyn::testing {
namespace {

// Blocks until ffmpeg exits; -y lets it overwrite a file without asking, as -nostdin leaves nobody
// to answer.
bool ffmpeg(const std::string& arguments) {
  const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y " + arguments;
  return std::system(command.c_str()) == 0;
}

ProxyClips makeProxyClips() {
  ProxyClips clips{"noise.bin", "small-noise.bin", "long.mp4", "tail.mp4", "long-tail.mp4", ""};
  const MediaClips& media = mediaClips();
  if (!media.error.empty()) {
    clips.error = media.error;
    return clips;
  }
  for (const auto& [name, size] :
       {std::pair{clips.noise, 2 * 1024 * 1024}, std::pair{clips.smallNoise, 600000}}) {
    std::ofstream out(media.dir + "/" + name, std::ios::binary);
    // Seeded afresh for each file, so the bytes are the same in every run and the small file
    // equals the first 600,000 bytes of the large one.
    uint32_t state = 12345;
    for (int i = 0; i < size; ++i) {
      state = state * 1664525u + 1013904223u;
      // The top byte is taken because the low bits of such a generator, wrapping at 2^32, repeat
      // soon: the lowest byte every 256 steps.
      out.put(static_cast<char>(state >> 24));
    }
  }
  // Noise, so that it keeps its bit rate.
  if (!ffmpeg("-f lavfi -i testsrc=size=320x240:rate=25:duration=10,noise=alls=30:allf=t "
              "-c:v libx264 -preset ultrafast -b:v 2M -maxrate 2M -bufsize 1M -g 25 "
              "-pix_fmt yuv420p -movflags +faststart " +
              media.dir + "/" + clips.longClip) ||
      !ffmpeg("-i " + media.mp4 + " -c copy " + media.dir + "/" + clips.moovAtEnd) ||
      !ffmpeg("-i " + media.dir + "/" + clips.longClip + " -c copy " + media.dir + "/" +
              clips.longTail)) {
    clips.error = "ffmpeg could not make the proxy's clips";
  }
  return clips;
}

}  // namespace

const ProxyClips& proxyClips() {
  static const ProxyClips clips = makeProxyClips();
  return clips;
}

// A file that cannot be opened gives an empty string.
std::string clipBytes(const std::string& name) {
  const std::string path = name == "clip.mp4" ? mediaClips().mp4 : mediaClips().dir + "/" + name;
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace vyn::testing
