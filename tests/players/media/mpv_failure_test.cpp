/*
 * Feeds hand-written log lines to the failure classifiers and compares the code and text they
 * return, with no player, server or file involved. The lines come in two lists, one for the media
 * library underneath and one for the engine above it, and the order inside a list carries meaning:
 * a request with no answer after it reads differently from one that was answered.
 * `classifyEndError` handles an entry that ended with an engine error, `endsShort` decides whether
 * a normal end came too early, and `classifyShortEnd` words such an early end. The last test adds
 * what a proxy learned from the origin server and checks when that outranks the logs.
 */
#include "players/media/mpv_failure.h"

#include <gtest/gtest.h>
#include <mpv/client.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/tx_vod_player.h"

namespace vyn {
namespace {

using Lines = std::vector<LogLine>;

// Expected both for the HTTP statuses 404 and 410 and for a local path that does not exist or runs
// through a file, so the code does not depend on where the media was.
constexpr int32_t kNotFound = vod_event::kFileNotFound;
// Covers more than broken connections: a server that stays silent and the statuses 408, 429, 500,
// 502, 503 and 504 are expected to give it too.
constexpr int32_t kNetwork = vod_event::kNetDisconnect;
// Also the fallback: when neither list says anything, the expected code is this one, with only the
// engine's error text as the message.
constexpr int32_t kSource = vod_event::kSourceFail;

// The path sits inside the logged text, so whatever digits or words a url holds reach the
// classifier. A request with no `response` after it is how these tables express a server that did
// not answer.
LogLine request(const std::string& path) { return {"http", "request: GET " + path + " HTTP/1.1"}; }
// The closing quote belongs to the log line and not to the status: header='HTTP/1.1 403 Forbidden'
// must come out as "HTTP 403 Forbidden".
LogLine response(const std::string& status) { return {"http", "header='HTTP/1.1 " + status + "'"}; }
// Kept apart from `response` because the two do not always come together. Some rows have a
// response and no verdict, others a verdict alone, and both must lead to the same form of message.
LogLine verdict(const std::string& status) { return {"http", "HTTP error " + status}; }
// Goes in the engine's list. It names the url, so it serves as the message only when nothing more
// precise was reported, as with ./clip-404788527.mp4; next to an HTTP status or a connection error
// it must not appear.
LogLine openFailed(const std::string& url) { return {"stream", "Failed to open " + url + "."}; }

// Catches a code guessed from digits or words (a 500 at a path holding "v404" taken as not found,
// a 403 at a path holding "timeout" taken as the network, a local file whose name or messages
// hold "404"), a response's status lost from the message or written in another form, a refusal
// the library does not report (a 401 without a challenge it understands) or a request nothing
// answered left as a generic failure, a redirect loop not named, a certificate that fails
// verification taken as the network or without the library's reason, and a message that quotes a
// request (its url) or loses the engine's words.
TEST(MpvFailureTest, AnEntryEndedInErrorIsToldByWhatWasReported) {
  // The two lists carry no order relative to each other, so what wins is settled by kind. An HTTP
  // verdict beats a connection error logged before it, and the engine's "Cannot open file" beats a
  // library connection error. A new row should differ from an existing one in the one fact it is
  // meant to prove.
  const struct {
    const char* name;
    // Supplies the words in parentheses after a general message, such as "(unrecognized file
    // format)" for MPV_ERROR_UNKNOWN_FORMAT, and the whole message when both lists are empty.
    // Messages built from an HTTP status, a TLS error, a connection error or a "Cannot open file"
    // line go without it.
    int error;
    // Order matters here. A 302 followed by a new request and no answer means no response, while a
    // 302 or 301 as the last answer, with no request after it, means too many redirects. A later
    // 200 for another path does not cancel an earlier 401.
    Lines library;
    // The last useful line is expected to win: "Opening failed" gives way to "Failed to recognize
    // file format." after it. Lines that advise an option are skipped, so "Cannot seek in this
    // stream." is chosen although the advice follows it.
    Lines engine;
    int32_t code;
    // Compared whole, so a suffix too many or a lost full stop fails the row just as a wrong cause
    // does.
    std::string message;
  } kCases[] = {
      {"HTTP 404",
       MPV_ERROR_LOADING_FAILED,
       {request("/missing.mp4"), response("404 Not Found"), verdict("404 Not Found")},
       {openFailed("http://127.0.0.1/missing.mp4")},
       kNotFound,
       "HTTP 404 Not Found"},
      {"HTTP 500 at a path holding v404",
       MPV_ERROR_LOADING_FAILED,
       {request("/v404/clip.mp4"), response("500 Internal Server Error"),
        verdict("500 Internal Server Error")},
       {openFailed("http://127.0.0.1/v404/clip.mp4")},
       kNetwork,
       "HTTP 500 Internal Server Error"},
      {"HTTP 403 at a path holding timeout",
       MPV_ERROR_LOADING_FAILED,
       {request("/timeout/clip.mp4"), response("403 Forbidden"), verdict("403 Forbidden")},
       {openFailed("http://127.0.0.1/timeout/clip.mp4")},
       kSource,
       "HTTP 403 Forbidden"},
      {"HTTP 503",
       MPV_ERROR_LOADING_FAILED,
       {verdict("503 Service Unavailable")},
       {},
       kNetwork,
       "HTTP 503 Service Unavailable"},
      {"HTTP 401 after a challenge the library answered",
       MPV_ERROR_LOADING_FAILED,
       {request("/a"), response("401 Unauthorized"), request("/a"), response("401 Unauthorized"),
        verdict("401 Unauthorized")},
       {},
       kSource,
       "HTTP 401 Unauthorized"},
      {"HTTP 401 without a challenge the library understands: no verdict",
       MPV_ERROR_LOADING_FAILED,
       {request("/a"), response("401 Unauthorized")},
       {openFailed("http://127.0.0.1/a")},
       kSource,
       "HTTP 401 Unauthorized"},
      {"HTTP 400 with no verdict: the response says it",
       MPV_ERROR_LOADING_FAILED,
       {request("/a"), response("400 Bad Request")},
       {openFailed("http://127.0.0.1/a")},
       kSource,
       "HTTP 400 Bad Request"},
      {"another source's success does not hide the refusal",
       MPV_ERROR_LOADING_FAILED,
       {request("/a"), response("401 Unauthorized"), request("/b"), response("200 OK")},
       {},
       kSource,
       "HTTP 401 Unauthorized"},
      {"the verdict comes before the network",
       MPV_ERROR_LOADING_FAILED,
       {{"tcp", "Connection to tcp://127.0.0.1:1 failed: Connection timed out"},
        verdict("404 Not Found")},
       {},
       kNotFound,
       "HTTP 404 Not Found"},
      {"a server that accepts and never answers",
       MPV_ERROR_LOADING_FAILED,
       {request("/silent.mp4")},
       {openFailed("http://127.0.0.1/silent.mp4")},
       kNetwork,
       kNoResponse},
      {"a redirect, then no answer",
       MPV_ERROR_LOADING_FAILED,
       {request("/moved"), response("302 Found"), request("/silent.mp4")},
       {},
       kNetwork,
       kNoResponse},
      {"a redirect loop",
       MPV_ERROR_LOADING_FAILED,
       {request("/loop"), response("302 Found"), request("/loop"), response("302 Found")},
       {openFailed("http://127.0.0.1/loop")},
       kSource,
       kTooManyRedirects},
      {"a redirect loop the library follows from its cache",
       MPV_ERROR_LOADING_FAILED,
       {request("/loop"), response("301 Moved Permanently")},
       {},
       kSource,
       kTooManyRedirects},
      {"connection refused",
       MPV_ERROR_LOADING_FAILED,
       {{"tcp", "Connection to tcp://127.0.0.1:1 failed: Connection refused"}},
       {openFailed("http://127.0.0.1:1/clip.mp4")},
       kNetwork,
       "Connection to tcp://127.0.0.1:1 failed: Connection refused"},
      {"a host that does not resolve",
       MPV_ERROR_LOADING_FAILED,
       {{"tcp", "Failed to resolve hostname nowhere.invalid: Name or service not known"}},
       {},
       kNetwork,
       "Failed to resolve hostname nowhere.invalid: Name or service not known"},
      {"a certificate no authority vouches for",
       MPV_ERROR_LOADING_FAILED,
       {{"tls", "Peer certificate failed verification"}},
       {openFailed("https://127.0.0.1/clip.mp4")},
       kSource,
       "TLS: Peer certificate failed verification"},
      {"a certificate for another host",
       MPV_ERROR_LOADING_FAILED,
       {{"tls", "The certificate's owner does not match hostname 127.0.0.1"}},
       {},
       kSource,
       "TLS: The certificate's owner does not match hostname 127.0.0.1"},
      {"a secure connection that broke",
       MPV_ERROR_LOADING_FAILED,
       {{"tls", "Error in the pull function."}},
       {},
       kNetwork,
       "TLS: Error in the pull function."},
      {"no such file",
       MPV_ERROR_LOADING_FAILED,
       {},
       {{"file", "Cannot open file './nothing-here.mp4': No such file or directory"},
        openFailed("./nothing-here.mp4")},
       kNotFound,
       "Cannot open file './nothing-here.mp4': No such file or directory"},
      {"a file under a file",
       MPV_ERROR_LOADING_FAILED,
       {},
       {{"file", "Cannot open file '/clip.mp4/x.mp4': Not a directory"}},
       kNotFound,
       "Cannot open file '/clip.mp4/x.mp4': Not a directory"},
      {"a file that may not be read, with 404 in its name",
       MPV_ERROR_LOADING_FAILED,
       {},
       {{"file", "Cannot open file './v404': No such file.mp4': Permission denied"}},
       kSource,
       "Cannot open file './v404': No such file.mp4': Permission denied"},
      {"the engine's own open error before another source's network",
       MPV_ERROR_LOADING_FAILED,
       {{"tcp", "Connection to tcp://127.0.0.1:1 failed: Connection refused"}},
       {{"file", "Cannot open file '/x.mp4': No such file or directory"}},
       kNotFound,
       "Cannot open file '/x.mp4': No such file or directory"},
      {"a file that fails to open, with the digits of 404 in its name",
       MPV_ERROR_LOADING_FAILED,
       {},
       {openFailed("./clip-404788527.mp4")},
       kSource,
       "Failed to open ./clip-404788527.mp4. (loading failed)"},
      {"not media: the engine's last word",
       MPV_ERROR_UNKNOWN_FORMAT,
       {{"mov,mp4,m4a,3gp,3g2,mj2", "Invalid data found"}},
       {{"cplayer", "Opening failed"}, {"cplayer", "Failed to recognize file format."}},
       kSource,
       "Failed to recognize file format. (unrecognized file format)"},
      {"corrupt, with the digits of 404 in a message",
       MPV_ERROR_UNKNOWN_FORMAT,
       {{"h264", "Invalid NAL unit size (-404788527 > 4411)."}},
       {{"cplayer", "Failed to recognize file format."}},
       kSource,
       "Failed to recognize file format. (unrecognized file format)"},
      {"a playlist the library was refused while it read it",
       MPV_ERROR_UNKNOWN_FORMAT,
       {request("/hls/index.m3u8"), response("200 OK"), request("/hls/index.m3u8"),
        response("403 Forbidden"), verdict("403 Forbidden")},
       {{"lavf", "avformat_open_input() failed"}},
       kSource,
       "HTTP 403 Forbidden"},
      {"the engine's advice is left out",
       MPV_ERROR_LOADING_FAILED,
       {},
       {{"stream", "Refusing to load potentially unsafe URL from a playlist."},
        {"stream", "Use --load-unsafe-playlists to override."}},
       kSource,
       "Refusing to load potentially unsafe URL from a playlist. (loading failed)"},
      {"the engine's advice naming its option is left out",
       MPV_ERROR_LOADING_FAILED,
       {},
       {{"cplayer", "Cannot seek in this stream."},
        {"cplayer", "You can force it with '--force-seekable=yes'."}},
       kSource,
       "Cannot seek in this stream. (loading failed)"},
      {"a file whose index comes last, from a server that ignores Range",
       MPV_ERROR_LOADING_FAILED,
       {request("/moov-at-end.mp4"),
        response("200 OK"),
        {"mov,mp4,m4a,3gp,3g2,mj2", "stream 1, offset 0x30: partial file"}},
       {{"ffmpeg", "Cannot seek backward in linear streams!"},
        {"cplayer", "Cannot seek in this stream."},
        {"cplayer", "You can force it with '--force-seekable=yes'."}},
       kSource,
       kCannotGoBack},
      {"only the library spoke, after a request and its answer",
       MPV_ERROR_UNKNOWN_FORMAT,
       {request("/secret-token/clip.mp4"),
        response("200 OK"),
        {"mov,mp4,m4a,3gp,3g2,mj2", "moov atom not found"},
        {"mov", "Invalid data found"}},
       {},
       kSource,
       "moov atom not found (unrecognized file format)"},
      {"nobody spoke", MPV_ERROR_LOADING_FAILED, {}, {}, kSource, "loading failed"},
  };
  for (const auto& c : kCases) {
    // The rows share the same two expectations below, so the name is what tells which row failed.
    SCOPED_TRACE(c.name);
    // Called without an origin, so the result can rest only on the error and the two lists.
    const MpvFailure failure = classifyEndError(c.error, c.library, c.engine);
    EXPECT_EQ(failure.code, c.code);
    EXPECT_EQ(failure.message, c.message);
  }
}

// Catches a status taken to the wrong kind of failure: a UI retries the network (-2301) and gives
// up on the rest.
TEST(MpvFailureTest, EachStatusGivesItsCode) {
  // The hundreds digit alone does not decide. Among the 4xx rows, 404 and 410 are not found, 408
  // and 429 count as network, and 400, 401, 403 and 416 are the source's fault.
  const struct {
    const char* status;
    int32_t code;
  } kCases[] = {
      {"400 Bad Request", kSource},
      {"401 Unauthorized", kSource},
      {"403 Forbidden", kSource},
      {"404 Not Found", kNotFound},
      {"408 Request Timeout", kNetwork},
      {"410 Gone", kNotFound},
      {"416 Range Not Satisfiable", kSource},
      {"429 Too Many Requests", kNetwork},
      {"500 Internal Server Error", kNetwork},
      {"502 Bad Gateway", kNetwork},
      {"503 Service Unavailable", kNetwork},
      {"504 Gateway Timeout", kNetwork},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.status);
    // The error is the same for each row and the verdict is the only line, so the status alone has
    // to account for the difference in code. It also shows that a verdict is enough without a
    // request or a response before it.
    const MpvFailure failure = classifyEndError(MPV_ERROR_LOADING_FAILED, {verdict(c.status)}, {});
    EXPECT_EQ(failure.code, c.code);
    // The expected text is built from the row's own status: "429 Too Many Requests" must give
    // "HTTP 429 Too Many Requests", with nothing in parentheses after it.
    EXPECT_EQ(failure.message, std::string("HTTP ") + c.status);
  }
}

// Catches an end short of the duration taken as the end of the media: well before it, or a
// little before it where a transfer broke off and was not answered in full after, or the file
// ends before its index says; and a whole clip's end taken as a cut-off, also where the library
// said a transfer broke off (another player's, or one answered in full when tried again).
TEST(MpvFailureTest, AnEndIsShortWhereItStopsBeforeTheDuration) {
  // Counts against an end only while it stands as the last word on the transfer. A new request
  // answered after it clears it, unless the same line comes again.
  const LogLine cut{"http", "Stream ends prematurely at 29608, should be 31167"};
  // Stands between the cut and the new request. It announces an attempt and proves nothing about
  // its outcome; the lines after it decide that.
  const LogLine retry{"http", "Will reconnect at 29608 in 0 second(s), error=End of file."};
  // Comes from the demuxer and not from "http", so it says the data ran out before the index did,
  // with no broken transfer needed. With it, an end only 0.2 s early (3.8 of 4.0) is short, though
  // 0.4 s early with nothing logged is not.
  const LogLine partial{"mov,mp4,m4a,3gp,3g2,mj2", "stream 1, offset 0x73d4: partial file"};
  const struct {
    const char* name;
    // In seconds, like `duration`, and it may pass the duration slightly: 4.02 of 4.0 is not short
    // even with a cut logged.
    double position;
    // Zero stands for an unknown duration. Without that case, position 1.0 would have nothing
    // sensible to be measured against, so it is expected not to be short.
    double duration;
    Lines library;
    // The rows bracket the limits. With nothing logged, 0.4 s missing is accepted and 0.6 s is
    // short. With a cut left standing, 0.04 s missing is still accepted and 0.35 s is short.
    // Changing a tolerance within those gaps leaves the rows passing; moving it beyond them breaks
    // one.
    bool isShort;
  } kCases[] = {
      {"at the end", 4.0, 4.0, {}, false},
      {"past it, by what the output held back", 4.02, 4.0, {cut}, false},
      {"0.4 s before it, nothing said", 3.6, 4.0, {}, false},
      {"0.6 s before it", 3.4, 4.0, {}, true},
      {"of unknown duration", 1.0, 0.0, {}, false},
      {"0.35 s before it, cut off and cut again when tried",
       3.65,
       4.0,
       {request("/a"), response("200 OK"), cut, retry, request("/a"),
        response("206 Partial Content"), cut},
       true},
      {"0.35 s before it, cut off and answered in full when tried",
       3.65,
       4.0,
       {request("/a"), response("200 OK"), cut, retry, request("/a"),
        response("206 Partial Content")},
       false},
      {"0.2 s before it, the file ends before its index says", 3.8, 4.0, {partial}, true},
      {"a frame before it, cut off", 3.96, 4.0, {cut}, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Only the yes or no is checked here; which code and words a short end gets is the matter of
    // `classifyShortEnd`.
    EXPECT_EQ(endsShort(c.position, c.duration, c.library), c.isShort);
  }
}

// Catches a source that broke off over the network reported as a fault in the content, a truncated
// file reported as the network because it came over HTTP (or reported otherwise than the same file
// from disk), and a message without the library's words or where the end came.
TEST(MpvFailureTest, AnEndShortOfTheDurationIsTheNetworkOnlyWhereTheLibrarySaysSo) {
  // Does not point to the network by itself. Alone it gives the source code whether or not HTTP
  // lines surround it; it takes an "http" line about the transfer breaking off to change that.
  const LogLine partial{"mov,mp4,m4a,3gp,3g2,mj2", "stream 1, offset 0x63af: partial file"};
  // The engine's words are preferred to the demuxer's `partial`, but they give way to a reported
  // cut, which names the cause where this names only a consequence.
  const LogLine audio{"ad", "Error decoding audio."};
  const struct {
    const char* name;
    // A retry line is reworded before it is shown: "Will reconnect at 24017 in 0 second(s),
    // error=Connection timed out." becomes "the connection broke off: Connection timed out",
    // losing the offset, the delay and the final full stop.
    Lines library;
    Lines engine;
    int32_t code;
    // Most messages end with where playback stopped, but an HTTP status stands alone: the missing
    // segment gives just "HTTP 404 Not Found".
    std::string message;
  } kCases[] = {
      {"a connection that closed early",
       {request("/cut.mp4"),
        response("200 OK"),
        {"http", "Stream ends prematurely at 20000, should be 90000"},
        partial},
       {audio},
       kNetwork,
       "Stream ends prematurely at 20000, should be 90000 (ended at 1.25 s of 4.00 s)"},
      {"a read that timed out, and the reconnection with it",
       {{"http", "Will reconnect at 24017 in 0 second(s), error=Connection timed out."}},
       {audio},
       kNetwork,
       "the connection broke off: Connection timed out (ended at 1.25 s of 4.00 s)"},
      {"a truncated file over HTTP, all of it sent",
       {request("/truncated.mp4"), response("200 OK"), partial},
       {audio},
       kSource,
       "Error decoding audio. (ended at 1.25 s of 4.00 s)"},
      {"the same file from disk",
       {partial},
       {audio},
       kSource,
       "Error decoding audio. (ended at 1.25 s of 4.00 s)"},
      {"only the library complained, before an answer to another request",
       {partial, request("/other"), response("200 OK")},
       {},
       kSource,
       "stream 1, offset 0x63af: partial file (ended at 1.25 s of 4.00 s)"},
      {"a segment that is not there",
       {request("/hls/seg1.ts"), response("404 Not Found"), verdict("404 Not Found")},
       {{"ffmpeg/demuxer", "Failed to open segment 1 of playlist 0"}},
       kNotFound,
       "HTTP 404 Not Found"},
      {"nobody spoke", {}, {}, kSource, "the source stopped coming (ended at 1.25 s of 4.00 s)"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The same times serve each row: 1.25 and 4.0 must print with two decimals, as "(ended at 1.25
    // s of 4.00 s)". There is no engine error to pass, so with both lists empty the message falls
    // back on fixed words of its own.
    const MpvFailure failure = classifyShortEnd(c.library, c.engine, 1.25, 4.0);
    EXPECT_EQ(failure.code, c.code);
    EXPECT_EQ(failure.message, c.message);
  }
}

// Catches a failure read through the media proxy told as the engine met it, the proxy's answer
// (a gateway's 502 for a certificate refused, 504 for a server that never answered, the status
// with the standard reason instead of the origin's own), an origin's failure laid over one the
// engine found in the content (a rendition's 404 earlier in the start), and an origin that fell
// silent mid-play told as a cut.
TEST(MpvFailureTest, ThroughTheProxyTheOriginsFailureIsTold) {
  using Kind = OriginFailure::Kind;
  // The status defaults to 0 for the kinds where no HTTP answer is at stake; the two rows of kind
  // `kStatus` pass 404. The message is expected to come back word for word, with no engine error
  // text added.
  const auto origin = [](Kind kind, const std::string& message, int status = 0) {
    return OriginFailure{kind, HttpStatus{status, ""}, message};
  };
  const int kLoading = MPV_ERROR_LOADING_FAILED;
  // In most rows the library's list holds the proxy's own answer, which cannot tell the causes
  // apart: the same 502 stands for a refused connection, a broken TLS session, a refused
  // certificate and too many redirects. The first two must give the network code and the last two
  // the source code, so the origin's kind has to decide.
  const struct {
    const char* name;
    int error;
    Lines library;
    Lines engine;
    // Outranks the logs only where they show a failed or unanswered request. In the last row the
    // library reports none and the engine could not recognize the format, so the origin's 404 must
    // be ignored and the engine's words kept.
    OriginFailure origin;
    int32_t code;
    std::string message;
  } kCases[] = {
      {"the origin's status, in its own words",
       kLoading,
       {verdict("404 Not Found")},
       {},
       origin(Kind::kStatus, "HTTP 404 Nicht gefunden", 404),
       kNotFound,
       "HTTP 404 Nicht gefunden"},
      {"no response",
       kLoading,
       {verdict("504 Gateway Timeout")},
       {},
       origin(Kind::kNoResponse, kNoResponse),
       kNetwork,
       kNoResponse},
      {"no connection",
       kLoading,
       {verdict("502 Bad Gateway")},
       {},
       origin(Kind::kConnection, "Connection refused"),
       kNetwork,
       "Connection refused"},
      {"a secure connection that broke",
       kLoading,
       {verdict("502 Bad Gateway")},
       {},
       origin(Kind::kTls, "TLS: the secure connection failed"),
       kNetwork,
       "TLS: the secure connection failed"},
      {"a certificate refused",
       kLoading,
       {verdict("502 Bad Gateway")},
       {},
       origin(Kind::kCertificate, "TLS: Peer certificate failed verification"),
       kSource,
       "TLS: Peer certificate failed verification"},
      {"too many redirects",
       kLoading,
       {verdict("502 Bad Gateway")},
       {},
       origin(Kind::kTooManyRedirects, kTooManyRedirects),
       kSource,
       kTooManyRedirects},
      {"a request nothing answered",
       kLoading,
       {request("/r/1/clip.mp4")},
       {},
       origin(Kind::kNoResponse, kNoResponse),
       kNetwork,
       kNoResponse},
      {"not media, after another url's 404",
       MPV_ERROR_UNKNOWN_FORMAT,
       {},
       {{"cplayer", "Failed to recognize file format."}},
       origin(Kind::kStatus, "HTTP 404 Not Found", 404),
       kSource,
       "Failed to recognize file format. (unrecognized file format)"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const MpvFailure failure = classifyEndError(c.error, c.library, c.engine, c.origin);
    EXPECT_EQ(failure.code, c.code);
    EXPECT_EQ(failure.message, c.message);
  }
  // Shared by both checks below, so any difference between their results comes from the origin's
  // kind and message alone.
  const Lines cut{{"http", "Stream ends prematurely at 20000, should be 90000"}};
  // For `kBrokenOff` the library's line is kept, because its byte counts (20000 of 90000) say more
  // than the origin's general words.
  EXPECT_EQ(
      classifyShortEnd(cut, {}, 1.25, 4.0, origin(Kind::kBrokenOff, "the connection broke off"))
          .message,
      "Stream ends prematurely at 20000, should be 90000 (ended at 1.25 s of 4.00 s)");
  // For `kStalled` the order is reversed: the same library line is set aside, since it would tell
  // a server that fell silent as a transfer that merely ended early.
  const MpvFailure silent = classifyShortEnd(
      cut, {}, 1.25, 4.0, origin(Kind::kStalled, "the connection broke off: Connection timed out"));
  EXPECT_EQ(silent.code, kNetwork);
  // The origin's words replace only the cause; the place where playback stopped is still appended,
  // as for a message taken from the logs.
  EXPECT_EQ(silent.message,
            "the connection broke off: Connection timed out (ended at 1.25 s of 4.00 s)");
}

}  // namespace
}  // namespace vyn
