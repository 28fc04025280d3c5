// A session that loops: the flag kept for every start as speed and fill mode are, and each end of
// the media reported as "looped" with the passes counted, never as "ended".
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "plugin/plugin_fixture.h"
#include "plugin/sim_plugin_fixture.h"
#include "support/start_ops.h"

namespace vyn::testing {
namespace {

using ::testing::IsEmpty;

Value loopArgs(bool loop) { return Value(ValueMap{{Value("loop"), Value(loop)}}); }

using LoopCommandTest = PluginFixture;

// Catches a flag that is not passed to the player at once, one that a later load or the restart
// of "play" after "stop" forgets, and an event where none belongs.
TEST_F(LoopCommandTest, TheFlagReachesThePlayerAtOnceAndEveryLaterStart) {
  RecordingPlayerState& p = freshView(1);
  EXPECT_TRUE(isEmptySuccess(call(1, "setLoop", loopArgs(true))));
  EXPECT_EQ(p.commands(), (std::vector<PlayerOp>{{"setLoop", {Value(true)}}}));
  EXPECT_THAT(events(1), IsEmpty());

  p.clearOps();
  call(1, "load",
       Value(ValueMap{{Value("url"), Value("https://a.example/v.mp4")},
                      {Value("autoplay"), Value(false)}}));
  ExpectedStart start("https://a.example/v.mp4");
  start.loop = true;
  start.autoplay = false;
  EXPECT_EQ(p.commands(), start.ops());

  call(1, "stop");
  p.clearOps();
  call(1, "play");
  start.autoplay = true;
  EXPECT_EQ(p.commands(), start.ops());

  p.clearOps();
  call(1, "setLoop", Value());
  EXPECT_EQ(p.commands(), (std::vector<PlayerOp>{{"setLoop", {Value(false)}}}));
}

using LoopPlaybackTest = SimPluginFixture;

// Each event's type, with the "loopCount" of a "looped" beside it ("looped 2").
std::vector<std::string> account(const std::vector<ValueMap>& events) {
  std::vector<std::string> out;
  for (const ValueMap& e : events) {
    const std::string* type = readIn(&e, "type", readText);
    std::string line = type != nullptr ? *type : "?";
    if (const std::optional<int64_t> n = readIn(&e, "loopCount", readInt64)) {
      line += " " + std::to_string(*n);
    }
    out.push_back(line);
  }
  return out;
}

// Catches a looping session that reports "ended" (so a UI would have to seek and play again,
// with a gap and two events), passes that a UI cannot count, a count that goes on across a new
// load instead of starting again, and a flag lost by the restart after "stop".
TEST_F(LoopPlaybackTest, EachEndIsALoopedPassAndNeverEnded) {
  create(1, 1, 0xFF000000);
  call(1, "setLoop", ValueMap{{Value("loop"), Value(true)}});
  load(1, "sim://clip?duration=1500&prepare=0");
  advance(3200);
  std::vector<std::string> heard = account(events(1));
  EXPECT_EQ(std::count(heard.begin(), heard.end(), "looped 1"), 1);
  EXPECT_EQ(std::count(heard.begin(), heard.end(), "looped 2"), 1);
  EXPECT_EQ(std::count(heard.begin(), heard.end(), "ended"), 0);
  EXPECT_EQ(std::count(heard.begin(), heard.end(), "firstFrame"), 1);

  // The restart after "stop" loops too, and a new load counts its own passes.
  call(1, "stop");
  call(1, "play");
  advance(1600);
  load(1, "sim://other?duration=1000&prepare=0");
  advance(1100);
  heard = account(events(1));
  EXPECT_EQ(std::count(heard.begin(), heard.end(), "looped 1"), 3);
  EXPECT_EQ(std::count(heard.begin(), heard.end(), "ended"), 0);

  // Off again: the next end ends.
  call(1, "setLoop", ValueMap{{Value("loop"), Value(false)}});
  advance(1000);
  heard = account(events(1));
  EXPECT_EQ(heard.back(), "ended");
}

}  // namespace
}  // namespace vyn::testing
