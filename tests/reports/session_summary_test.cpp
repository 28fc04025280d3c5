#include "reports/session_summary.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cli/runner.h"
#include "json/json_value.h"
#include "support/host_run.h"

namespace vyn {
namespace {

struct ProgramRun {
  int status = 0;
  std::vector<Json> lines;  // every output line
  std::string text;
  std::string err;
};

ProgramRun runProgram(const std::string& scenario, std::vector<std::string> args) {
  args.push_back("-");
  HostRun run = runHost(args, scenario);
  ProgramRun r;
  r.status = run.status;
  r.text = std::move(run.out);
  r.err = std::move(run.err);
  r.lines = jsonLines(r.text);
  return r;
}

// The {"summary": ...} objects, checking that they come after every other line.
std::vector<Json> summariesOf(const ProgramRun& r) {
  std::vector<Json> found;
  for (const Json& j : r.lines) {
    if (j.contains("summary")) {
      found.push_back(j["summary"]);
    } else {
      EXPECT_TRUE(found.empty()) << "a transcript line after the summary: " << dumpJson(j);
    }
  }
  return found;
}

std::vector<Json> summaries(const std::string& scenario) {
  const ProgramRun r = runProgram(scenario, {"--json", "--summary"});
  EXPECT_EQ(r.status, 0) << r.err;
  return summariesOf(r);
}

// Every key of `expected` has that value in `actual`.
void expectFigures(const Json& actual, const Json& expected) {
  for (const auto& [key, value] : expected.items()) {
    ASSERT_TRUE(actual.contains(key)) << key << " missing in " << dumpJson(actual);
    EXPECT_EQ(actual[key], value) << key << " in " << dumpJson(actual);
  }
}

// The timings of the simulated player: it prepares for 300 ms, then plays at 1x on the virtual
// clock and holds each stall for as long as the source says.
struct FiguresCase {
  const char* name;
  const char* scenario;
  const char* expected;  // a JSON list: the figures of each session, in order
};
const FiguresCase kFiguresCases[] = {
    {"two stalls",
     R"({"create": 1, "args": {"controllerId": 3}}
{"call": 1, "method": "load", "args": {"url": "sim://clip?duration=4000&stall=1500:800,2500:400"}}
{"advance": 6000}
)",
     // Plays 0.3s-1.8s, stalls to 2.6s, plays to 3.6s, stalls to 4.0s, plays to the end at 5.5s.
     R"([{"controllerId": 3, "views": [1], "loads": 1, "timeToFirstFrameMs": 300,
          "viewToFirstFrameMs": 300, "rebuffers": 2, "rebufferMs": 1200, "seeks": 0, "errors": [], "ended": true,
          "playingMs": 4000}])"},
    {"seek during play",
     R"({"create": 1}
{"call": 1, "method": "load", "args": {"url": "sim://clip?duration=5000&stall=4000:500"}}
{"advance": 1000}
{"call": 1, "method": "seekTo", "args": {"positionMs": 3000}}
{"advance": 4000}
)",
     // The seek's own buffering is no rebuffer; the stall after it is. The seek holds the
     // picture for 0.1s (still playing), so the stall comes at 2.1s and the end at 3.6s.
     R"([{"controllerId": 1, "views": [1], "loads": 1, "timeToFirstFrameMs": 300,
          "rebuffers": 1, "rebufferMs": 500, "seeks": 1, "ended": true, "playingMs": 2800}])"},
    {"rebuild mid-play",
     R"({"create": 1, "args": {"controllerId": 7}}
{"call": 1, "method": "load", "args": {"url": "sim://clip?duration=3000"}}
{"advance": 1000}
{"destroy": 1}
{"advance": 500}
{"create": 2, "args": {"controllerId": 7}}
{"call": 2, "method": "pause"}
{"advance": 1000}
{"call": 2, "method": "play"}
{"advance": 3000}
)",
     // One session through the rebuild: plays 0.3s-1.5s, paused for 1s, plays to the end at 4.3s.
     R"([{"controllerId": 7, "views": [1, 2], "loads": 1, "timeToFirstFrameMs": 300,
          "rebuffers": 0, "rebufferMs": 0, "ended": true, "playingMs": 3000}])"},
    {"errors",
     R"({"create": 1, "args": {"controllerId": 9}}
{"call": 1, "method": "load", "args": {"url": "sim://b?duration=5000&fail=-2301&failAt=1000"}}
{"advance": 2000}
{"call": 1, "method": "load", "args": {"url": "https://example.invalid/v.m3u8"}}
{"advance": 500}
)",
     // The first source fails a second into play; the second never shows a frame.
     R"([{"controllerId": 9, "loads": 2, "timeToFirstFrameMs": null, "errors": [-2301, -2301],
          "ended": false, "playingMs": 1000, "rebuffers": 0}])"},
    {"dispose and create again",
     R"({"create": 1, "args": {"controllerId": 7}}
{"call": 1, "method": "load", "args": {"url": "sim://clip?duration=3000"}}
{"advance": 1000}
{"call": 1, "method": "dispose"}
{"call": 1, "method": "play"}
{"advance": 1000}
{"destroy": 1}
{"create": 2, "args": {"controllerId": 7}}
{"advance": 1000}
)",
     // Playing ends at dispose; the released session hears no more, and view 2 starts anew.
     R"([{"controllerId": 7, "views": [1], "loads": 1, "playingMs": 700, "ended": false},
         {"controllerId": 7, "views": [2], "loads": 0, "timeToFirstFrameMs": null,
          "playingMs": 0, "events": 1}])"},
    {"dispose from a stale view",
     R"({"create": 1, "args": {"controllerId": 5}}
{"create": 2, "args": {"controllerId": 5}}
{"call": 1, "method": "dispose"}
{"create": 3, "args": {"controllerId": 5}}
{"call": 2, "method": "dispose"}
{"create": 4, "args": {"controllerId": 5}}
)",
     // View 2 still holds the first session, but its dispose ends the one the store holds now.
     R"([{"controllerId": 5, "views": [1, 2]}, {"controllerId": 5, "views": [3]},
         {"controllerId": 5, "views": [4]}])"},
    {"a stall ended at once",
     R"({"create": 1}
{"call": 1, "method": "load", "args": {"url": "sim://clip?duration=3000&stall=1000:2000"}}
{"advance": 1300}
{"call": 1, "method": "setPlaybackSpeed", "args": {"speed": 1.0}}
{"advance": 5000}
)",
     // The stall begins at 1.3s and the speed change's event, not buffering, ends it there.
     R"([{"rebuffers": 1, "rebufferMs": 0}])"},
    {"a stall open at the end",
     R"({"create": 1}
{"call": 1, "method": "load", "args": {"url": "sim://clip?duration=4000&stall=1000:5000"}}
{"advance": 2000}
)",
     // Stalls at 1.3s and is still stalled when the run ends at 2s.
     R"([{"rebuffers": 1, "rebufferMs": 700, "playingMs": 1000, "ended": false}])"},
    {"prepared before its view",
     R"({"sessions": "prepare", "args": {"controllerId": 5, "url": "sim://clip?duration=3000"}}
{"advance": 1000}
{"create": 1, "args": {"controllerId": 5, "waitForListen": true}}
{"call": 1, "method": "listen"}
{"call": 1, "method": "play"}
{"advance": 4000}
)",
     // Prepared at 0s; the view hears of the first frame as it listens at 1s (0 ms after its
     // creation) and plays to 4s. Its events: progress, ready, diagnostic, firstFrame, playing
     // twice, three ticks and ended. From the UI: the prepare (61 bytes), the listen (9) and the
     // play (7).
     R"([{"controllerId": 5, "views": [1], "loads": 0, "prepares": 1, "timeToFirstFrameMs": 1000,
          "viewToFirstFrameMs": 0,
          "ended": true, "playingMs": 3000, "events": 10, "bytesFromUi": 77}])"},
    {"prepared before its view, which does not wait for listen",
     R"({"sessions": "prepare", "args": {"controllerId": 5, "url": "sim://clip?duration=3000"}}
{"advance": 1000}
{"create": 1, "args": {"controllerId": 5}}
)",
     // The UI hears the view's channel once the creation is answered: of the progress, ready,
     // diagnostic and firstFrame the view sent while it was made, the host's one-message buffer
     // kept the last. What the UI never received counts nowhere.
     R"([{"controllerId": 5, "views": [1], "timeToFirstFrameMs": 1000, "events": 1}])"},
    {"prepared, never shown, disposed on the channel",
     R"({"sessions": "prepare", "args": {"controllerId": 6, "url": "sim://a"}}
{"advance": 500}
{"sessions": "prepare", "args": {"controllerId": 6, "url": "sim://b"}}
{"sessions": "prepare", "args": {"controllerId": 6}}
{"sessions": "dispose", "args": {"controllerId": 6}}
{"create": 1, "args": {"controllerId": 6}}
)",
     // Each call that names the session counts, as "load" calls do, the one without a url too;
     // the view after dispose has a new session. Replies: three successes of two bytes and the
     // error, 63.
     R"([{"controllerId": 6, "views": [], "prepares": 3, "timeToFirstFrameMs": null, "events": 0,
          "bytesToUi": 69},
         {"controllerId": 6, "views": [1], "prepares": 0}])"},
};

// Catches figures that do not follow the playback on the virtual clock: rebuffers counted from
// a seek's own buffering, time playing that runs through stalls, pauses or dispose, a time to
// first frame from the wrong load, sessions split by a rebuild or merged across a dispose.
TEST(SessionSummaryTest, FiguresFollowThePlayback) {
  for (const FiguresCase& c : kFiguresCases) {
    SCOPED_TRACE(c.name);
    const std::vector<Json> actual = summaries(c.scenario);
    Decoded<Json> expected = parseJson(c.expected);
    ASSERT_TRUE(expected.ok()) << expected.error();
    ASSERT_EQ(actual.size(), expected.value().size());
    for (size_t i = 0; i < actual.size(); ++i) expectFigures(actual[i], expected.value()[i]);
  }
}

// Catches sessions keyed otherwise than the plugin keys them.
TEST(SessionSummaryTest, SessionsAreKeyedAsThePluginKeysThem) {
  struct Case {
    const char* name;
    const char* args;  // the creation arguments of view 5, or "" for none
    int64_t controllerId;
  };
  const Case kCases[] = {
      {"an integer", R"({"controllerId": -3})", -3},
      {"a float, truncated", R"({"controllerId": 7.9})", 7},
      {"an int64", R"({"controllerId": {"$int64": 9000000000}})", 9000000000},
      {"text is no number", R"({"controllerId": "7"})", 5},
      {"no controller id", R"({"backgroundColor": 1})", 5},
      {"no arguments", "", 5},
      {"not a map", "[7]", 5},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string create = std::string(c.args).empty()
                                   ? std::string(R"({"create": 5})")
                                   : std::string(R"({"create": 5, "args": )") + c.args + "}";
    const std::vector<Json> s = summaries(create + "\n");
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0]["controllerId"], c.controllerId);
  }
  // A truncated float names the same session as the integer.
  const std::vector<Json> shared = summaries(
      "{\"create\": 1, \"args\": {\"controllerId\": 7.9}}\n"
      "{\"create\": 2, \"args\": {\"controllerId\": 7}}\n");
  ASSERT_EQ(shared.size(), 1u);
  EXPECT_EQ(dumpJson(shared[0]["views"]), "[1,2]");
}

// Catches bytes and events put on the wrong session, or bytes left out: each session's figures
// must add up to what its views' channels carried, as --wire prints it.
TEST(SessionSummaryTest, BytesAndEventsAreWhatCrossedTheSessionsChannels) {
  const char kScenario[] =
      "{\"create\": 1, \"args\": {\"controllerId\": 10}}\n"
      "{\"create\": 2, \"args\": {\"controllerId\": 20}}\n"
      "{\"call\": 1, \"method\": \"load\", \"args\": {\"url\": \"sim://a?duration=2000\"}}\n"
      "{\"advance\": 700}\n"
      "{\"destroy\": 1}\n"
      "{\"create\": 3, \"args\": {\"controllerId\": 10}}\n"
      "{\"call\": 2, \"method\": \"setVolume\", \"args\": {\"volume\": 0.5}}\n"
      "{\"call\": 2, \"method\": \"rewind\"}\n"
      "{\"call\": 3, \"method\": \"seekTo\", \"args\": {\"positionMs\": 100}}\n"
      "{\"advance\": 3000}\n";
  const ProgramRun r = runProgram(kScenario, {"--json", "--wire", "--summary"});
  ASSERT_EQ(r.status, 0) << r.err;
  struct Sums {
    uint64_t toUi = 0;
    uint64_t fromUi = 0;
    uint64_t events = 0;
  };
  Sums ten;
  Sums twenty;
  for (const Json& j : r.lines) {
    if (!j.contains("bytes")) continue;
    Sums& sums = j["view"] == 2 ? twenty : ten;
    const uint64_t bytes = j["bytes"].get<std::string>().size() / 2;
    if (j.contains("call")) {
      sums.fromUi += bytes;
    } else {
      sums.toUi += bytes;
      if (j.contains("event")) ++sums.events;
    }
  }
  const std::vector<Json> s = summariesOf(r);
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0]["controllerId"], 10);
  EXPECT_EQ(s[0]["bytesToUi"], ten.toUi);
  EXPECT_EQ(s[0]["bytesFromUi"], ten.fromUi);
  EXPECT_EQ(s[0]["events"], ten.events);
  EXPECT_EQ(s[1]["controllerId"], 20);
  EXPECT_EQ(s[1]["bytesToUi"], twenty.toUi);
  EXPECT_EQ(s[1]["bytesFromUi"], twenty.fromUi);
  EXPECT_EQ(s[1]["events"], twenty.events);
  EXPECT_GT(twenty.fromUi, 0u);
}

// Catches a summary lost when the run stops on a bad line, or one that keeps counting past it.
TEST(SessionSummaryTest, ARunStoppedOnABadLineStillSumsUpWhatRan) {
  const ProgramRun r = runProgram(
      "{\"create\": 1}\n"
      "{\"call\": 1, \"method\": \"load\", \"args\": {\"url\": \"sim://a?duration=5000\"}}\n"
      "{\"advance\": 1000}\n"
      "{\"call\": 9, \"method\": \"play\"}\n"
      "{\"advance\": 1000}\n",
      {"--json", "--summary"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("line 4: there is no view 9"), std::string::npos) << r.err;
  const std::vector<Json> s = summariesOf(r);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0]["playingMs"], 700);
}

// Catches a readable summary that is not one line per session, or that loses its figures.
TEST(SessionSummaryTest, ReadableSummaryIsOneLinePerSession) {
  const ProgramRun r = runProgram(
      "{\"create\": 1, \"args\": {\"controllerId\": 4}}\n"
      "{\"call\": 1, \"method\": \"load\", \"args\": {\"url\": \"sim://a?duration=1000\"}}\n"
      "{\"advance\": 2000}\n"
      "{\"create\": 2}\n"
      "{\"sessions\": \"prepare\", \"args\": {\"controllerId\": 5, \"url\": \"sim://b\"}}\n"
      "{\"advance\": 1000}\n"
      "{\"create\": 3, \"args\": {\"controllerId\": 5}}\n",
      {"--summary"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> lines;
  std::istringstream text(r.text);
  for (std::string line; std::getline(text, line);) {
    if (line.rfind("summary", 0) == 0) lines.push_back(line);
  }
  ASSERT_EQ(lines.size(), 3u) << r.text;
  EXPECT_EQ(r.text.substr(r.text.size() - lines[2].size() - 1), lines[2] + "\n");
  EXPECT_NE(lines[0].find("controller 4: view 1; 1 load, first frame after 0.300s; 0 rebuffers"),
            std::string::npos)
      << lines[0];
  EXPECT_NE(lines[0].find("; ended; playing 1.000s;"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("controller 2: view 2; 0 loads"), std::string::npos) << lines[1];
  // A prepared item's frame is told as its view binds: the wait a feed's user sees is the second.
  EXPECT_NE(lines[2].find("controller 5: view 3; 0 loads, 1 prepare, first frame after 1.000s "
                          "(0.000s after its view);"),
            std::string::npos)
      << lines[2];
}

// Catches a summary built from printed lines instead of items: with readable output and no
// --summary, the account must still see every item the runner made.
TEST(SessionSummaryTest, ObservesItemsWhateverIsWritten) {
  std::istringstream in(
      "{\"create\": 1}\n"
      "{\"call\": 1, \"method\": \"load\", \"args\": {\"url\": \"sim://a?duration=1000\"}}\n"
      "{\"advance\": 2000}\n");
  std::ostringstream out;
  std::ostringstream err;
  SessionSummary summary;
  ASSERT_EQ(runScenario(in, out, err, {}, {summary.observer()}), 0) << err.str();
  ASSERT_EQ(summary.sessions().size(), 1u);
  EXPECT_EQ(summary.endTime(), 2000);
  EXPECT_TRUE(summary.sessions()[0].ended);
  EXPECT_EQ(summary.playingMs(summary.sessions()[0]), 1000);
  EXPECT_EQ(out.str().find("summary"), std::string::npos);
}

}  // namespace
}  // namespace vyn
