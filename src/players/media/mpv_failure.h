// The engine player's classification of failures: how an entry the engine ended in error, or an
// end short of the duration, becomes the vendor's error code and the message "EVT_MSG" carries.
// Private to the engine player (players/media/mpv_player.h); pure, for any thread.
//
// A failure is classified from what is really reported about it, never from digits or words
// anywhere in a line, nor from the url: the network library's own lines for its requests and
// responses (players/media/http_log.h), its connection (tcp) and secure connection (tls) modules'
// errors, the engine's error code for the entry, and the engine's open error of a local file.
// Codes: -2303 for a source that is not there (a missing file, HTTP 404 and 410); -2301 for the
// network (refused, unreachable, timed out, unanswered, cut off, a secure connection that broke,
// HTTP 408, 429 and 5xx); -6001 for the rest (a fault in the content, whichever way it came; a
// certificate that fails verification; other HTTP statuses; a redirect loop).
//
// The lines are those of the current start: `libraryLines` from the engine's decoding and network
// library (players/media/ffmpeg_log.h), `engineLines` the engine's own warnings and errors.
#ifndef VYN_PLAYERS_MEDIA_MPV_FAILURE_H_
#define VYN_PLAYERS_MEDIA_MPV_FAILURE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "players/media/log_line.h"
#include "players/media/origin_fetch.h"

namespace vyn {

struct MpvFailure {
  int32_t code = 0;
  std::string message;
  // What failed is an error status the engine was answered with, which the message names ("HTTP
  // 404 Not Found").
  bool response = false;
};

// The messages that are not the engine's or its library's own words.
inline constexpr char kTooManyRedirects[] = "too many redirects";
inline constexpr char kNoResponse[] = "no response from the server";
inline constexpr char kTlsPrefix[] = "TLS: ";
// A source the engine cannot read in its own order, sent by a server that ignores Range.
inline constexpr char kCannotGoBack[] =
    "the server sends the file only whole (it ignores range requests) and the file's index comes "
    "after its media, so the player cannot go back to the media: serve it with range requests, "
    "or with its index first";

// A source read through the media proxy (players/media/media_proxy.h) comes with `origin`, the
// failure of its origin's last exchange, if one failed: the proxy answers the engine with the
// origin's status, or with a gateway's where the origin sent none (no response, no connection, a
// certificate refused, too many redirects), and the origin's failure then says what it was, in
// the forms above, the status with the origin's own reason. A source cut off mid-play is told as
// the engine saw it, but for an origin that went silent, which the engine sees as a cut.

// An entry that the engine ended with its error code `error`.
MpvFailure classifyEndError(int error, const std::vector<LogLine>& libraryLines,
                            const std::vector<LogLine>& engineLines,
                            const std::optional<OriginFailure>& origin = std::nullopt);

// Whether an end at `position` of `duration` seconds is a source that stopped coming, not the
// end of the media: well before the duration, or a little before it where the library's last
// word on the source's transfers is that one broke off (a connection cut off near the end, its
// rest never sent, leaves a few frames undecoded and the engine reports a normal end).
bool endsShort(double position, double duration, const std::vector<LogLine>& libraryLines);

// An end short of the duration (the engine reports a source that stopped coming as a normal end):
// a network failure where the library says the network failed, else a fault in the content.
MpvFailure classifyShortEnd(const std::vector<LogLine>& libraryLines,
                            const std::vector<LogLine>& engineLines, double position,
                            double duration,
                            const std::optional<OriginFailure>& origin = std::nullopt);

}  // namespace vyn

#endif  // VYN_PLAYERS_MEDIA_MPV_FAILURE_H_
