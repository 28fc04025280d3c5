// What the engine's network library says about its HTTP requests and responses, read from the
// lines of its http module (the "http" and "https" protocols) by their fixed patterns, with the
// status taken as a number. Nothing else in a line counts, and no other module's lines are read
// as HTTP. Private to the engine player's failure classification (players/media/mpv_failure.h),
// to the collector of the library's lines (players/media/ffmpeg_log.h) and to the media proxy,
// which tells an origin's status in the same form (players/media/origin_fetch.h); pure.
#ifndef VYN_PLAYERS_MEDIA_HTTP_LOG_H_
#define VYN_PLAYERS_MEDIA_HTTP_LOG_H_

#include <optional>
#include <string>
#include <string_view>

#include "players/media/log_line.h"

namespace vyn {

struct HttpStatus {
  int code = 0;
  // As the server sent it; empty when it sent none, or one that is not plain printable ASCII.
  std::string reason;

  friend bool operator==(const HttpStatus&, const HttpStatus&) = default;
};

// A status and the reason a server sent with it, the reason kept only when it is plain printable
// ASCII.
HttpStatus httpStatusOf(int code, std::string_view reason);

// "HTTP 403 Forbidden", or "HTTP 403" without a reason: the one form in which a failure names
// the response it came from.
std::string httpStatusText(const HttpStatus& status);

// The library sent a request ("request: GET /a.mp4 HTTP/1.1").
bool isHttpRequest(const LogLine& line);

// A response's status line as the library echoes it ("header='HTTP/1.1 403 Forbidden'"), for
// every response: redirects and successes too.
std::optional<HttpStatus> httpResponse(const LogLine& line);

// The library's verdict on a response it gives up on ("HTTP error 403 Forbidden"). It says
// nothing of the kind for a 401 without a challenge it understands, nor for a redirect loop.
std::optional<HttpStatus> httpError(const LogLine& line);

// The library's word that a transfer broke off before its end: a connection that closed early,
// a read that failed (with the error it names) or a reconnection that failed; the words as a
// message.
std::optional<std::string> httpBreak(const LogLine& line);

// The lines of the http module that the collector keeps below the library's warnings: requests
// and responses, which say what was asked and what came back.
bool isHttpExchange(const LogLine& line);

}  // namespace vyn

#endif  // VYN_PLAYERS_MEDIA_HTTP_LOG_H_
