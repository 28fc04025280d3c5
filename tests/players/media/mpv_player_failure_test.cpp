// The engine player's failures, through the unchanged plugin in the headless host on the real
// clock, against real files and the loopback servers' failure routes, plain and over TLS: the
// code and message the UI receives for each.
#include <gtest/gtest.h>
#include <mpv/client.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "host/task_loop.h"
#include "players/media/media_fixture.h"
#include "players/media/mpv_engine.h"
#include "players/media/mpv_failure.h"
#include "players/media/mpv_player.h"
#include "players/media/test_certificates.h"

namespace vyn::testing {
namespace {

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The first `bytes` of the example clip, or the whole of it, written to `name` in the clips'
// directory; its path.
std::string writeClip(const std::string& name, size_t bytes) {
  std::ifstream in(mediaClips().mp4, std::ios::binary);
  std::string clip((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string path = mediaClips().dir + "/" + name;
  std::ofstream(path, std::ios::binary) << clip.substr(0, bytes);
  return path;
}

// Players as the failure routes need them: a network timeout of 1 s, one reconnection at once
// (the library says a read failed only when it tries again), and the tests' own certificate
// authority.
MpvOptions failureOptions(bool testAuthority = true) {
  MpvOptions options;
  options.networkTimeoutSeconds = 1;
  options.reconnect = true;
  options.reconnectDelayMaxSeconds = 0;
  if (testAuthority) options.tlsCaFile = testCertificates().authority;
  return options;
}

class FailureFixture : public MediaFixture {
 protected:
  explicit FailureFixture(bool testAuthority = true)
      : MediaFixture(failureOptions(testAuthority)) {}
  void SetUp() override {
    MediaFixture::SetUp();
    ASSERT_EQ(testCertificates().error, "");
  }

  // Loads `url` into a new view and returns the error it ends with; no "ended" may come.
  UiEvent failureOf(const std::string& url) {
    const int64_t viewId = nextView_++;
    createView(viewId);
    load(viewId, url);
    const UiEvent error = waitFor(viewId, "error");
    const std::vector<std::string> all = types(viewId);
    EXPECT_EQ(std::count(all.begin(), all.end(), "ended"), 0);
    return error;
  }

 private:
  int64_t nextView_ = 1;
};

using MpvFailureFlowTest = FailureFixture;

// Catches a code guessed from digits or words in the url or a message (a 500 at a path holding
// "v404" taken as not found, a 403 at a path holding "timeout" taken as the network, a file whose
// name holds "404"), an HTTP failure without its status or in another form than the UI reads, a
// server that never answers reported as a bad source, a redirect loop without its name, a
// fault in the content told by the way it came (a truncated file over HTTP taken as the network),
// a stall or cut-off taken as the end, and a scheme the engine should never see handed to it.
TEST_F(MpvFailureFlowTest, EachFailureIsToldByWhatWasReported) {
  const std::string truncated = writeClip("truncated.mp4", 24000);
  const std::string named404 = mediaClips().dir + "/garbage-404788527.mp4";
  {
    std::ofstream out(named404, std::ios::binary);
    for (int i = 0; i < 5000; ++i) out.put(static_cast<char>((i * 7919) % 251));
  }
  const std::string missing = mediaClips().dir + "/nothing-here.mp4";
  struct Case {
    const char* name;
    std::string url;
    int64_t code;
    std::string message;  // the whole message, or with `exact` false a part of it in any case
    bool exact = true;
  };
  const Case kCases[] = {
      {"HTTP 404", server().url("/missing.mp4"), -2303, "HTTP 404 Not Found"},
      {"HTTP 401 with a challenge the library answers",
       server().url("/answer/401/clip.mp4?challenge=Basic"), -6001, "HTTP 401 Unauthorized"},
      {"HTTP 401 with a challenge it does not",
       server().url("/answer/401/clip.mp4?challenge=Bearer"), -6001, "HTTP 401 Unauthorized"},
      {"HTTP 401 without a challenge", server().url("/answer/401/clip.mp4"), -6001,
       "HTTP 401 Unauthorized"},
      {"HTTP 403", server().url("/answer/403/clip.mp4"), -6001, "HTTP 403 Forbidden"},
      {"HTTP 500", server().url("/answer/500/clip.mp4"), -2301, "HTTP 500 Internal Server Error"},
      {"HTTP 503", server().url("/answer/503/clip.mp4"), -2301, "HTTP 503 Service Unavailable"},
      {"HTTP 500 at a path holding v404", server().url("/answer/500/v404/clip.mp4"), -2301,
       "HTTP 500 Internal Server Error"},
      {"HTTP 403 at a path holding timeout", server().url("/answer/403/timeout/clip.mp4"), -6001,
       "HTTP 403 Forbidden"},
      {"a server that accepts and never answers", server().url("/silent.mp4"), -2301, kNoResponse},
      {"a redirect loop", server().url("/loop"), -6001, kTooManyRedirects},
      {"connection refused", "http://127.0.0.1:1/clip.mp4", -2301, "refused", false},
      {"cut off mid-file", server().url("/cut.mp4"), -2301, "ended at", false},
      {"stalled mid-file", server().url("/stall.mp4"), -2301, "timed out", false},
      {"a truncated file over HTTP", server().url("/truncated.mp4"), -6001, "ended at", false},
      {"the same file from disk", truncated, -6001, "ended at", false},
      {"no such file", missing, -2303,
       "Cannot open file '" + missing + "': No such file or directory"},
      {"not media, with the digits of 404 in its name", named404, -6001,
       "Failed to recognize file format. (unrecognized file format)"},
      {"a network playlist naming a local file", server().url("/unsafe.m3u8"), -6001, "unsafe",
       false},
      {"another scheme", "edl://" + server().url("/clip.mp4"), -6001, "\"edl\"", false},
      {"another scheme, upper case", "AV://lavfi:sine", -6001, "\"AV\"", false},
      {"data", "data:video/mp4;base64,AAAA", -6001, "\"data\"", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const size_t requestsBefore = server().requests().size();
    const UiEvent error = failureOf(c.url);
    EXPECT_EQ(error.integer("errorCode"), c.code) << error.text("message");
    if (c.exact) {
      EXPECT_EQ(error.text("message"), c.message);
    } else {
      EXPECT_NE(lower(error.text("message")).find(lower(c.message)), std::string::npos)
          << error.text("message");
    }
    if (c.url.find("://") != std::string::npos && c.url.rfind("http", 0) != 0) {
      EXPECT_EQ(server().requests().size(), requestsBefore) << "the engine opened it";
    }
  }
}

// Catches an upper-case scheme refused by the engine (or handed on as it is, which the engine
// cannot read), and a file url read as the engine would misread it.
TEST_F(MpvFailureFlowTest, HttpAndFileUrlsPlayInAnyCase) {
  std::string upper = server().url("/clip.mp4");
  std::transform(upper.begin(), upper.begin() + 4, upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  const std::string spaced = writeClip("a clip.mp4", SIZE_MAX);
  const std::string urls[] = {upper, "FILE://localhost" + mediaClips().dir + "/a%20clip.mp4",
                              "file:" + spaced};
  int64_t viewId = 1;
  for (const std::string& url : urls) {
    SCOPED_TRACE(url);
    createView(viewId);
    load(viewId, url);
    waitFor(viewId, "firstFrame");
    ++viewId;
  }
}

// Catches https that accepts any certificate (a load's headers would go to whoever answers), a
// failed verification without the library's reason or taken as the network, and segments of a
// playlist over https verified against other authorities than the source.
TEST_F(MpvFailureFlowTest, HttpsVerifiesTheServersCertificate) {
  const TestCertificates& certificates = testCertificates();
  MediaServer trusted(&certificates.loopback);
  MediaServer otherHost(&certificates.otherHost);
  MediaServer selfSigned(&certificates.selfSigned);
  ASSERT_TRUE(trusted.ok() && otherHost.ok() && selfSigned.ok());

  createView(1);
  load(1, trusted.url("/clip.mp4"), true, 0, ValueMap{{Value("X-Token"), Value("secret")}});
  waitFor(1, "firstFrame");
  createView(2);
  load(2, trusted.url("/hls/index.m3u8"));
  waitFor(2, "firstFrame");
  EXPECT_GE(trusted.requests().size(), 3u);
  // The library's https module reports a status as its http module does.
  createView(3);
  load(3, trusted.url("/answer/403/clip.mp4"));
  EXPECT_EQ(waitFor(3, "error").text("message"), "HTTP 403 Forbidden");

  const struct {
    const char* name;
    MediaServer& server;
    std::string url;
    std::string message;
  } kCases[] = {
      {"self-signed", selfSigned, selfSigned.url("/clip.mp4"),
       "TLS: Peer certificate failed verification"},
      {"for another host", otherHost, otherHost.url("/clip.mp4"),
       "TLS: The certificate's owner does not match hostname 127.0.0.1"},
      {"the segments of a trusted playlist at a self-signed server", selfSigned,
       trusted.url("/elsewhere.m3u8?at=" + selfSigned.url("/hls/")),
       "TLS: Peer certificate failed verification"},
  };
  int64_t viewId = 4;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    createView(viewId);
    load(viewId, c.url, true, 0, ValueMap{{Value("X-Token"), Value("secret")}});
    const UiEvent error = waitFor(viewId, "error");
    EXPECT_EQ(error.integer("errorCode"), -6001);
    EXPECT_EQ(error.text("message"), c.message);
    EXPECT_TRUE(c.server.requests().empty()) << "a request went to the server";
    ++viewId;
  }
}

class MpvSystemTrustTest : public FailureFixture {
 protected:
  MpvSystemTrustTest() : FailureFixture(false) {}
};

// Catches players that trust the tests' authority (or anything) without being told to: by
// default a certificate is verified against the system's authorities alone.
TEST_F(MpvSystemTrustTest, TheTestsAuthorityIsNotTrustedByDefault) {
  MediaServer trusted(&testCertificates().loopback);
  ASSERT_TRUE(trusted.ok());
  const UiEvent error = failureOf(trusted.url("/clip.mp4"));
  EXPECT_EQ(error.integer("errorCode"), -6001);
  EXPECT_EQ(error.text("message"), "TLS: Peer certificate failed verification");
  EXPECT_TRUE(trusted.requests().empty());
}

// Records the failures a player reports.
class FailureListener final : public TXVodPlayListener {
 public:
  void onPlayEvent(TXVodPlayer&, int32_t event, const ValueMap* param) override {
    if (event >= 0) return;
    code = event;
    const Value* message = param != nullptr ? param->find("EVT_MSG") : nullptr;
    if (message != nullptr && message->getIf<std::string>() != nullptr) {
      text = *message->getIf<std::string>();
    }
  }
  void onNetStatus(TXVodPlayer&, const ValueMap*) override {}

  int32_t code = 0;
  std::string text;
};

// Catches a failure told without the library's lines because the engine routed them elsewhere:
// an engine made outside a player before the first player, and gone, leaves the engine to route
// them anew (to itself) when the next engine is made. In a process of its own, so that no player
// came before; without engines made ahead, whose making on their own thread would route them
// for a moment while the player fails (see players/media/ffmpeg_log.h).
TEST(MpvLibraryLogDeathTest, TheLinesStayWithThePlayersAfterAnEngineOutsideThem) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        MediaServer server;
        TaskLoop loop(TaskLoop::Clock::kRealTime);
        mpv_handle* outside = createMpvEngine();
        mpv_initialize(outside);
        MpvOptions options = failureOptions(false);
        options.makeAhead = false;
        TXVodPlayerMaker maker = makeMpvPlayerMaker(loop.poster(), options);
        maker().reset();
        mpv_terminate_destroy(outside);
        std::unique_ptr<TXVodPlayer> player = maker();
        FailureListener listener;
        player->setVodDelegate(&listener);
        player->startVodPlay(server.url("/missing.mp4"));
        loop.runUntil([&] { return listener.code != 0; }, 10000);
        const bool told = listener.code == -2303 && listener.text == "HTTP 404 Not Found";
        // The engines go first: their teardown thread ends with the maker and the players.
        player.reset();
        maker = nullptr;
        std::exit(told ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace vyn::testing
