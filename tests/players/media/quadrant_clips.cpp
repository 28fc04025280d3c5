/*
 * Draws test pictures with ffmpeg filters and compares surfaces with the colours expected.
 * `rotatedClip` starts from a clip of `quadrantClip` and changes only its metadata, so the stored
 * pixels stay the same under each tag. `showsCorners` relies on `near` for each of its four
 * points, while `countOf` compares exactly.
 */
#include "players/media/quadrant_clips.h"

#include "players/media/media_server.h"

namespace vyn::testing {

// Encodes at each call; the size and band in the file's name keep variants apart. The quadrants
// are stacked into one band and laid over yellow: 8190x16 with a band of 64 has quadrants of 32x8,
// the band starting at x = (8190 - 64) / 2 = 4063.
std::string quadrantClip(int32_t width, int32_t height, int32_t band) {
  if (band <= 0) band = width;
  const std::string file = mediaClips().dir + "/quadrants-" + std::to_string(width) + "x" +
                           std::to_string(height) + "-" + std::to_string(band) + ".mp4";
  const std::string quadrant = std::to_string(band / 2) + "x" + std::to_string(height / 2);
  std::string graph = "color=c=yellow:s=" + std::to_string(width) + "x" + std::to_string(height) +
                      ":d=2:r=25[picture];";
  for (const char* c : {"red", "lime", "blue", "white"}) {
    graph += std::string("color=c=") + c + ":s=" + quadrant + ":d=2:r=25[" + c + "];";
  }
  graph +=
      "[red][lime]hstack[t];[blue][white]hstack[u];[t][u]vstack[band];[picture][band]overlay=x=" +
      std::to_string((width - band) / 2) + ":y=0,format=yuv420p";
  const std::string make =
      "-filter_complex \"" + graph +
      "\" "
      // Tagged as converted (BT.601): untagged, the engine takes a picture this wide for BT.709.
      "-c:v libx264 -preset ultrafast -colorspace smpte170m -t 2 " +
      file;
  return ffmpeg(make) ? file : std::string();
}

// Encoded once and kept, even when the path is empty because ffmpeg failed.
const std::string& quadrantClip() {
  static const std::string path = quadrantClip(320, 180);
  return path;
}

std::string rotatedClip(int32_t tag, int32_t width, int32_t height) {
  // The default size reuses the kept clip and saves an encode.
  const std::string stored =
      width == 320 && height == 180 ? quadrantClip() : quadrantClip(width, height);
  if (stored.empty()) return {};
  const std::string file = mediaClips().dir + "/quadrants-" + std::to_string(width) + "x" +
                           std::to_string(height) + "-rotate" + std::to_string(tag) + ".mp4";
  const std::string make =
      "-i " + stored + " -c copy -metadata:s:v rotate=" + std::to_string(tag) + " " + file;
  return ffmpeg(make) ? file : std::string();
}

::testing::AssertionResult near(Pixel actual, Pixel expected) {
  auto off = [](uint8_t a, uint8_t b) { return a > b ? a - b : b - a; };
  // The limit is inclusive: a red of 231 passes for 255, 230 does not. Alpha must be 255 whatever
  // `expected` holds.
  if (off(actual.red, expected.red) <= 24 && off(actual.green, expected.green) <= 24 &&
      off(actual.blue, expected.blue) <= 24 && actual.alpha == 255) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "rgba(" << int{actual.red} << ", " << int{actual.green} << ", " << int{actual.blue}
         << ", " << int{actual.alpha} << ")";
}

int countOf(const Surface& s, Pixel p) {
  int n = 0;
  for (int32_t y = 0; y < s.height; ++y) {
    for (int32_t x = 0; x < s.width; ++x) n += s.at(x, y) == p;
  }
  return n;
}

::testing::AssertionResult showsCorners(const Surface& s, const int32_t (&xs)[2],
                                        const int32_t (&ys)[2], const Corners& expected) {
  for (int i = 0; i < 4; ++i) {
    // `i` runs in the order of `Corners`: 2 gives xs[0] and ys[1], the bottom left. The first
    // mismatch ends the check and is reported with its position.
    const int32_t x = xs[i % 2];
    const int32_t y = ys[i / 2];
    ::testing::AssertionResult r = near(s.at(x, y), expected.colour[i]);
    if (!r) return r << " at (" << x << ", " << y << ")";
  }
  return ::testing::AssertionSuccess();
}

}  // namespace vyn::testing
