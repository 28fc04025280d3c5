// A feed on the real engine, through the unchanged plugin: sessions prepared on the sessions
// channel before their views exist, over the loopback server, and views that bind them later,
// showing the held frame at once and hearing what the session did while no view was bound.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/native_view.h"
#include "platform/tx_vod_player.h"
#include "players/media/course_clips.h"
#include "players/media/media_fixture.h"
#include "players/media/media_server.h"
#include "players/media/quadrant_clips.h"

namespace vyn::testing {
namespace {

using ::testing::ElementsAre;

class MpvPrepareTest : public MediaFixture {
 protected:
  // "prepare" on the sessions channel, which must succeed.
  void prepare(int64_t controllerId, const std::string& url) {
    const MethodResponse reply = callSessions(
        "prepare",
        Value(ValueMap{{Value("controllerId"), Value(controllerId)}, {Value("url"), Value(url)}}));
    EXPECT_TRUE(std::holds_alternative<Value>(reply)) << "prepare " << url << " failed";
  }
  // Runs until the session of `controllerId` keeps at least `count` events for its next view.
  bool runUntilKept(int64_t controllerId, size_t count) {
    return runUntil([&] {
      const std::shared_ptr<TencentPlayerSession> session = store().find(controllerId);
      return session != nullptr && session->keptEvents() >= count;
    });
  }
  // A view on `controllerId` with the teal background, made without running the loop.
  std::shared_ptr<NativeView> bindView(int64_t viewId, int64_t controllerId, const Rect& frame) {
    return createViewNow(viewId, frame,
                         Value(ValueMap{{Value("controllerId"), Value(controllerId)},
                                        {Value("backgroundColor"), Value(kTealArgb)}}));
  }
  // The url of a clip in the clips' directory, served by the loopback server.
  std::string served(const std::string& path) {
    return server().url("/files/" + std::filesystem::path(path).filename().string());
  }
  // Runs until view `viewId` has `count` events, then a little longer for any that should not
  // come.
  void settle(int64_t viewId, size_t count) {
    runUntil([&] { return events(viewId).size() >= count; }, 5000);
    runFor(300);
  }
};

// Catches a prepared session whose view starts blank (waiting for a frame that the paused engine
// will not decode again), a held frame drawn only from a later task, drawn unturned, or placed as
// the other render mode, a "firstFrame" that the engine held back until a view was bound, and a
// view that does not hear "ready", the size as displayed and "firstFrame" right after its first
// "progress", in that order, and nothing more until "play".
TEST_F(MpvPrepareTest, AViewAfterPrepareShowsTheHeldFrameAtOnceAndHearsTheSessionsState) {
  struct Case {
    const char* name;
    std::string clip;
    bool fill;
    Rect frame;
    int32_t shownWidth, shownHeight;  // the size as displayed
    int32_t xs[2], ys[2];             // points inside each quadrant of the view's picture
    const Corners* corners;
    int tealPixels;  // the background beside a fitted picture
  };
  const Case kCases[] = {
      {"landscape, fitted in 4:3",
       quadrantClip(),
       false,
       {0, 0, 320, 240},
       320,
       180,
       {80, 240},
       {75, 165},
       &kStored,
       2 * 30 * 320},
      {"turned a quarter, fitted in a square",
       rotatedClip(90),
       false,
       {0, 0, 320, 320},
       180,
       320,
       {90, 230},
       {60, 260},
       &kTag90,
       2 * 70 * 320},
      {"turned a quarter, filling a square",
       rotatedClip(90),
       true,
       {0, 0, 320, 320},
       180,
       320,
       {5, 314},
       {5, 314},
       &kTag90,
       0},
  };
  int64_t viewId = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.clip.empty()) << "ffmpeg could not make the clip";
    const int64_t controllerId = 100 + ++viewId;
    if (c.fill) {
      // The fill flag is the session's: a view that set it and went leaves it for the prepare.
      createView(50 + viewId, Rect{0, 0, 320, 320},
                 Value(ValueMap{{Value("controllerId"), Value(controllerId)}}));
      call(50 + viewId, "setFillMode", Value(ValueMap{{Value("fill"), Value(true)}}));
      destroyView(50 + viewId);
    }
    prepare(controllerId, served(c.clip));
    // "ready", the size and "firstFrame", all while no view is bound and the engine is paused.
    ASSERT_TRUE(runUntilKept(controllerId, 3));

    std::shared_ptr<NativeView> view = bindView(viewId, controllerId, c.frame);
    const Surface& s = view->surface();
    EXPECT_TRUE(showsCorners(s, c.xs, c.ys, *c.corners)) << "as the view was created";
    EXPECT_EQ(countOf(s, kTeal), c.tealPixels);

    settle(viewId, 4);
    const std::vector<UiEvent> got = events(viewId);
    ASSERT_THAT(types(viewId), ElementsAre("progress", "ready", "diagnostic", "firstFrame"));
    EXPECT_EQ(got[0].integer("positionMs"), 0);
    EXPECT_EQ(got[0].integer("durationMs"), 2000);
    EXPECT_EQ(got[2].integer("videoWidth"), c.shownWidth);
    EXPECT_EQ(got[2].integer("videoHeight"), c.shownHeight);
    EXPECT_EQ(got[3].integer("positionMs"), 0);

    call(viewId, "play");
    waitFor(viewId, "playing");
    call(viewId, "dispose");
  }
}

// Catches a failed prepare whose "error" is lost because no view was bound when it came: the
// view that binds later hears it, with its code, after its first "progress", and shows its
// background.
TEST_F(MpvPrepareTest, APrepareThatFailsDeliversItsErrorToTheViewThatBindsLater) {
  const struct {
    const char* name;
    std::string url;
    int32_t code;
  } kCases[] = {
      {"404 over HTTP", server().url("/answer/404/next.mp4"), vod_event::kFileNotFound},
      {"a file that does not exist", mediaClips().dir + "/gone.mp4", vod_event::kFileNotFound},
  };
  int64_t viewId = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const int64_t controllerId = 100 + ++viewId;
    prepare(controllerId, c.url);
    ASSERT_TRUE(runUntilKept(controllerId, 1));
    std::shared_ptr<NativeView> view = bindView(viewId, controllerId, Rect{0, 0, 320, 180});
    settle(viewId, 2);
    ASSERT_THAT(types(viewId), ElementsAre("progress", "error"));
    EXPECT_EQ(events(viewId)[1].integer("errorCode"), c.code);
    EXPECT_EQ(countOf(view->surface(), kTeal), 320 * 180);
  }
}

// Catches the end of a session let go mid-play lost while no view was bound, and a next view
// that shows its background where the player holds the last frame.
TEST_F(MpvPrepareTest, ASessionLetGoWhilePlayingThatEndsUnboundGivesItsNextViewEnded) {
  createView(1, Rect{0, 0, 320, 180},
             Value(ValueMap{{Value("controllerId"), Value(int64_t{9})},
                            {Value("backgroundColor"), Value(kTealArgb)}}));
  load(1, served(quadrantClip()));
  waitFor(1, "playing");
  destroyView(1);
  ASSERT_TRUE(runUntilKept(9, 1));

  std::shared_ptr<NativeView> view = bindView(2, 9, Rect{0, 0, 320, 180});
  EXPECT_TRUE(showsCorners(view->surface(), {60, 260}, {30, 150}, kStored));
  settle(2, 2);
  ASSERT_THAT(types(2), ElementsAre("progress", "ended"));
  EXPECT_EQ(events(2)[0].integer("positionMs"), 2000);
  EXPECT_EQ(events(2)[1].integer("positionMs"), 2000);
}

// Catches a second prepare that replaces what the first prepared: a second source asked of the
// server, a second player, another duration, events told twice.
TEST_F(MpvPrepareTest, ASecondPrepareOfTheSameControllerChangesNothing) {
  prepare(7, server().url("/clip.mp4"));
  ASSERT_TRUE(runUntilKept(7, 3));
  prepare(7, served(courseClips().doubled));
  runFor(500);
  for (const MediaServer::Request& r : server().requests()) EXPECT_EQ(r.path, "/clip.mp4");
  EXPECT_EQ(store().size(), 1u);

  bindView(1, 7, Rect{0, 0, 320, 180});
  settle(1, 4);
  ASSERT_THAT(types(1), ElementsAre("progress", "ready", "diagnostic", "firstFrame"));
  EXPECT_EQ(events(1)[0].integer("durationMs"), 2000);
}

// Catches a dispose on the channel that leaves a prepared session's engine reading, or the
// session in the store: its connections close, no request follows, and a view on the id starts
// a session of its own.
TEST_F(MpvPrepareTest, DisposeOnTheSessionsChannelReleasesAPreparedSession) {
  const struct {
    const char* name;
    const char* path;
  } kCases[] = {
      {"while its source loads", "/slow.mp4"},
      {"with its frame held", "/clip.mp4"},
  };
  int64_t viewId = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const int64_t controllerId = 100 + ++viewId;
    prepare(controllerId, server().url(c.path));
    ASSERT_TRUE(runUntilKept(controllerId, 1));
    const MethodResponse reply =
        callSessions("dispose", Value(ValueMap{{Value("controllerId"), Value(controllerId)}}));
    EXPECT_TRUE(std::holds_alternative<Value>(reply));
    EXPECT_EQ(store().size(), 0u);
    EXPECT_TRUE(runUntil([&] { return server().openResponses() == 0; }, 10000));
    const size_t requests = server().requests().size();
    runFor(800);
    EXPECT_EQ(server().requests().size(), requests);

    std::shared_ptr<NativeView> view = bindView(viewId, controllerId, Rect{0, 0, 320, 180});
    settle(viewId, 1);
    ASSERT_THAT(types(viewId), ElementsAre("progress"));
    EXPECT_EQ(events(viewId)[0].integer("durationMs"), 0);
    EXPECT_EQ(countOf(view->surface(), kTeal), 320 * 180);
    call(viewId, "dispose");
  }
}

// Catches an event that reaches a view its session is not bound to: the view a second view took
// the session from, a view gone while its session played on to the end, and any view while
// another session is prepared.
TEST_F(MpvPrepareTest, EventsNeverReachAViewThatIsNotBound) {
  createView(1, Rect{0, 0, 320, 180}, Value(ValueMap{{Value("controllerId"), Value(int64_t{7})}}));
  load(1, mediaClips().mp4);
  waitFor(1, "playing");
  createView(2, Rect{0, 0, 320, 180}, Value(ValueMap{{Value("controllerId"), Value(int64_t{7})}}));
  const size_t toFirst = events(1).size();
  // A session of a clip twice as long, told apart from the playing one by its duration.
  prepare(8, courseClips().doubled);
  ASSERT_TRUE(runUntilKept(8, 3));
  destroyView(2);
  const size_t toSecond = events(2).size();
  ASSERT_TRUE(runUntilKept(7, 1));  // its end

  EXPECT_EQ(events(1).size(), toFirst);
  EXPECT_EQ(events(2).size(), toSecond);
  for (int64_t viewId : {1, 2}) {
    for (const UiEvent& e : events(viewId)) EXPECT_LE(e.integer("durationMs"), 2000) << e.type();
  }
  bindView(3, 8, Rect{0, 0, 320, 180});
  settle(3, 4);
  for (const UiEvent& e : events(3)) EXPECT_GT(e.integer("durationMs"), 4000) << e.type();
}

}  // namespace
}  // namespace vyn::testing
