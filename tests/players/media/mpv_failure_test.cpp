#include "players/media/mpv_failure.h"

#include <gtest/gtest.h>
#include <mpv/client.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/tx_vod_player.h"

namespace vyn {
namespace {

using Lines = std::vector<std::string>;

// Catches a failure with the wrong code (a 404 taken as unreachable, a refusal taken as a bad
// source) and a message that loses the engine's words: its last line but for its advice, else
// the library's first, with the engine's error after it.
TEST(MpvFailureTest, AnEntryEndedInErrorIsToldByItsLogLines) {
  const struct {
    const char* name;
    int error;
    Lines library;
    Lines engine;
    int32_t code;
    std::string message;
  } kCases[] = {
      {"HTTP 404",
       MPV_ERROR_LOADING_FAILED,
       {"HTTP error 404 Not Found"},
       {"Failed to open http://127.0.0.1/missing.mp4."},
       vod_event::kFileNotFound,
       "HTTP error 404 Not Found"},
      {"no such file, in any case",
       MPV_ERROR_LOADING_FAILED,
       {},
       {"Cannot open file './nothing-here.mp4': No such file or directory"},
       vod_event::kFileNotFound,
       "Cannot open file './nothing-here.mp4': No such file or directory"},
      {"connection refused",
       MPV_ERROR_LOADING_FAILED,
       {"Connection to tcp://127.0.0.1:1 failed: Connection refused"},
       {"Failed to open http://127.0.0.1:1/clip.mp4."},
       vod_event::kNetDisconnect,
       "Connection to tcp://127.0.0.1:1 failed: Connection refused"},
      {"not found comes before the network",
       MPV_ERROR_LOADING_FAILED,
       {"Connection timed out", "HTTP error 404 Not Found"},
       {},
       vod_event::kFileNotFound,
       "HTTP error 404 Not Found"},
      {"not media: the engine's last word",
       MPV_ERROR_UNKNOWN_FORMAT,
       {"Invalid data found"},
       {"Opening failed", "Failed to recognize file format."},
       vod_event::kSourceFail,
       "Failed to recognize file format. (unrecognized file format)"},
      {"the engine's advice is left out",
       MPV_ERROR_LOADING_FAILED,
       {},
       {"Refusing to load potentially unsafe URL from a playlist.",
        "Use --load-unsafe-playlists to override."},
       vod_event::kSourceFail,
       "Refusing to load potentially unsafe URL from a playlist. (loading failed)"},
      {"only the library spoke",
       MPV_ERROR_UNKNOWN_FORMAT,
       {"moov atom not found", "Invalid data found"},
       {},
       vod_event::kSourceFail,
       "moov atom not found (unrecognized file format)"},
      {"nobody spoke", MPV_ERROR_LOADING_FAILED, {}, {}, vod_event::kSourceFail, "loading failed"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const MpvFailure failure = classifyEndError(c.error, c.library, c.engine);
    EXPECT_EQ(failure.code, c.code);
    EXPECT_EQ(failure.message, c.message);
  }
}

// Catches a cut-off taken as the end of the media (or a real end taken as a cut-off), a cut-off
// network source reported as a bad source, and a message without the network's words or where
// the end came.
TEST(MpvFailureTest, AnEndShortOfTheDurationIsACutOff) {
  EXPECT_FALSE(endsShort(4.0, 4.0));
  EXPECT_FALSE(endsShort(3.6, 4.0));
  EXPECT_TRUE(endsShort(3.4, 4.0));
  EXPECT_FALSE(endsShort(1.0, 0.0)) << "a source of unknown duration ends where it ends";

  const struct {
    const char* name;
    Lines library;
    Lines engine;
    bool network;
    int32_t code;
    std::string message;
  } kCases[] = {
      {"network source, its words",
       {"Stream ends prematurely at 20000, should be 90000"},
       {"some warning"},
       true,
       vod_event::kNetDisconnect,
       "Stream ends prematurely at 20000, should be 90000 (ended at 1.25 s of 4.00 s)"},
      {"the last line when none is about the network",
       {"first"},
       {"last"},
       true,
       vod_event::kNetDisconnect,
       "last (ended at 1.25 s of 4.00 s)"},
      {"nobody spoke",
       {},
       {},
       true,
       vod_event::kNetDisconnect,
       "the source stopped coming (ended at 1.25 s of 4.00 s)"},
      {"a local source",
       {},
       {},
       false,
       vod_event::kSourceFail,
       "the source stopped coming (ended at 1.25 s of 4.00 s)"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const MpvFailure failure = classifyShortEnd(c.library, c.engine, 1.25, 4.0, c.network);
    EXPECT_EQ(failure.code, c.code);
    EXPECT_EQ(failure.message, c.message);
  }
}

}  // namespace
}  // namespace vyn
