#include "players/sim/sim_player.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/task_loop.h"
#include "platform/tx_vod_play_config.h"
#include "platform/value.h"
#include "support/value_printing.h"

namespace vyn {
namespace {

// One callback as the listener heard it; net status reports have code 0.
struct Heard {
  int64_t time = 0;
  int32_t code = 0;
  ValueMap param;
};

class Listener final : public TXVodPlayListener {
 public:
  explicit Listener(TaskLoop& loop) : loop_(loop) {}

  void onPlayEvent(TXVodPlayer& player, int32_t event, const ValueMap* param) override {
    events.push_back({loop_.now(), event, param ? *param : ValueMap()});
    // A session reads the player back inside every callback.
    player.currentPlaybackTime();
    player.duration();
    player.playableDuration();
    if (onEvent) onEvent(event);
  }
  void onNetStatus(TXVodPlayer&, const ValueMap* param) override {
    statuses.push_back({loop_.now(), 0, param ? *param : ValueMap()});
    if (onStatus) onStatus();
  }

  std::vector<int32_t> codes() const {
    std::vector<int32_t> found;
    for (const Heard& h : events) found.push_back(h.code);
    return found;
  }
  // The events with `code`, in order.
  std::vector<Heard> with(int32_t code) const {
    std::vector<Heard> found;
    for (const Heard& h : events) {
      if (h.code == code) found.push_back(h);
    }
    return found;
  }

  std::vector<Heard> events;
  std::vector<Heard> statuses;
  std::function<void(int32_t code)> onEvent;
  std::function<void()> onStatus;

 private:
  TaskLoop& loop_;
};

std::optional<int64_t> intIn(const ValueMap& param, std::string_view key) {
  const Value* v = param.find(key);
  if (v == nullptr) return std::nullopt;
  return readVendorInt64(*v);
}

const std::string* textIn(const ValueMap& param, std::string_view key) {
  const Value* v = param.find(key);
  return v ? readText(*v) : nullptr;
}

// A player on a loop, configured as the plugin configures it (ticks every 1000 ms).
class SimPlayerTest : public ::testing::Test {
 protected:
  SimPlayerTest() {
    player_ = std::make_unique<SimPlayer>(clock_);
    player_->setVodDelegate(&listener_);
    TXVodPlayConfig config;
    config.setProgressInterval(1000.0);
    player_->setConfig(config);
  }

  SimPlayer& player() { return *player_; }
  void start(const std::string& url) { ASSERT_EQ(player_->startVodPlay(url), 0); }
  // Moves the clock to `time` since the loop was made.
  void runTo(int64_t time) { loop_.advance(time - loop_.now()); }
  int64_t positionMs() { return std::lround(player_->currentPlaybackTime() * 1000); }

  TaskLoop loop_;
  std::shared_ptr<SimClock> clock_ = std::make_shared<SimClock>(loop_);
  Listener listener_{loop_};
  std::unique_ptr<SimPlayer> player_;
};

// Catches settings read wrongly or not at all, defaults that differ from the documented ones,
// a non-sim url taken for one, stalls left out of position order, and number parsing that
// accepts signs, fractions, spaces or overflowing digits (or throws on them).
TEST(SimSourceTest, ParsesSettingsAndRejectsBadOnes) {
  struct Case {
    const char* name;
    const char* url;
    bool isSim;
    const char* errorPart;  // empty: parses
  };
  const Case kCases[] = {
      {"not sim", "https://example.com/a.mp4", false, ""},
      {"no settings", "sim://clip", true, ""},
      {"empty query", "sim://clip?", true, ""},
      {"scheme in capitals", "SIM://clip", true, ""},
      {"unknown setting", "sim://a?speed=2", true, "unknown setting"},
      {"setting without value", "sim://a?duration", true, "no value"},
      {"empty setting", "sim://a?duration=1000&&width=2", true, "no value"},
      {"repeated setting", "sim://a?width=2&width=3", true, "twice"},
      {"letters", "sim://a?duration=abc", true, "duration"},
      {"empty number", "sim://a?duration=", true, "duration"},
      {"plus sign", "sim://a?duration=+5", true, "duration"},
      {"minus sign", "sim://a?prepare=-5", true, "prepare"},
      {"fraction", "sim://a?width=1.5", true, "width"},
      {"encoded space", "sim://a?height=%2010", true, "height"},
      {"trailing junk", "sim://a?height=10px", true, "height"},
      {"overflow", "sim://a?duration=99999999999999999999999", true, "duration"},
      {"zero duration", "sim://a?duration=0", true, "duration"},
      {"duration over a day", "sim://a?duration=86400001", true, "duration"},
      {"zero width", "sim://a?width=0", true, "width"},
      {"huge height", "sim://a?height=16385", true, "height"},
      {"prepare over an hour", "sim://a?prepare=3600001", true, "prepare"},
      {"stall without colon", "sim://a?stall=1000", true, "stall"},
      {"stall at the end", "sim://a?duration=1000&stall=1000:5", true, "stall"},
      {"stall too long", "sim://a?stall=10:3600001", true, "stall"},
      {"stall list with a gap", "sim://a?stall=10:5,", true, "stall"},
      {"fail not an error code", "sim://a?fail=-2302", true, "error codes"},
      {"fail positive", "sim://a?fail=2006", true, "error codes"},
      {"fail overflow", "sim://a?fail=-99999999999", true, "error codes"},
      {"failAt without fail", "sim://a?failAt=10", true, "failAt needs fail"},
      {"failAt past the end", "sim://a?duration=1000&fail=-2301&failAt=1001", true, "failAt"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    SimSourceParse parse = parseSimSource(c.url);
    EXPECT_EQ(parse.isSim, c.isSim);
    if (*c.errorPart == '\0') {
      EXPECT_EQ(parse.error, "");
    } else {
      EXPECT_NE(parse.error.find(c.errorPart), std::string::npos) << parse.error;
    }
  }

  SimSource plain;
  plain.name = "clip";
  EXPECT_EQ(parseSimSource("sim://clip").source, plain);
  SimSourceParse full = parseSimSource(
      "sim://movie?stall=5000:300,2000:100&duration=9000&width=640&height=360&prepare=0&"
      "fail=-6001&failAt=9000");
  ASSERT_EQ(full.error, "");
  SimSource expected;
  expected.name = "movie";
  expected.durationMs = 9000;
  expected.width = 640;
  expected.height = 360;
  expected.prepareMs = 0;
  expected.stalls = {{2000, 100}, {5000, 300}};
  expected.failCode = -6001;
  expected.failAtMs = 9000;
  EXPECT_EQ(full.source, expected);
}

// Catches events out of the vendor's order, ticks at the wrong cadence or with wrong
// measurements, readings that do not follow the timeline, a missing or repeated end, and a
// player that keeps ticking (or keeps tasks) after the end.
TEST_F(SimPlayerTest, PlainPlayGoesThroughTheWholeLife) {
  start("sim://clip?duration=2500&width=640&height=360&prepare=300");
  EXPECT_TRUE(listener_.events.empty());  // nothing inside the start itself
  EXPECT_EQ(player().duration(), 0.0f);
  EXPECT_EQ(player().width(), 0);

  runTo(299);
  EXPECT_TRUE(listener_.events.empty());
  runTo(300);
  EXPECT_EQ(listener_.codes(), (std::vector<int32_t>{2013, 2009, 2003, 2004}));
  for (const Heard& h : listener_.events) EXPECT_EQ(h.time, 300);
  const ValueMap& size = listener_.events[1].param;
  EXPECT_EQ(intIn(size, "EVT_PARAM1"), 640);
  EXPECT_EQ(intIn(size, "EVT_PARAM2"), 360);
  EXPECT_EQ(player().width(), 640);
  EXPECT_EQ(player().height(), 360);
  EXPECT_EQ(player().duration(), 2.5f);

  runTo(800);
  EXPECT_EQ(positionMs(), 500);
  EXPECT_EQ(player().playableDuration(), 2.5f);  // buffered to the end

  runTo(10000);
  std::vector<Heard> ticks = listener_.with(2005);
  ASSERT_EQ(ticks.size(), 2u);
  EXPECT_EQ(ticks[0].time, 1300);
  EXPECT_EQ(intIn(ticks[0].param, "EVT_PLAY_PROGRESS_MS"), 1000);
  EXPECT_EQ(*ticks[0].param.find("EVT_PLAY_PROGRESS"), Value(1.0));
  EXPECT_EQ(*ticks[0].param.find("EVT_PLAY_DURATION"), Value(2.5));
  EXPECT_EQ(intIn(ticks[0].param, "EVT_PLAY_DURATION_MS"), 2500);
  EXPECT_EQ(intIn(ticks[0].param, "EVT_PLAYABLE_DURATION_MS"), 2500);
  EXPECT_EQ(ticks[1].time, 2300);

  std::vector<Heard> ends = listener_.with(2006);
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].time, 2800);
  EXPECT_EQ(intIn(ends[0].param, "EVT_PLAY_PROGRESS_MS"), 2500);
  EXPECT_EQ(listener_.events.back().code, 2006);
  EXPECT_EQ(player().state(), SimPlayer::State::kEnded);
  EXPECT_EQ(positionMs(), 2500);
  EXPECT_FALSE(loop_.hasPending());

  // Network status about once a second while playing, carrying the size.
  ASSERT_EQ(listener_.statuses.size(), 2u);
  EXPECT_EQ(listener_.statuses[0].time, 1300);
  EXPECT_EQ(intIn(listener_.statuses[0].param, "VIDEO_WIDTH"), 640);
  EXPECT_EQ(intIn(listener_.statuses[0].param, "VIDEO_HEIGHT"), 360);
}

// Catches a looping player that ends anyway, plays on from where the start began rather than
// from 0, shows its first frame again, tells a pass's end at the wrong moment or position, or
// keeps looping once told not to.
TEST_F(SimPlayerTest, ALoopingPlayerPlaysOnFromTheStartAtEachEnd) {
  player().setLoop(true);
  player().setStartTime(0.5);
  start("sim://clip?duration=2000&prepare=0");
  runTo(4999);
  std::vector<Heard> passes = listener_.with(vod_event::kLoopPassEnd);
  ASSERT_EQ(passes.size(), 2u);
  EXPECT_EQ(passes[0].time, 1500);
  EXPECT_EQ(passes[1].time, 3500);
  EXPECT_EQ(intIn(passes[0].param, "EVT_PLAY_PROGRESS_MS"), 2000);
  EXPECT_TRUE(listener_.with(vod_event::kPlayEnd).empty());
  EXPECT_EQ(listener_.with(vod_event::kFirstFrame).size(), 1u);
  EXPECT_EQ(player().state(), SimPlayer::State::kPlaying);
  EXPECT_EQ(positionMs(), 1499);

  player().setLoop(false);
  runTo(8000);
  EXPECT_EQ(listener_.with(vod_event::kLoopPassEnd).size(), 2u);
  std::vector<Heard> ends = listener_.with(vod_event::kPlayEnd);
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].time, 5500);
  EXPECT_EQ(player().state(), SimPlayer::State::kEnded);
}

// Catches a player that plays without being asked, moves while waiting, ignores the start
// time, waits for resume to decode its first frame (the vendor's shows it while paused), or
// shows its first frame again when resumed.
TEST_F(SimPlayerTest, WithoutAutoPlayItPreparesAndWaitsForResume) {
  player().setIsAutoPlay(false);
  player().setStartTime(1.5);
  std::vector<SimPlayer::State> statesAtCallbacks;
  listener_.onEvent = [&](int32_t) { statesAtCallbacks.push_back(player().state()); };
  start("sim://clip?duration=10000&prepare=100");
  runTo(5000);
  EXPECT_EQ(listener_.codes(), (std::vector<int32_t>{2013, 2009, 2003}));
  for (const Heard& h : listener_.events) EXPECT_EQ(h.time, 100);
  EXPECT_EQ(statesAtCallbacks, std::vector<SimPlayer::State>(3, SimPlayer::State::kPrepared));
  EXPECT_EQ(intIn(listener_.with(2003)[0].param, "EVT_PLAY_PROGRESS_MS"), 1500);
  EXPECT_EQ(player().state(), SimPlayer::State::kPrepared);
  EXPECT_EQ(positionMs(), 1500);
  EXPECT_TRUE(listener_.statuses.empty());
  EXPECT_FALSE(loop_.hasPending());
  listener_.onEvent = nullptr;

  player().resume();
  EXPECT_EQ(listener_.codes().size(), 3u);  // not inside the call
  loop_.runUntilIdle();
  EXPECT_EQ(listener_.codes(), (std::vector<int32_t>{2013, 2009, 2003, 2004}));
  runTo(6000);
  EXPECT_EQ(positionMs(), 2500);
  ASSERT_EQ(listener_.with(2005).size(), 1u);
  EXPECT_EQ(intIn(listener_.with(2005)[0].param, "EVT_PLAY_PROGRESS_MS"), 2500);

  // The start time serves one start only.
  player().stopPlay();
  start("sim://clip?prepare=0");
  loop_.runUntilIdle();
  EXPECT_EQ(positionMs(), 0);
}

// Catches a pause that lets the position or the ticks run on, a resume that jumps or forgets
// to report playing again, and a pause before the first frame that is not honoured.
TEST_F(SimPlayerTest, PauseStopsProgressAndResumeContinuesIt) {
  start("sim://clip?duration=60000&prepare=0");
  runTo(1500);
  player().pause();
  EXPECT_EQ(player().state(), SimPlayer::State::kPaused);
  const size_t heardAtPause = listener_.events.size();
  runTo(9000);
  EXPECT_EQ(listener_.events.size(), heardAtPause);
  EXPECT_EQ(positionMs(), 1500);
  const size_t statusesAtPause = listener_.statuses.size();

  player().resume();
  runTo(9000 + 1000);
  const std::vector<int32_t> codes = listener_.codes();
  const std::vector<int32_t> after(codes.begin() + static_cast<long>(heardAtPause), codes.end());
  EXPECT_EQ(after, (std::vector<int32_t>{2004, 2005}));
  EXPECT_EQ(intIn(listener_.events.back().param, "EVT_PLAY_PROGRESS_MS"), 2500);
  EXPECT_EQ(listener_.statuses.size(), statusesAtPause + 1);

  // Paused while preparing: it prepares, shows its first frame and then waits.
  player().stopPlay();
  listener_.events.clear();
  start("sim://clip?prepare=200");
  player().pause();
  runTo(loop_.now() + 5000);
  EXPECT_EQ(listener_.codes(), (std::vector<int32_t>{2013, 2009, 2003}));
}

// Catches a seek that does not move the readings at once, is not clamped, accepts NaN, lets a
// stall it jumped over still happen, or brings an ended player back to playing by itself.
TEST_F(SimPlayerTest, SeekMovesThePosition) {
  start("sim://clip?duration=20000&prepare=0&stall=5000:1000");
  runTo(1000);
  player().seek(8.0f);
  EXPECT_EQ(positionMs(), 8000);
  runTo(1000 + SimPlayer::kSeekMs);
  EXPECT_EQ(positionMs(), 8000);  // held while the seek completes
  runTo(3000);
  EXPECT_EQ(positionMs(), 8000 + 2000 - SimPlayer::kSeekMs);
  EXPECT_TRUE(listener_.with(2007).empty());

  player().seek(std::nanf(""));
  EXPECT_EQ(positionMs(), 9900);
  player().seek(-3.0f);
  EXPECT_EQ(positionMs(), 0);
  player().seek(1e30f);
  EXPECT_EQ(positionMs(), 20000);
  runTo(4000);
  ASSERT_EQ(listener_.with(2006).size(), 1u);

  player().seek(2.0f);
  EXPECT_EQ(player().state(), SimPlayer::State::kPaused);
  runTo(6000);
  EXPECT_EQ(positionMs(), 2000);
  player().resume();
  runTo(7000);
  EXPECT_EQ(positionMs(), 3000);
}

// Catches a rate that does not scale progress, is applied late, or lets a non-positive or NaN
// rate stop or reverse playback; and an end that does not come sooner at a higher rate.
TEST_F(SimPlayerTest, RateScalesProgress) {
  start("sim://clip?duration=10000&prepare=0");
  runTo(1000);
  player().setRate(2.0f);
  runTo(2000);
  EXPECT_EQ(positionMs(), 3000);
  for (float bad : {0.0f, -1.0f, std::nanf("")}) {
    player().setRate(bad);
  }
  runTo(3000);
  EXPECT_EQ(positionMs(), 5000);
  EXPECT_EQ(intIn(listener_.with(2005).back().param, "EVT_PLAY_PROGRESS_MS"), 5000);
  runTo(20000);
  ASSERT_EQ(listener_.with(2006).size(), 1u);
  EXPECT_EQ(listener_.with(2006)[0].time, 5500);

  // Held within its range rather than stalling the timeline.
  player().stopPlay();
  player().setRate(1e-9f);
  start("sim://clip?duration=1000&prepare=0");
  runTo(loop_.now() + 1000);
  EXPECT_EQ(positionMs(), 10);
}

// Catches a stall that does not report loading and its end, keeps ticking or moving while
// stalled, reports a full buffer while it is empty, or loses time after it.
TEST_F(SimPlayerTest, StallReportsLoadingThenLoadingEnd) {
  start("sim://clip?duration=10000&prepare=0&stall=1500:2000");
  runTo(8000);
  std::vector<Heard> stalls = listener_.with(2007);
  std::vector<Heard> ends = listener_.with(2014);
  ASSERT_EQ(stalls.size(), 1u);
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(stalls[0].time, 1500);
  EXPECT_EQ(intIn(stalls[0].param, "EVT_PLAY_PROGRESS_MS"), 1500);
  EXPECT_EQ(intIn(stalls[0].param, "EVT_PLAYABLE_DURATION_MS"), 1500);
  EXPECT_EQ(ends[0].time, 3500);

  std::vector<int64_t> tickTimes;
  for (const Heard& h : listener_.with(2005)) tickTimes.push_back(h.time);
  EXPECT_EQ(tickTimes, (std::vector<int64_t>{1000, 4500, 5500, 6500, 7500}));
  EXPECT_EQ(intIn(listener_.with(2005)[1].param, "EVT_PLAY_PROGRESS_MS"), 2500);
  EXPECT_EQ(positionMs(), 6000);
}

// Catches a failure not reported with the source's code and a message, a failure that still
// prepares first, a player that keeps playing or ticking after failing, and a failure point
// reached at the wrong position.
TEST_F(SimPlayerTest, FailsWithTheSourcesCode) {
  start("sim://broken?fail=-2305&prepare=400");
  runTo(5000);
  ASSERT_EQ(listener_.codes(), (std::vector<int32_t>{-2305}));
  EXPECT_EQ(listener_.events[0].time, 400);
  ASSERT_NE(textIn(listener_.events[0].param, "EVT_MSG"), nullptr);
  EXPECT_NE(textIn(listener_.events[0].param, "EVT_MSG")->find("broken"), std::string::npos);
  EXPECT_EQ(player().state(), SimPlayer::State::kFailed);

  listener_.events.clear();
  start("sim://cut?fail=-6001&failAt=1500&prepare=0");
  runTo(loop_.now() + 10000);
  EXPECT_EQ(listener_.codes(), (std::vector<int32_t>{2013, 2009, 2003, 2004, 2005, -6001}));
  const Heard& failure = listener_.events.back();
  EXPECT_EQ(failure.time, 5000 + 1500);
  EXPECT_EQ(intIn(failure.param, "EVT_PLAY_PROGRESS_MS"), 1500);
  EXPECT_NE(textIn(failure.param, "EVT_MSG"), nullptr);
  EXPECT_EQ(positionMs(), 1500);
  EXPECT_FALSE(loop_.hasPending());
}

// Catches a source that is not a sim source being played, refused at the start, or failed
// inside the start; and a malformed sim source that does not say what is wrong with it.
TEST_F(SimPlayerTest, SourcesItCannotPlayFailShortlyAfterTheStart) {
  struct Case {
    const char* name;
    const char* url;
    const char* messagePart;
  };
  const Case kCases[] = {
      {"another scheme", "https://cdn.example.com/v.m3u8", "cannot reach"},
      {"malformed sim", "sim://clip?duration=-1", "duration"},
      {"unknown sim setting", "sim://clip?loop=1", "loop"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    listener_.events.clear();
    start(c.url);
    EXPECT_TRUE(listener_.events.empty());
    const int64_t started = loop_.now();
    runTo(started + 10000);
    ASSERT_EQ(listener_.events.size(), 1u);
    const Heard& h = listener_.events[0];
    EXPECT_EQ(h.code, SimPlayer::kUnreachableCode);
    EXPECT_EQ(h.time, started + SimPlayer::kUnreachableMs);
    const std::string* message = textIn(h.param, "EVT_MSG");
    ASSERT_NE(message, nullptr);
    EXPECT_NE(message->find(c.messagePart), std::string::npos) << *message;
    EXPECT_EQ(player().duration(), 0.0f);
  }
}

// Catches a stop that leaves tasks or ticks behind, readings that still show the old source,
// and a restart that lets the previous course's events leak into the new one.
TEST_F(SimPlayerTest, StopPlayCancelsEverything) {
  start("sim://clip?prepare=0&stall=3000:500");
  runTo(2500);
  player().stopPlay();
  const size_t heard = listener_.events.size();
  const size_t statuses = listener_.statuses.size();
  EXPECT_FALSE(loop_.hasPending());
  runTo(20000);
  EXPECT_EQ(listener_.events.size(), heard);
  EXPECT_EQ(listener_.statuses.size(), statuses);
  EXPECT_EQ(player().currentPlaybackTime(), 0.0f);
  EXPECT_EQ(player().duration(), 0.0f);
  EXPECT_EQ(player().width(), 0);

  // Started again mid-play: only the new course's events follow.
  start("sim://first?prepare=0");
  runTo(21500);
  listener_.events.clear();
  start("sim://second?prepare=1000&duration=4000");
  runTo(30000);
  EXPECT_EQ(listener_.codes(),
            (std::vector<int32_t>{2013, 2009, 2003, 2004, 2005, 2005, 2005, 2005, 2006}));
  EXPECT_EQ(listener_.events[0].time, 22500);
}

// Catches pending tasks that run on a destroyed player (a use after free under ASan), and a
// player that misbehaves once its loop's clock is gone.
TEST_F(SimPlayerTest, OutlivedTasksAndAGoneClockAreSafe) {
  start("sim://clip?prepare=100");
  runTo(500);
  player_.reset();
  runTo(5000);
  EXPECT_EQ(listener_.codes(), (std::vector<int32_t>{2013, 2009, 2003, 2004}));

  // The clock goes while tasks are pending and the loop runs on: they must not act, and the
  // player can still be driven and destroyed.
  auto player = std::make_unique<SimPlayer>(clock_);
  player->setVodDelegate(&listener_);
  ASSERT_EQ(player->startVodPlay("sim://clip?prepare=100"), 0);
  listener_.events.clear();
  clock_.reset();
  runTo(10000);
  EXPECT_TRUE(listener_.events.empty());
  EXPECT_EQ(player->startVodPlay("sim://again"), 0);
  player->pause();
  player->resume();
  player->seek(1.0f);
  player->setRate(2.0f);
  player->currentPlaybackTime();
  player->stopPlay();
  player.reset();
  runTo(20000);
  EXPECT_TRUE(listener_.events.empty());
}

// Catches events sent after a listener stopped, paused, restarted or destroyed the player from
// inside a callback, and a player that crashes on such re-entry.
TEST_F(SimPlayerTest, CallbacksMayReenterThePlayer) {
  struct Case {
    const char* name;
    int32_t atCode;
    std::function<void(std::unique_ptr<SimPlayer>&)> act;
    std::vector<int32_t> expected;
  };
  const Case kCases[] = {
      {"stop on prepared", 2013, [](std::unique_ptr<SimPlayer>& p) { p->stopPlay(); }, {2013}},
      {"stop on first frame",
       2003,
       [](std::unique_ptr<SimPlayer>& p) { p->stopPlay(); },
       {2013, 2009, 2003}},
      {"pause on playing",
       2004,
       [](std::unique_ptr<SimPlayer>& p) { p->pause(); },
       {2013, 2009, 2003, 2004}},
      {"destroy on video size",
       2009,
       [](std::unique_ptr<SimPlayer>& p) { p.reset(); },
       {2013, 2009}},
      {"destroy on tick",
       2005,
       [](std::unique_ptr<SimPlayer>& p) { p.reset(); },
       {2013, 2009, 2003, 2004, 2005}},
      {"restart on end",
       2006,
       [](std::unique_ptr<SimPlayer>& p) { p->startVodPlay("sim://next?fail=-6003&prepare=0"); },
       {2013, 2009, 2003, 2004, 2005, 2006, -6003}},
  };
  TXVodPlayConfig config;
  config.setProgressInterval(1000.0);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    player_ = std::make_unique<SimPlayer>(clock_);
    player_->setVodDelegate(&listener_);
    player_->setConfig(config);
    listener_.events.clear();
    bool acted = false;
    listener_.onEvent = [&](int32_t code) {
      if (code == c.atCode && !acted) {
        acted = true;
        c.act(player_);
      }
    };
    start("sim://clip?duration=1500&prepare=0");
    runTo(loop_.now() + 20000);
    EXPECT_EQ(listener_.codes(), c.expected);
  }

  // Destroyed from a network status report.
  listener_.onEvent = nullptr;
  player_ = std::make_unique<SimPlayer>(clock_);
  player_->setVodDelegate(&listener_);
  listener_.statuses.clear();
  size_t heardBefore = 0;
  listener_.onStatus = [&] {
    heardBefore = listener_.events.size();
    player_.reset();
  };
  start("sim://clip?prepare=0");
  runTo(loop_.now() + 5000);
  EXPECT_EQ(player_, nullptr);
  EXPECT_EQ(listener_.statuses.size(), 1u);
  EXPECT_EQ(listener_.events.size(), heardBefore);
}

// Catches a progress interval taken in the wrong unit, an unset one that stops ticking, or an
// extreme one that ticks without pause or overflows the schedule.
TEST_F(SimPlayerTest, ProgressIntervalComesFromTheConfig) {
  struct Case {
    const char* name;
    double interval;
    int64_t firstTickAfter;
  };
  const Case kCases[] = {
      {"as configured", 250.0, 250},
      {"unset", 0.0, SimPlayer::kDefaultProgressIntervalMs},
      {"negative", -5.0, SimPlayer::kDefaultProgressIntervalMs},
      {"not a number", std::nan(""), SimPlayer::kDefaultProgressIntervalMs},
      {"too fast", 1.0, SimPlayer::kMinProgressIntervalMs},
      {"huge", std::numeric_limits<double>::infinity(), kSimMaxWaitMs},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TXVodPlayConfig config;
    config.setProgressInterval(c.interval);
    player().setConfig(config);
    listener_.events.clear();
    start("sim://clip?prepare=0&duration=86400000");
    const int64_t started = loop_.now();
    runTo(started + c.firstTickAfter - 1);
    EXPECT_TRUE(listener_.with(2005).empty());
    runTo(started + c.firstTickAfter);
    ASSERT_EQ(listener_.with(2005).size(), 1u);
    player().stopPlay();
  }
}

// Catches a player that posts its steps for the very end of the clock's range, where the loop
// would run them again and again without the clock moving.
TEST_F(SimPlayerTest, EndsAtTheEndOfTheClock) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  loop_.advance(kMax - 50);
  start("sim://clip?prepare=0&stall=0:10");
  loop_.advance(kMax);
  EXPECT_EQ(loop_.now(), kMax);
  EXPECT_EQ(listener_.codes(), (std::vector<int32_t>{2013, 2009, 2003, 2004, 2007, 2014}));
  EXPECT_FALSE(loop_.hasPending());
}

// Catches pins that do not override the timeline, a pinned start result that is not returned
// once (or that still starts playback, or leaves the source before it playing, where a refused
// start leaves the player idle), and a maker that hides its players from the watcher.
TEST_F(SimPlayerTest, PinsAndTheMaker) {
  player().pins().currentPlaybackTime = 7.5f;
  player().pins().width = 0;
  start("sim://clip?prepare=0");
  runTo(2000);
  EXPECT_EQ(player().currentPlaybackTime(), 7.5f);
  EXPECT_EQ(player().width(), 0);
  EXPECT_EQ(player().height(), 720);

  listener_.events.clear();
  player().setNextStartResult(-4);
  EXPECT_EQ(player().startVodPlay("sim://clip?prepare=0"), -4);
  EXPECT_EQ(player().state(), SimPlayer::State::kIdle);
  EXPECT_EQ(player().duration(), 0.0f);
  runTo(3000);
  EXPECT_TRUE(listener_.events.empty());
  EXPECT_EQ(player().startVodPlay("sim://clip?prepare=0"), 0);

  std::vector<std::weak_ptr<const void>> made;
  TXVodPlayerMaker maker =
      makeSimPlayerMaker(clock_, [&](SimPlayer& p) { made.push_back(p.liveness()); });
  std::unique_ptr<TXVodPlayer> a = maker();
  std::unique_ptr<TXVodPlayer> b = maker();
  ASSERT_EQ(made.size(), 2u);
  a.reset();
  EXPECT_TRUE(made[0].expired());
  EXPECT_FALSE(made[1].expired());
}

}  // namespace
}  // namespace vyn
