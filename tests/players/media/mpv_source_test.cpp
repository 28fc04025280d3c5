#include "players/media/mpv_source.h"

#include <gtest/gtest.h>

#include <string>

namespace vyn {
namespace {

// Catches a scheme read loosely (found after a "/" or a space, or not found in another case), a
// scheme the engine should never see handed to it (another scheme in any case, the engine's
// standard input, a path with a colon read as a protocol), http in upper case handed on as the
// engine cannot read it, a file url read as the engine would misread it (a host taken for a
// relative directory, "file:/p" taken for a path, escapes left in), and a refusal that does not
// name the scheme as given.
TEST(MpvSourceTest, ReadsTheSchemeAsRfc3986Does) {
  const struct {
    const char* name;
    std::string url;
    std::string target;
    std::string errorSays;  // empty: accepted
  } kCases[] = {
      {"absolute path", "/media/clip.mp4", "/media/clip.mp4", ""},
      {"relative path, anchored", "media/clip.mp4", "./media/clip.mp4", ""},
      {"standard input is a file", "-", "./-", ""},
      {"a colon after a slash", "media/clip:1.mp4", "./media/clip:1.mp4", ""},
      {"a colon after a dot segment", "./clip:1.mp4", "././clip:1.mp4", ""},
      {"nothing before the colon", "://clip.mp4", "./://clip.mp4", ""},
      {"a space before the colon", "my clip://x", "./my clip://x", ""},
      {"a digit first", "1080p:clip.mp4", "./1080p:clip.mp4", ""},
      {"an absolute path with a scheme in it", "/media/http://x.mp4", "/media/http://x.mp4", ""},
      {"http", "http://127.0.0.1/clip.mp4", "http://127.0.0.1/clip.mp4", ""},
      {"HTTP, handed on in lower case", "HTTP://127.0.0.1/Clip.mp4", "http://127.0.0.1/Clip.mp4",
       ""},
      {"HttpS", "HttpS://a.example/v.m3u8?t=A:B", "https://a.example/v.m3u8?t=A:B", ""},
      {"http without a host", "http:/clip.mp4", "", "\"http\" url names no host"},
      {"HTTP with an empty host", "HTTP:///clip.mp4", "", "\"HTTP\" url names no host"},
      {"file, no host", "file:///media/clip.mp4", "/media/clip.mp4", ""},
      {"FILE, localhost", "FILE://LocalHost/media/clip.mp4", "/media/clip.mp4", ""},
      {"file, one slash", "file:/media/clip.mp4", "/media/clip.mp4", ""},
      {"file, escapes decoded", "file:///media/my%20clip%3a1.mp4", "/media/my clip:1.mp4", ""},
      {"file, the fragment is no part of the path", "file:///media/clip.mp4#t=3", "/media/clip.mp4",
       ""},
      {"file with another host", "file://server/share/clip.mp4", "", "host \"server\""},
      {"file, relative", "file:clip.mp4", "", "no absolute path"},
      {"file, a broken escape", "file:///media/100%.mp4", "", "escaped"},
      {"file, an escaped NUL", "file:///media/a%00b.mp4", "", "escaped"},
      {"data", "data:video/mp4;base64,AAAA", "", "\"data\""},
      {"ftp", "ftp://a.example/clip.mp4", "", "\"ftp\""},
      {"rtmp", "rtmp://a.example/live", "", "\"rtmp\""},
      {"the engine's own protocol", "edl://http://127.0.0.1/clip.mp4", "", "\"edl\""},
      {"the engine's own protocol, upper case", "AV://lavfi:sine", "", "\"AV\""},
      {"a drive letter is a scheme", "C:/media/clip.mp4", "", "\"C\""},
      {"a colon in the first segment makes a scheme", "clip:1.mp4", "", "\"clip\""},
      {"nothing", "", "", "no source given"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const MpvSource source = checkMpvSource(c.url);
    EXPECT_EQ(source.target, c.target);
    if (c.errorSays.empty()) {
      EXPECT_EQ(source.error, "");
    } else {
      EXPECT_NE(source.error.find(c.errorSays), std::string::npos) << source.error;
    }
  }
}

}  // namespace
}  // namespace vyn
