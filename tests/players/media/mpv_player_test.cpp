// The engine behind the vendor player, through the unchanged plugin in the headless host on the
// real clock, against real files and a loopback HTTP server.
#include "players/media/mpv_player.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "players/media/media_fixture.h"

namespace vyn::testing {
namespace {

using ::testing::ElementsAre;

// The types with each run of "progress" ticks taken as one, which the engine's timing varies.
std::vector<std::string> collapsed(const std::vector<std::string>& types) {
  std::vector<std::string> out;
  for (const std::string& t : types) {
    if (t == "progress" && !out.empty() && out.back() == "progress") continue;
    out.push_back(t);
  }
  return out;
}

using MpvPlayerTest = MediaFixture;

// Catches events out of the vendor's order, a missing or half-new size, an end reported with the
// readings already dropped (zeros), or a position beyond the duration.
TEST_F(MpvPlayerTest, ClipPlaysToTheEndInTheVendorsOrder) {
  createView(1);
  load(1, mediaClips().mp4);
  const UiEvent ended = waitFor(1, "ended");

  EXPECT_THAT(collapsed(types(1)), ElementsAre("progress", "buffering", "ready", "diagnostic",
                                               "firstFrame", "playing", "progress", "ended"));
  const std::vector<UiEvent> all = events(1);
  for (const UiEvent& e : all) {
    if (e.type() == "ready") {
      EXPECT_EQ(e.integer("durationMs"), 2000);
    }
    if (e.type() == "diagnostic") {
      EXPECT_EQ(e.integer("videoWidth"), 160);
      EXPECT_EQ(e.integer("videoHeight"), 120);
    }
  }
  EXPECT_EQ(ended.integer("durationMs"), 2000);
  EXPECT_GE(ended.integer("positionMs"), 1900);
  EXPECT_LE(ended.integer("positionMs"), 2000);
  EXPECT_EQ(ended.integer("bufferedPositionMs"), ended.integer("durationMs"));
}

class MpvPlayerFlowTest : public MediaFixture {
 protected:
  // The position in the snapshot that a speed change sends, with its arrival time.
  UiEvent probe(int64_t viewId, double speed = 1.0) {
    const size_t before = events(viewId).size();
    call(viewId, "setPlaybackSpeed", Value(ValueMap{{Value("speed"), Value(speed)}}));
    runUntil([&] { return events(viewId).size() > before; }, 5000);
    const std::vector<UiEvent> all = events(viewId);
    for (size_t i = before; i < all.size(); ++i) {
      if (all[i].type() == "progress") return all[i];
    }
    ADD_FAILURE() << "no progress after a speed change";
    return {};
  }
  // The types that arrived after the first `from` events.
  std::vector<std::string> typesAfter(int64_t viewId, size_t from) const {
    std::vector<std::string> all = types(viewId);
    return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(from), all.end());
  }
};

// Catches headers that reach only the first request (not the Range requests or the playlist's
// segments), headers mangled on the way (a comma inside a value split into two headers), or a
// playlist's entry taken for another source, its events dropped.
TEST_F(MpvPlayerFlowTest, HeadersGoWithEveryRequestHlsSegmentsIncluded) {
  struct Case {
    const char* name;
    std::string path;
    size_t atLeast;  // requests the source takes
  };
  const Case kCases[] = {
      {"progressive file", "/clip.mp4", 1},
      {"HLS playlist and segments", "/hls/index.m3u8", 3},
      // The engine replaces a playlist's entry with what it lists: the start follows.
      {"a playlist naming the clip", "/list.m3u", 2},
  };
  int64_t viewId = 10;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const size_t before = server().requests().size();
    createView(viewId);
    load(viewId, server().url(c.path), true, 0,
         ValueMap{{Value("X-Token"), Value("a, b; c=d")}, {Value("Referer"), Value("vyn-test")}});
    const UiEvent first = waitFor(viewId, "firstFrame");
    EXPECT_GE(first.integer("durationMs"), 1900);
    // The engine reads ahead: the whole of these short sources comes in at once.
    EXPECT_TRUE(runUntil([&] { return server().requests().size() - before >= c.atLeast; }, 10000));
    const std::vector<MediaServer::Request> all = server().requests();
    ASSERT_GE(all.size() - before, c.atLeast);
    for (size_t i = before; i < all.size(); ++i) {
      SCOPED_TRACE(all[i].path);
      EXPECT_EQ(all[i].header("X-Token"), "a, b; c=d");
      EXPECT_EQ(all[i].header("Referer"), "vyn-test");
    }
    ++viewId;
  }
}

// Catches autoplay off that plays anyway (or ticks progress while waiting), and a "play" that
// does not start the loaded source.
TEST_F(MpvPlayerFlowTest, AutoplayOffWaitsForPlay) {
  createView(1);
  load(1, mediaClips().mp4, false);
  waitFor(1, "ready");
  runFor(1200);
  const std::vector<std::string> waiting = types(1);
  EXPECT_EQ(std::count(waiting.begin(), waiting.end(), "playing"), 0);
  EXPECT_EQ(std::count(waiting.begin(), waiting.end(), "ended"), 0);
  EXPECT_EQ(probe(1).integer("positionMs"), 0);

  call(1, "play");
  EXPECT_TRUE(runUntil([&] { return probe(1).integer("positionMs") > 200; }, 10000));
}

// Catches a start position that is ignored (playback from 0) or taken in the wrong unit.
TEST_F(MpvPlayerFlowTest, StartPositionStartsThere) {
  createView(1);
  load(1, mediaClips().mp4, true, 1200);
  const UiEvent first = waitFor(1, "firstFrame");
  EXPECT_GE(first.integer("positionMs"), 800);
  EXPECT_LE(first.integer("positionMs"), 1300);
  waitFor(1, "ended");
}

// Catches a seek that goes nowhere, to the wrong place (seconds taken as milliseconds), or that
// starts a paused playback.
TEST_F(MpvPlayerFlowTest, SeekLandsNearItsTarget) {
  createView(1);
  load(1, mediaClips().mp4, false);
  waitFor(1, "ready");
  call(1, "seekTo", Value(ValueMap{{Value("positionMs"), Value(int64_t{1300})}}));
  // Keyframes every 0.4 s: a keyframe seek lands within that of its target.
  EXPECT_TRUE(
      runUntil([&] { return std::abs(probe(1).integer("positionMs") - 1300) <= 400; }, 5000));
  runFor(500);
  const std::vector<std::string> all = types(1);
  EXPECT_EQ(std::count(all.begin(), all.end(), "playing"), 0);
}

// Catches a speed that does not reach the engine: at 2x the position moves about twice as fast
// as the wall clock.
TEST_F(MpvPlayerFlowTest, SpeedMovesThePositionFaster) {
  createView(1);
  call(1, "setPlaybackSpeed", Value(ValueMap{{Value("speed"), Value(0.5)}}));
  load(1, mediaClips().mp4);
  waitFor(1, "playing");
  // From a position the engine has moved to: before, it is still starting.
  UiEvent a;
  EXPECT_TRUE(runUntil([&] { return (a = probe(1, 2.0)).integer("positionMs") > 0; }, 5000));
  runFor(600);
  const UiEvent b = probe(1, 2.0);
  const double rate = static_cast<double>(b.integer("positionMs") - a.integer("positionMs")) /
                      static_cast<double>(b.time - a.time);
  EXPECT_GT(rate, 1.4);
  EXPECT_LT(rate, 2.8);
}

// Catches a pause that keeps the position moving or the progress ticks coming.
TEST_F(MpvPlayerFlowTest, PauseStopsProgress) {
  createView(1);
  load(1, mediaClips().mp4);
  waitFor(1, "playing");
  call(1, "pause");
  runFor(300);
  const int64_t held = probe(1).integer("positionMs");
  const size_t after = events(1).size();
  runFor(1500);
  EXPECT_THAT(typesAfter(1, after), ::testing::IsEmpty());
  EXPECT_EQ(probe(1).integer("positionMs"), held);
  EXPECT_LT(held, 1500);
}

// Catches events of a replaced source reaching the UI: the old source's stall, failure or end
// mixed into the new one's account.
TEST_F(MpvPlayerFlowTest, ReplacedSourceSendsNothingMore) {
  createView(1);
  load(1, server().url("/stall.mp4"));
  waitFor(1, "playing");
  const size_t before = events(1).size();
  load(1, mediaClips().mp4);
  waitFor(1, "ended");
  // Long enough for the stalled read to have given up (1 s in these tests).
  runFor(1200);
  EXPECT_THAT(collapsed(typesAfter(1, before)),
              ElementsAre("buffering", "ready", "diagnostic", "firstFrame", "playing", "progress",
                          "ended"));
}

// Catches a dispose that leaves the engine reading: its connections must close and no request
// may follow.
TEST_F(MpvPlayerFlowTest, DisposeStopsAllRequests) {
  createView(1);
  load(1, server().url("/slow.mp4"));
  waitFor(1, "ready");
  ASSERT_GE(server().openResponses(), 1);
  call(1, "dispose");
  EXPECT_TRUE(runUntil([&] { return server().openResponses() == 0; }, 10000));
  const size_t requests = server().requests().size();
  runFor(800);
  EXPECT_EQ(server().requests().size(), requests);
  EXPECT_EQ(server().openResponses(), 0);
}

// Catches engines, threads or buffers left behind by a player's life (LeakSanitizer reports them
// at exit in the sanitizer build), and events of a disposed player reaching anyone.
TEST_F(MpvPlayerFlowTest, FiftyCreateLoadDisposeCyclesLeaveNothingBehind) {
  for (int64_t viewId = 100; viewId < 150; ++viewId) {
    createView(viewId);
    load(viewId, viewId % 2 == 0 ? mediaClips().mp4 : server().url("/clip.mp4"));
    waitFor(viewId, "ready");
    call(viewId, "dispose");
    const size_t after = events(viewId).size();
    destroyView(viewId);
    EXPECT_EQ(events(viewId).size(), after);
  }
}

}  // namespace
}  // namespace vyn::testing
