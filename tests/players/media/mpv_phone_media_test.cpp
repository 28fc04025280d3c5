// Media as phones trim, record and serve it, on the real engine through the unchanged plugin,
// served by the loopback server as real servers serve it (a rendition's segments missing,
// connections cut off part way, Range ignored), in a phone's view: what the UI is told, and the
// picture held to ffmpeg's own frame of the same moment.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/native_view.h"
#include "players/media/media_fixture.h"
#include "players/media/mpv_failure.h"
#include "players/media/phone_clips.h"
#include "players/media/quadrant_clips.h"

namespace vyn::testing {
namespace {

using ::testing::Contains;
using ::testing::Not;

// A phone's view, held upright.
constexpr Rect kPhoneView{0, 0, 360, 640};

Value tealBackground() { return Value(ValueMap{{Value("backgroundColor"), Value(kTealArgb)}}); }

// Players as the servers' faults need them: a network timeout of 1 s and one reconnection at
// once, so that a connection cut off is tried again (as by default) without the default's waits.
MpvOptions phoneOptions() {
  MpvOptions options;
  options.networkTimeoutSeconds = 1;
  options.reconnect = true;
  options.reconnectDelayMaxSeconds = 0;
  return options;
}

// What the view showed when the UI heard of a position.
struct Moment {
  int64_t positionMs;
  Pixel shown;
};

class MpvPhoneMediaTest : public MediaFixture {
 protected:
  MpvPhoneMediaTest() : MediaFixture(phoneOptions()) {}
  void SetUp() override {
    MediaFixture::SetUp();
    ASSERT_EQ(phoneClips().error, "");
  }

  std::string served(const std::string& route, const std::string& path) {
    return server().url(route + clipName(path));
  }
  // At twice the speed: what is checked is where playback gets to, not how it looks on the way.
  void playFast(int64_t viewId) {
    call(viewId, "setPlaybackSpeed", Value(ValueMap{{Value("speed"), Value(2.0)}}));
  }
  void seekTo(int64_t viewId, int64_t positionMs) {
    call(viewId, "seekTo", Value(ValueMap{{Value("positionMs"), Value(positionMs)}}));
  }
  // Runs until the view hears "ended" or "error", noting the middle of its picture at
  // "firstFrame" and each "progress" as the event arrives.
  std::vector<Moment> watchToTheEnd(int64_t viewId, const NativeView& view) {
    std::vector<Moment> moments;
    size_t seen = events(viewId).size();
    const bool over = runUntil([&] {
      const std::vector<UiEvent> all = events(viewId);
      for (; seen < all.size(); ++seen) {
        const std::string type = all[seen].type();
        if (type == "ended" || type == "error") return true;
        if (type == "progress" || type == "firstFrame") {
          moments.push_back({all[seen].integer("positionMs"), middleOf(view)});
        }
      }
      return false;
    });
    EXPECT_TRUE(over) << "neither ended nor failed";
    return moments;
  }
  static Pixel middleOf(const NativeView& view) {
    const Surface& s = view.surface();
    return s.at(s.width / 2, s.height / 2);
  }
  // Each moment's picture is ffmpeg's frame of that moment, but near a change of colour (at
  // `changes`, in ms), where the event and the picture may be a frame apart.
  static void expectFfmpegsFrames(const std::string& clip, const std::vector<Moment>& moments,
                                  std::initializer_list<int64_t> changes) {
    for (const Moment& m : moments) {
      if (std::any_of(changes.begin(), changes.end(),
                      [&](int64_t at) { return std::llabs(m.positionMs - at) < 250; })) {
        continue;
      }
      const std::optional<Pixel> expected =
          ffmpegFrameColour(clip, static_cast<double>(m.positionMs) / 1000);
      ASSERT_TRUE(expected) << "ffmpeg shows no frame at " << m.positionMs << " ms";
      EXPECT_TRUE(near(m.shown, *expected)) << "at " << m.positionMs << " ms";
    }
  }
};

// Catches a trimmed clip that shows the frames its edit list hides (red, the part cut away),
// whose clock stands at 0 while they play, and whose duration or end is the untrimmed file's:
// ffmpeg shows it as 2.5 s, lime then blue.
TEST_F(MpvPhoneMediaTest, ATrimmedClipPlaysAsItsEditListSays) {
  const std::string clip = phoneClips().trimmed;
  auto view = createView(1, kPhoneView, tealBackground());
  load(1, served("/files/", clip), /*autoplay=*/false);
  const UiEvent ready = waitFor(1, "ready");
  EXPECT_NEAR(ready.number("durationMs"), 2500, 50);
  waitFor(1, "firstFrame");
  const std::optional<Pixel> first = ffmpegFrameColour(clip, 0);
  ASSERT_TRUE(first);
  EXPECT_TRUE(near(middleOf(*view), *first));
  call(1, "play");
  const std::vector<Moment> moments = watchToTheEnd(1, *view);
  EXPECT_THAT(types(1), Contains("ended"));
  EXPECT_THAT(types(1), Not(Contains("error")));
  EXPECT_FALSE(moments.empty());
  expectFfmpegsFrames(clip, moments, {1000});
  const UiEvent ended = events(1).back();
  EXPECT_NEAR(ended.number("positionMs"), 2500, 50);
}

// Catches a seek that reports its target while playback went elsewhere: with keyframe seeks (the
// load's configuration) a seek into a clip whose one keyframe is at its start lands there, and
// the position the UI is told, then and from then on, is where the picture is.
TEST_F(MpvPhoneMediaTest, ASeekReportsWhereItLanded) {
  struct Case {
    const char* name;
    std::string clip;
    int64_t seekMs;
    int64_t landsBeforeMs;  // the keyframe the seek goes back to is this far before, at most
    std::initializer_list<int64_t> changes;
  };
  const Case kCases[] = {
      {"one keyframe, at the start", phoneClips().oneKeyframe, 2500, 2500, {2000}},
      {"a keyframe every second", phoneClips().threeSeconds, 1500, 1000, {1000, 2000}},
  };
  int64_t viewId = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto view = createView(++viewId, kPhoneView, tealBackground());
    load(viewId, served("/files/", c.clip), /*autoplay=*/false);
    waitFor(viewId, "firstFrame");
    seekTo(viewId, c.seekMs);
    const UiEvent landed = waitFor(viewId, "progress");
    const int64_t at = landed.integer("positionMs");
    EXPECT_LE(at, c.seekMs);
    EXPECT_GE(at, c.seekMs - c.landsBeforeMs);
    // The frame it landed on may be drawn just after 2014 goes out.
    const std::optional<Pixel> there = ffmpegFrameColour(c.clip, static_cast<double>(at) / 1000);
    ASSERT_TRUE(there);
    EXPECT_TRUE(runUntil([&] { return near(middleOf(*view), *there); }, 2000))
        << "at " << at << " ms the view shows " << near(middleOf(*view), *there).message();
    playFast(viewId);
    call(viewId, "play");
    const std::vector<Moment> moments = watchToTheEnd(viewId, *view);
    for (const Moment& m : moments) EXPECT_GE(m.positionMs, at);
    expectFfmpegsFrames(c.clip, moments, c.changes);
    EXPECT_THAT(types(viewId), Contains("ended"));
    call(viewId, "dispose");
  }
}

// Catches an HLS source that stops, goes back to its start or fails when one of its master
// playlist's renditions answers 404 for its segments while the others are healthy; only when
// none is left is it a failure, not found.
TEST_F(MpvPhoneMediaTest, ABrokenRenditionGivesWayToAHealthyOne) {
  struct Case {
    const char* broken;  // whose segments answer 404; "master": every rendition's
    bool plays;
  };
  const Case kCases[] = {{"high", true}, {"low", true}, {"mid", true}, {"master", false}};
  int64_t viewId = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.broken);
    auto view = createView(++viewId, kPhoneView, tealBackground());
    playFast(viewId);
    load(viewId, server().url("/broken/" + std::string(c.broken) + "/" + phoneClips().masterName));
    const std::vector<Moment> moments = watchToTheEnd(viewId, *view);
    const UiEvent last = events(viewId).back();
    if (c.plays) {
      EXPECT_EQ(last.type(), "ended") << last.text("message");
      EXPECT_THAT(types(viewId), Contains("firstFrame"));
      for (size_t i = 1; i < moments.size(); ++i) {
        EXPECT_GE(moments[i].positionMs, moments[i - 1].positionMs) << "went back";
      }
      expectFfmpegsFrames(phoneClips().threeSeconds, moments, {1000, 2000});
    } else {
      EXPECT_EQ(last.type(), "error");
      EXPECT_EQ(last.integer("errorCode"), -2303) << last.text("message");
    }
    call(viewId, "dispose");
  }
}

// Catches an "ended" for playback that did not get to the end: every connection cut off part way
// (the server never sends the rest) is a network failure, wherever the cut is.
TEST_F(MpvPhoneMediaTest, ACutOffClipNeverEnds) {
  int64_t viewId = 0;
  for (int percent : {50, 70, 85, 90, 95}) {
    SCOPED_TRACE(std::to_string(percent) + " %");
    createView(++viewId);
    playFast(viewId);
    load(viewId, served("/cut/" + std::to_string(percent) + "/", phoneClips().threeSeconds));
    const UiEvent error = waitFor(viewId, "error");
    EXPECT_EQ(error.integer("errorCode"), -2301) << error.text("message");
    EXPECT_THAT(types(viewId), Not(Contains("ended")));
    call(viewId, "dispose");
  }
}

// Catches a size told as stored before the displayed one: a feed that lays out from the first
// size it hears would jump when the second comes.
TEST_F(MpvPhoneMediaTest, NonSquarePixelsAreToldAsDisplayedFromTheFirst) {
  createView(1, kPhoneView, tealBackground());
  load(1, served("/files/", phoneClips().anamorphic), /*autoplay=*/false);
  waitFor(1, "firstFrame");
  int sizes = 0;
  for (const UiEvent& e : events(1)) {
    if (e.type() != "diagnostic") continue;
    ++sizes;
    EXPECT_EQ(e.integer("videoWidth"), 192);
    EXPECT_EQ(e.integer("videoHeight"), 108);
  }
  EXPECT_GE(sizes, 1);
}

// Catches a file that came whole in one answer (its server ignores Range) that fails though its
// index comes first, and one whose index comes after its media (which the engine cannot go back
// to) failing with a message that names the engine's own options instead of what is wrong.
TEST_F(MpvPhoneMediaTest, AWholeAnswerPlaysOrSaysWhyNot) {
  struct Case {
    std::string clip;
    const char* outcome;
    std::string message;
  };
  const Case kCases[] = {
      {phoneClips().threeSeconds, "ended", ""},
      {phoneClips().moovAtEnd, "error", kCannotGoBack},
  };
  int64_t viewId = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.clip);
    auto view = createView(++viewId, kPhoneView, tealBackground());
    playFast(viewId);
    load(viewId, served("/whole/", c.clip));
    watchToTheEnd(viewId, *view);
    const UiEvent last = events(viewId).back();
    EXPECT_EQ(last.type(), c.outcome);
    EXPECT_EQ(last.text("message"), c.message);
    call(viewId, "dispose");
  }
}

// Catches a source too thin to scale to the view that draws nothing and never says its first
// frame came nor that it plays, fitted or filled (too wide to fill, it is fitted), in a phone's
// view and in a thumbnail.
TEST_F(MpvPhoneMediaTest, AStripTooThinForTheViewStillShows) {
  struct Case {
    const char* name;
    Rect frame;
    bool fill;
  };
  const Case kCases[] = {
      {"fit, phone", kPhoneView, false},
      {"fill, phone", kPhoneView, true},
      {"fit, thumbnail", {0, 0, 320, 180}, false},
  };
  int64_t viewId = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto view = createView(++viewId, c.frame, tealBackground());
    call(viewId, "setFillMode", Value(ValueMap{{Value("fill"), Value(c.fill)}}));
    load(viewId, phoneClips().strip);
    waitFor(viewId, "playing", 10000);
    EXPECT_THAT(types(viewId), Contains("firstFrame"));
    // A line across the middle, yellow away from the quadrants' band (as ffmpeg shows the clip).
    const Surface& s = view->surface();
    EXPECT_TRUE(near(s.at(20, s.height / 2), kYellow));
    EXPECT_TRUE(near(s.at(s.width - 20, s.height / 2), kYellow));
    EXPECT_GE(countOf(s, kTeal), s.width * (s.height - 2));
    call(viewId, "dispose");
  }
}

}  // namespace
}  // namespace vyn::testing
