// Clips whose picture can be read back from a view's surface: four coloured quadrants, made by
// ffmpeg once per test process in the clips' directory (players/media/media_server.h), and the
// checks that tell where each colour is seen.
#ifndef VYN_TESTS_PLAYERS_MEDIA_QUADRANT_CLIPS_H_
#define VYN_TESTS_PLAYERS_MEDIA_QUADRANT_CLIPS_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/native_view.h"

namespace vyn::testing {

// Red, lime, blue and white quadrants (top left, top right, bottom left, bottom right) of
// `width` × `height`, two seconds at 25 frames a second; with a `band` narrower than the width,
// the quadrants fill only a band that wide in the middle, the rest is yellow. Its path, or empty
// when ffmpeg could not make it.
std::string quadrantClip(int32_t width, int32_t height, int32_t band = 0);
// 320 × 180 (16:9).
const std::string& quadrantClip();
// The clip of `width` × `height` (320 × 180 unless told) with the rotation tag a phone writes,
// stream copied: ffmpeg's `rotate` tag, which players (ffmpeg's own included) show turned that
// many degrees anticlockwise.
std::string rotatedClip(int32_t tag, int32_t width = 320, int32_t height = 180);

inline constexpr Pixel kRed{255, 0, 0, 255};
inline constexpr Pixel kLime{0, 255, 0, 255};
inline constexpr Pixel kBlue{0, 0, 255, 255};
inline constexpr Pixel kWhite{255, 255, 255, 255};
inline constexpr Pixel kYellow{255, 255, 0, 255};
// The views' background (0xFF008080), a colour the clips do not have.
inline constexpr int64_t kTealArgb = 0xFF008080;
inline constexpr Pixel kTeal{0, 128, 128, 255};

// Within what the clip's 4:2:0 colour keeps of a colour, away from the quadrants' edges.
::testing::AssertionResult near(Pixel actual, Pixel expected);
int countOf(const Surface& s, Pixel p);

// Where the four quadrants of a picture are seen in a view, by their colours at four points:
// top left, top right, bottom left, bottom right.
struct Corners {
  Pixel colour[4];
};
// As ffmpeg shows each clip (`ffmpeg -i clip -frames:v 1 out.png`).
inline constexpr Corners kStored{{kRed, kLime, kBlue, kWhite}};
inline constexpr Corners kTag90{{kLime, kWhite, kRed, kBlue}};
inline constexpr Corners kTag180{{kWhite, kBlue, kLime, kRed}};
inline constexpr Corners kTag270{{kBlue, kRed, kWhite, kLime}};

// Whether the colours at (xs[0], ys[0]), (xs[1], ys[0]), (xs[0], ys[1]) and (xs[1], ys[1]) are
// the corners' colours.
::testing::AssertionResult showsCorners(const Surface& s, const int32_t (&xs)[2],
                                        const int32_t (&ys)[2], const Corners& expected);

}  // namespace vyn::testing

#endif  // VYN_TESTS_PLAYERS_MEDIA_QUADRANT_CLIPS_H_
