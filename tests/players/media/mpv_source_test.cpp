#include "players/media/mpv_source.h"

#include <gtest/gtest.h>

#include <string>

namespace vyn {
namespace {

// Catches a scheme the engine should never see handed to it (another scheme in any case, the
// engine's standard input, a path with a colon read as a protocol), a refusal that does not name
// the scheme as given, and a network source taken for a local one or the other way round.
TEST(MpvSourceTest, HandsOnlyPathsFileAndHttpToTheEngine) {
  const struct {
    const char* name;
    std::string url;
    std::string target;
    bool network;
    std::string errorSays;  // empty: accepted
  } kCases[] = {
      {"absolute path", "/media/clip.mp4", "/media/clip.mp4", false, ""},
      {"relative path, anchored", "media/clip.mp4", "./media/clip.mp4", false, ""},
      {"standard input is a file", "-", "./-", false, ""},
      {"a colon in a path", "clip:1.mp4", "./clip:1.mp4", false, ""},
      {"nothing before ://", "://clip.mp4", "./://clip.mp4", false, ""},
      {"not a scheme before ://", "my clip://x", "./my clip://x", false, ""},
      {"file://", "file:///media/clip.mp4", "file:///media/clip.mp4", false, ""},
      {"FILE://", "FILE:///media/clip.mp4", "FILE:///media/clip.mp4", false, ""},
      {"http://", "http://127.0.0.1/clip.mp4", "http://127.0.0.1/clip.mp4", true, ""},
      {"HTTPS://", "HTTPS://a.example/v.m3u8", "HTTPS://a.example/v.m3u8", true, ""},
      {"another scheme", "edl://http://127.0.0.1/clip.mp4", "", false, "\"edl\""},
      {"another scheme, upper case", "AV://lavfi:sine", "", false, "\"AV\""},
      {"nothing", "", "", false, "no source given"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const MpvSource source = checkMpvSource(c.url);
    EXPECT_EQ(source.target, c.target);
    EXPECT_EQ(source.network, c.network);
    if (c.errorSays.empty()) {
      EXPECT_EQ(source.error, "");
    } else {
      EXPECT_NE(source.error.find(c.errorSays), std::string::npos) << source.error;
    }
  }
}

}  // namespace
}  // namespace vyn
