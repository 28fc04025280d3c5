#include "players/media/http_log.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vyn {
namespace {

// Catches a status read from anywhere but the library's fixed patterns (digits in a path or a
// message, another module's line), a status read as text rather than a number (a fourth digit, a
// letter), a reason lost or taken with bytes a message may not carry, and lines of other modules
// taken for requests or responses.
TEST(HttpLogTest, ReadsRequestsResponsesAndVerdictsByTheirPatterns) {
  using Status = std::optional<HttpStatus>;
  const struct {
    const char* name;
    LogLine line;
    bool request;
    Status response;
    Status error;
  } kCases[] = {
      {"a request", {"http", "request: GET /v404/clip.mp4 HTTP/1.1"}, true, {}, {}},
      {"a request over https", {"https", "request: GET /a HTTP/1.1"}, true, {}, {}},
      {"a status line",
       {"http", "header='HTTP/1.1 403 Forbidden'"},
       false,
       HttpStatus{403, "Forbidden"},
       {}},
      {"a status line of HTTP/1.0, no reason",
       {"https", "header='HTTP/1.0 503'"},
       false,
       HttpStatus{503, ""},
       {}},
      {"a reason of several words",
       {"http", "header='HTTP/1.1 404 Not Found Here'"},
       false,
       HttpStatus{404, "Not Found Here"},
       {}},
      {"a reason with a tab, which a reason phrase may hold",
       {"http", "header='HTTP/1.1 403 Access\tDenied'"},
       false,
       HttpStatus{403, "Access\tDenied"},
       {}},
      {"a reason that is not plain text",
       {"http", "header='HTTP/1.1 403 Verbot\xc3\xa9n'"},
       false,
       HttpStatus{403, ""},
       {}},
      {"a redirect", {"http", "header='HTTP/1.1 302 Found'"}, false, HttpStatus{302, "Found"}, {}},
      {"another header", {"http", "header='Location: /v404/'"}, false, {}, {}},
      {"a header holding a status",
       {"http", "header='X-Status: HTTP/1.1 404 Not Found'"},
       false,
       {},
       {}},
      {"four digits", {"http", "header='HTTP/1.1 4040 Gone'"}, false, {}, {}},
      {"not digits", {"http", "header='HTTP/1.1 40x Odd'"}, false, {}, {}},
      {"the verdict",
       {"http", "HTTP error 500 Internal Server Error"},
       false,
       {},
       HttpStatus{500, "Internal Server Error"}},
      {"the verdict without a reason", {"https", "HTTP error 401"}, false, {}, HttpStatus{401, ""}},
      {"the words of another module", {"tcp", "HTTP error 404 Not Found"}, false, {}, {}},
      {"a status elsewhere in a line",
       {"http", "Opening 'http://h/HTTP error 404' for reading"},
       false,
       {},
       {}},
      {"digits in a message",
       {"h264", "Invalid NAL unit size (-404788527 > 4411)."},
       false,
       {},
       {}},
      {"a status line of another module", {"tls", "header='HTTP/1.1 200 OK'"}, false, {}, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isHttpRequest(c.line), c.request);
    EXPECT_EQ(httpResponse(c.line), c.response);
    EXPECT_EQ(httpError(c.line), c.error);
    EXPECT_EQ(isHttpExchange(c.line), c.request || c.response.has_value());
  }
}

// Catches a transfer that broke off not told as such (or another line taken for one), and the
// library's "will reconnect" taken as the failure's words rather than the error it names.
TEST(HttpLogTest, ReadsATransferThatBrokeOff) {
  const struct {
    const char* name;
    LogLine line;
    std::optional<std::string> broke;
  } kCases[] = {
      {"closed early",
       {"http", "Stream ends prematurely at 24017, should be 48034"},
       "Stream ends prematurely at 24017, should be 48034"},
      {"a read that failed",
       {"http", "Will reconnect at 24017 in 0 second(s), error=Connection timed out."},
       "the connection broke off: Connection timed out"},
      {"an open that failed",
       {"https", "Will reconnect at 0 in 1 second(s)."},
       "the connection broke off"},
      {"a reconnection that failed",
       {"http", "Failed to reconnect at 24017."},
       "Failed to reconnect at 24017."},
      {"another module's words", {"hls", "Stream ends prematurely at 1, should be 2"}, {}},
      {"a verdict", {"http", "HTTP error 404 Not Found"}, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(httpBreak(c.line), c.broke);
  }
}

// Catches a status written in another form than the one the UI reads.
TEST(HttpLogTest, NamesAStatusInOneForm) {
  EXPECT_EQ(httpStatusText({403, "Forbidden"}), "HTTP 403 Forbidden");
  EXPECT_EQ(httpStatusText({503, ""}), "HTTP 503");
}

}  // namespace
}  // namespace vyn
