// The course of a start on the real engine: playlists, seeks, audio-only sources, stalls, the
// engine's threads, and what the engine asks of the network once a view is disposed. Through the
// unchanged plugin in the headless host on the real clock where the UI's view of it is the point;
// on the player itself where it takes settings the plugin does not give (a short stall timeout,
// reconnects, fast ticks).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/task_loop.h"
#include "players/media/course_clips.h"
#include "players/media/media_fixture.h"
#include "players/media/mpv_player.h"

namespace vyn::testing {
namespace {

using ::testing::Contains;
using ::testing::Not;

bool bufferingOf(const UiEvent& event) {
  const Value* v = event.map.find("buffering");
  const bool* b = v == nullptr ? nullptr : v->getIf<bool>();
  return b != nullptr && *b;
}

class MpvCourseTest : public MediaFixture {
 protected:
  MpvCourseTest() = default;
  explicit MpvCourseTest(MpvOptions options) : MediaFixture(std::move(options)) {}
  void SetUp() override {
    MediaFixture::SetUp();
    ASSERT_EQ(courseClips().error, "");
  }
  void seekTo(int64_t viewId, int64_t positionMs) {
    call(viewId, "seekTo", Value(ValueMap{{Value("positionMs"), Value(positionMs)}}));
  }
  std::vector<UiEvent> eventsAfter(int64_t viewId, size_t from) const {
    std::vector<UiEvent> all = events(viewId);
    return std::vector<UiEvent>(all.begin() + static_cast<std::ptrdiff_t>(from), all.end());
  }
  // The threads named as the engine's core, at their fewest over a fifth of a second: a thread
  // that the core starts bears its name until it takes its own (the sound output's does so as
  // it begins, which on a busy machine may be a while after the start).
  int settledCoreThreads();
};

// Catches a playlist that goes silent after its first entry (no end, no error, no progress): the
// second entry plays, and "ended" comes once, after it. The local list's second entry is twice
// as long as its first; over HTTP both are the clip, each fetched for itself.
TEST_F(MpvCourseTest, APlaylistOfTwoEntriesPlaysBothThenEnds) {
  struct Case {
    const char* name;
    std::string url;
    int64_t endMs;  // the last entry's duration
    bool overHttp;
  };
  const Case kCases[] = {
      {"local", courseClips().twoEntries, 4000, false},
      {"over HTTP", server().url("/two.m3u"), 2000, true},
  };
  int64_t viewId = 1;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const size_t requestsBefore = server().requests().size();
    createView(viewId);
    load(viewId, c.url);
    const UiEvent ended = waitFor(viewId, "ended");
    const std::vector<std::string> all = types(viewId);
    EXPECT_THAT(all, Not(Contains("error")));
    EXPECT_EQ(std::count(all.begin(), all.end(), "ended"), 1);
    EXPECT_EQ(std::count(all.begin(), all.end(), "ready"), 1);
    // The doubled clip runs a few milliseconds over: its sound is padded at the joint.
    EXPECT_NEAR(ended.number("durationMs"), static_cast<double>(c.endMs), 50);
    EXPECT_EQ(ended.integer("positionMs"), ended.integer("durationMs"));
    const std::vector<MediaServer::Request> requests = server().requests();
    const auto clipRequests = std::count_if(
        requests.begin() + static_cast<std::ptrdiff_t>(requestsBefore), requests.end(),
        [](const MediaServer::Request& r) { return r.path == "/clip.mp4"; });
    if (c.overHttp) {
      EXPECT_GE(clipRequests, 2);
    }
    ++viewId;
  }
}

// Catches an "ended" that did not happen: past where a file is cut off, or where the engine
// cannot go on after a seek (its library loses a fragmented MP4 cut's init section there), the
// engine stops at once with its position at the end. A seek in a whole clip still ends.
TEST_F(MpvCourseTest, AnEndIsReportedOnlyWherePlaybackGotTo) {
  struct Case {
    const char* name;
    std::string url;
    int64_t seekMs;
    const char* outcome;
  };
  const Case kCases[] = {
      {"the whole clip", mediaClips().mp4, 1600, "ended"},
      {"cut off at 45 %", courseClips().truncated, 1600, "error"},
      {"fragmented MP4 HLS", courseClips().fmp4Hls, 1200, "error"},
  };
  int64_t viewId = 10;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    createView(viewId);
    load(viewId, c.url);
    waitFor(viewId, "playing");
    seekTo(viewId, c.seekMs);
    runUntil([&] {
      const std::vector<std::string> all = types(viewId);
      return std::count(all.begin(), all.end(), "ended") +
                 std::count(all.begin(), all.end(), "error") >
             0;
    });
    const std::vector<std::string> all = types(viewId);
    EXPECT_THAT(all, Contains(c.outcome));
    EXPECT_EQ(
        std::count(all.begin(), all.end(), "ended") + std::count(all.begin(), all.end(), "error"),
        1);
    ++viewId;
  }
}

// Catches an audio-only source that never says it plays (waiting for a first frame it has none
// of), and an end that carries the engine's lagging position instead of the duration.
TEST_F(MpvCourseTest, AudioOnlyPlaysAndEndsAtItsDuration) {
  createView(1);
  load(1, courseClips().audioOnly);
  const UiEvent ended = waitFor(1, "ended");
  const std::vector<std::string> all = types(1);
  EXPECT_THAT(all, Contains("playing"));
  EXPECT_THAT(all, Not(Contains("firstFrame")));
  EXPECT_EQ(ended.integer("durationMs"), 2000);
  EXPECT_EQ(ended.integer("positionMs"), 2000);
}

// Catches a seek whose end goes unsaid: "seekTo" sends "buffering"; once the engine is there, a
// "progress" clears it. Paused, no tick would come to do so.
TEST_F(MpvCourseTest, TheEnginesRestartAfterASeekClearsBuffering) {
  createView(1);
  load(1, mediaClips().mp4, /*autoplay=*/false);
  waitFor(1, "firstFrame");
  const size_t before = events(1).size();
  seekTo(1, 1200);
  const UiEvent done = waitFor(1, "progress");
  EXPECT_FALSE(bufferingOf(done));
  // Keyframes every 0.4 s.
  EXPECT_NEAR(done.number("positionMs"), 1200, 400);
  const std::vector<UiEvent> after = eventsAfter(1, before);
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(after.front().type(), "buffering");
  EXPECT_TRUE(bufferingOf(after.front()));
  for (const UiEvent& e : after) EXPECT_NE(e.type(), "playing");
}

// Catches an engine left fetching a live HLS source once its view is disposed (the playlist has no
// end tag, so the engine fetches it again every second; a progressive source is
// MpvPlayerFlowTest.DisposeStopsAllRequests). The engine winds down on its own threads after the
// stop that dispose sends: a reload that falls due in those few milliseconds may still go out,
// but nothing after it.
TEST_F(MpvCourseTest, NothingIsRequestedOnceTheEngineHasStopped) {
  struct Case {
    const char* name;
    std::string path;
    bool destroyed;  // the view scrolls out with the dispose
  };
  const Case kCases[] = {
      {"live HLS", "/live/index.m3u8", false},
      {"live HLS, its view gone too", "/live/index.m3u8", true},
  };
  int64_t viewId = 20;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    createView(viewId);
    load(viewId, server().url(c.path));
    waitFor(viewId, "playing");
    call(viewId, "dispose");
    if (c.destroyed) destroyView(viewId);
    const size_t atDispose = server().requests().size();
    // Two reloads of the live playlist, had the engine gone on.
    runFor(2500);
    const std::vector<MediaServer::Request> all = server().requests();
    std::vector<std::string> paths;
    for (size_t i = atDispose; i < all.size(); ++i) paths.push_back(all[i].path);
    // At most the reload that was due and its segment.
    EXPECT_LE(paths.size(), 2u) << ::testing::PrintToString(paths);
    EXPECT_EQ(server().openResponses(), 0);
    ++viewId;
  }
}

// The threads named as the engine's core: its own, and the decoder's, which it starts.
int coreThreads() {
  int n = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream in(task.path() / "comm");
    std::string name;
    std::getline(in, name);
    if (name == "mpv/mpv core") ++n;
  }
  return n;
}

int MpvCourseTest::settledCoreThreads() {
  int fewest = coreThreads();
  for (int i = 0; i < 20; ++i) {
    runFor(10);
    fewest = std::min(fewest, coreThreads());
  }
  return fewest;
}

// Without an engine made ahead for the next player, whose core thread would count.
class MpvDecoderThreadsTest : public MpvCourseTest {
 protected:
  MpvDecoderThreadsTest() : MpvCourseTest(withoutSpare()) {}
  static MpvOptions withoutSpare() {
    MpvOptions options;
    options.makeAhead = false;
    return options;
  }
};

// Catches a decoder that takes a thread per core whatever the view (16 here, each with its own
// frames and allocator arena): a thumbnail's start decodes on one thread, a 1080p view's on more.
TEST_F(MpvDecoderThreadsTest, FollowTheView) {
  createView(1, Rect{0, 0, 160, 90}, Value());
  const int before = settledCoreThreads();
  load(1, mediaClips().mp4);
  waitFor(1, "playing");
  const int small = settledCoreThreads() - before;
  createView(2, Rect{0, 0, 1920, 1080}, Value());
  const int idle = settledCoreThreads();
  load(2, mediaClips().mp4);
  waitFor(2, "playing");
  const int large = settledCoreThreads() - idle;
  // The core's own thread is there before the load.
  EXPECT_EQ(small, 0);
  EXPECT_GT(large, small);
  EXPECT_LE(large, MpvOptions().maxDecoderThreads);
}

// The player alone, with settings of the test's own, its listener recording codes.
class MpvCourseOptionsTest : public ::testing::Test, public TXVodPlayListener {
 protected:
  void SetUp() override { ASSERT_EQ(courseClips().error, ""); }

  void make(const MpvOptions& options) {
    maker_ = makeMpvPlayerMaker(loop_.poster(), options);
    player_ = maker_();
    player_->setVodDelegate(this);
  }
  void start(const std::string& url) {
    TXVodPlayConfig config;
    // Fast ticks: any that comes while the engine waits for data shows.
    config.setProgressInterval(100);
    player_->setConfig(config);
    ASSERT_EQ(player_->startVodPlay(url), 0);
  }
  bool runUntilCode(int32_t code, int64_t timeoutMs = 20000) {
    return loop_.runUntil(
        [&] { return std::find(codes_.begin(), codes_.end(), code) != codes_.end(); }, timeoutMs);
  }
  bool runUntilFailure(int64_t timeoutMs = 20000) {
    return loop_.runUntil([&] { return failure_ != 0; }, timeoutMs);
  }
  std::vector<int32_t> codesAfter(size_t from) const {
    return std::vector<int32_t>(codes_.begin() + static_cast<std::ptrdiff_t>(from), codes_.end());
  }

  void onPlayEvent(TXVodPlayer&, int32_t event, const ValueMap* param) override {
    codes_.push_back(event);
    if (event < 0) {
      failure_ = event;
      const Value* message = param ? param->find("EVT_MSG") : nullptr;
      if (const std::string* text = message ? message->getIf<std::string>() : nullptr) {
        message_ = *text;
      }
    }
  }
  void onNetStatus(TXVodPlayer&, const ValueMap*) override {}

  MediaServer server_;
  TaskLoop loop_{TaskLoop::Clock::kRealTime};
  TXVodPlayerMaker maker_;
  std::unique_ptr<TXVodPlayer> player_;
  std::vector<int32_t> codes_;
  int32_t failure_ = 0;
  std::string message_;
};

// Catches a wait for data that looks like playing: progress ticks (and a "playing") while the
// server sends nothing, whether the stall comes in playing or after a seek into data not yet
// read; and a wait that never ends.
TEST_F(MpvCourseOptionsTest, AWaitForDataTicksNoProgress) {
  struct Case {
    const char* name;
    bool seek;
  };
  const Case kCases[] = {
      {"stalled while playing", false},
      {"a seek into the stalled half", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The engine's own timeout and reconnects as they are; the wait ends at the stall timeout.
    MpvOptions options;
    options.stallTimeoutSeconds = 2;
    make(options);
    codes_.clear();
    failure_ = 0;
    start(server_.url("/stall.mp4"));
    ASSERT_TRUE(runUntilCode(vod_event::kPlayBegin));
    size_t from = codes_.size();
    if (c.seek) {
      // The server sends the first half of the clip, the first second or so.
      player_->seek(1.3f);
    } else {
      ASSERT_TRUE(runUntilCode(vod_event::kLoading));
      from = codes_.size();
    }
    ASSERT_TRUE(runUntilFailure());
    EXPECT_EQ(failure_, vod_event::kNetDisconnect) << message_;
    const std::vector<int32_t> waiting = codesAfter(from);
    EXPECT_THAT(waiting, Not(Contains(vod_event::kProgress)));
    EXPECT_THAT(waiting, Not(Contains(vod_event::kPlayBegin)));
    EXPECT_THAT(waiting, Not(Contains(vod_event::kPlayEnd)));
    player_.reset();
  }
}

// Catches a view kept between buffering and playing for ever by a server that answers every
// reconnect with a little and then nothing: past the stall timeout the start fails as cut off.
TEST_F(MpvCourseOptionsTest, AServerThatStallsEveryReconnectFails) {
  MpvOptions options;
  options.networkTimeoutSeconds = 1;
  options.reconnect = true;
  options.stallTimeoutSeconds = 3;
  make(options);
  start(server_.url("/trickle.mp4"));
  ASSERT_TRUE(runUntilFailure());
  EXPECT_EQ(failure_, vod_event::kNetDisconnect);
  EXPECT_NE(message_.find("3 s"), std::string::npos) << message_;
  EXPECT_THAT(codes_, Contains(vod_event::kLoading));
  EXPECT_THAT(codes_, Not(Contains(vod_event::kPlayEnd)));
}

}  // namespace
}  // namespace vyn::testing
