#include "cli/runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "cli/program.h"
#include "json/json_value.h"
#include "support/host_run.h"
#include "support/value_printing.h"

namespace vyn {
namespace {

struct Outcome {
  int status = 0;
  std::vector<Json> lines;
  std::string text;
  std::string err;
};

Outcome run(const std::string& scenario, TranscriptOptions options) {
  std::istringstream in(scenario);
  std::ostringstream out;
  std::ostringstream err;
  Outcome r;
  r.status = runScenario(in, out, err, options);
  r.text = out.str();
  r.err = err.str();
  if (options.json) r.lines = allJsonLines(r.text);
  return r;
}

std::vector<Json> linesWith(const Outcome& r, const char* key) {
  std::vector<Json> found;
  for (const Json& j : r.lines) {
    if (j.contains(key)) found.push_back(j);
  }
  return found;
}

const char kShortStory[] =
    "{\"create\": 5, \"args\": {\"controllerId\": 900001}, \"frame\": [1, 2, 30, 40]}\n"
    "{\"call\": 5, \"method\": \"load\", \"args\": {\"url\": \"sim://s?duration=2000\"}}\n"
    "{\"advance\": 400}\n"
    "{\"destroy\": 5}\n"
    "{\"create\": 6, \"args\": {\"controllerId\": 900001}}\n"
    "{\"call\": 6, \"method\": \"play\"}\n"
    "{\"call\": 6, \"method\": \"nope\"}\n"
    "{\"player\": 1, \"set\": {\"currentPlaybackTime\": 1.25}}\n"
    "{\"player\": 1, \"playEvent\": -6001}\n";

// Catches lines out of order, a call's reply before its events, a rebuilt view that does not get
// the running session, and events that no longer decode to what crossed the wire.
TEST(RunnerTest, JsonTranscriptTellsTheStoryInOrder) {
  const Outcome r = run(kShortStory, {true, true, false});
  ASSERT_EQ(r.status, 0) << r.err;

  const std::vector<Json> created = linesWith(r, "created");
  ASSERT_EQ(created.size(), 2u);
  EXPECT_EQ(created[0]["view"], 5);
  EXPECT_EQ(created[0]["created"]["channel"], "vyn_tencent_player/view_5");
  EXPECT_EQ(created[0]["created"]["root"], 1);
  EXPECT_EQ(dumpJson(created[0]["created"]["frame"]), "[1.0,2.0,30.0,40.0]");
  EXPECT_EQ(dumpJson(created[0]["created"]["background"]), "[0.0,0.0,0.0,1.0]");
  EXPECT_EQ(created[1]["created"]["root"], 2);

  // One player: the rebuilt view rebinds its session, and the player draws into root 2 next.
  std::vector<std::string> widgets;
  for (const Json& op : linesWith(r, "op")) {
    EXPECT_EQ(op["player"], 1);
    if (op["op"] == "setupVideoWidget") widgets.push_back(dumpJson(op["args"]));
  }
  EXPECT_EQ(widgets, (std::vector<std::string>{"[1,0]", "[2,0]"}));

  // What view 5 and view 6 heard, in order, as type or reply.
  std::vector<std::string> heard;
  for (const Json& j : r.lines) {
    if (j.contains("event"))
      heard.push_back(std::to_string(j["view"].get<int>()) + " " +
                      j["event"]["type"].get<std::string>());
    if (j.contains("reply"))
      heard.push_back(std::to_string(j["view"].get<int>()) + " " + j["method"].get<std::string>() +
                      " " + j["reply"].get<std::string>());
  }
  const std::vector<std::string> expected = {
      "5 progress",
      "5 buffering",
      "5 load success",
      "5 ready",
      "5 diagnostic",
      "5 firstFrame",
      "5 playing",
      "6 progress",
      "6 playing",
      "6 play success",
      "6 nope notImplemented",
      "6 error",
  };
  EXPECT_EQ(heard, expected);

  // The pinned reading shows in the last event, and every printed event reads back as a map.
  const std::vector<Json> events = linesWith(r, "event");
  const Json& last = events.back()["event"];
  EXPECT_EQ(dumpJson(last["positionMs"]), "{\"$int64\":1250}");
  EXPECT_EQ(dumpJson(last["errorCode"]), "{\"$int64\":-6001}");
  for (const Json& e : events) {
    Decoded<Value> v = valueFromJson(e["event"]);
    ASSERT_TRUE(v.ok()) << v.error();
    EXPECT_NE(v.value().getIf<ValueMap>(), nullptr);
  }
  EXPECT_EQ(linesWith(r, "bytes").size(), 0u);
}

// Catches a "play" after "stop" or after the end that reports "playing" while the simulated player
// stays idle: the player must prepare the source again, show a first frame and move from the
// start; and one after a seek from the end that starts again instead of playing on from there.
TEST(RunnerTest, PlayAfterStopOrTheEndPlaysTheSourceAgainFromItsStart) {
  const struct {
    const char* name;
    const char* before;  // steps between the load's first three seconds and "play"
    bool again;          // whether the source starts again (else it plays on from 1.5 s)
  } kCases[] = {
      {"after stop", "{\"call\": 1, \"method\": \"stop\"}\n", true},
      {"after the end", "{\"advance\": 2000}\n", true},
      {"after the end and a seek",
       "{\"advance\": 2000}\n"
       "{\"call\": 1, \"method\": \"seekTo\", \"args\": {\"positionMs\": 1500}}\n",
       false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Outcome r = run(std::string("{\"create\": 1}\n"
                                      "{\"call\": 1, \"method\": \"load\", \"args\": {\"url\": "
                                      "\"sim://s?duration=4000\"}}\n"
                                      "{\"advance\": 3000}\n") +
                              c.before +
                              "{\"advance\": 1000}\n"
                              "{\"call\": 1, \"method\": \"play\"}\n"
                              "{\"advance\": 1600}\n",
                          {true, false, false});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> afterPlay;
    std::vector<int64_t> positions;
    bool played = false;
    for (const Json& j : r.lines) {
      if (j.contains("reply") && j["method"] == "play") played = true;
      if (!played || !j.contains("event")) continue;
      const std::string type = j["event"]["type"].get<std::string>();
      afterPlay.push_back(type);
      if (type == "progress" || type == "ended") {
        positions.push_back(j["event"]["positionMs"]["$int64"].get<int64_t>());
      }
    }
    const bool firstFrameAgain =
        std::find(afterPlay.begin(), afterPlay.end(), "firstFrame") != afterPlay.end();
    EXPECT_EQ(firstFrameAgain, c.again);
    ASSERT_FALSE(positions.empty());
    if (c.again) {
      EXPECT_GT(positions.back(), 500);
      EXPECT_LT(positions.back(), 2000);
    } else {
      EXPECT_GE(positions.back(), 2500);
    }
  }
}

// Catches --wire bytes that are not what crossed the messenger, and calls printed with args they
// did not carry.
TEST(RunnerTest, WireShowsTheExactBytes) {
  const Outcome r =
      run("{\"create\": 1}\n"
          "{\"call\": 1, \"method\": \"play\"}\n"
          "{\"call\": 1, \"method\": \"huh\"}\n",
          {true, false, true});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<Json> calls = linesWith(r, "call");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_FALSE(calls[0].contains("args"));
  EXPECT_EQ(calls[0]["bytes"], "0704706c617900");
  std::vector<std::string> replies;
  for (const Json& j : linesWith(r, "reply")) replies.push_back(j["bytes"]);
  EXPECT_EQ(replies, (std::vector<std::string>{"0000", ""}));
  for (const Json& e : linesWith(r, "event")) EXPECT_FALSE(e["bytes"].get<std::string>().empty());
  EXPECT_EQ(linesWith(r, "op").size(), 0u);
}

// Catches a sessions call or reply printed as a view's (or not at all), out of order with the
// events it leads to, with bytes other than those that crossed the messenger, or an error reply
// without its code and message.
TEST(RunnerTest, SessionsCallsAndRepliesShowOnTheirOwnChannel) {
  const Outcome r =
      run("{\"create\": 1, \"args\": {\"controllerId\": 3}}\n"
          "{\"sessions\": \"prepare\", \"args\": {\"controllerId\": 3, \"url\": \"sim://a\"}}\n"
          "{\"sessions\": \"prepare\", \"args\": {\"controllerId\": 4}}\n"
          "{\"sessions\": \"dispose\"}\n",
          {true, false, true});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> heard;
  for (const Json& j : r.lines) {
    EXPECT_NE(j.contains("channel"), j.contains("view")) << dumpJson(j);
    if (j.contains("channel")) {
      EXPECT_EQ(j["channel"], "vyn_tencent_player/sessions");
    }
    const std::string who =
        j.contains("channel") ? "sessions" : "view " + std::to_string(j["view"].get<int>());
    if (j.contains("call")) heard.push_back(who + " -> " + j["call"].get<std::string>());
    if (j.contains("event"))
      heard.push_back(who + " event " + j["event"]["type"].get<std::string>());
    if (j.contains("reply")) {
      std::string reply =
          who + " reply " + j["method"].get<std::string>() + " " + j["reply"].get<std::string>();
      if (j["reply"] == "error") reply += " " + j["code"].get<std::string>();
      heard.push_back(reply);
    }
  }
  EXPECT_EQ(heard, (std::vector<std::string>{
                       "view 1 event progress",
                       "sessions -> prepare",
                       "view 1 event buffering",
                       "sessions reply prepare success",
                       "sessions -> prepare",
                       "sessions reply prepare error bad_url",
                       "sessions -> dispose",
                       "sessions reply dispose error bad_controller_id",
                   }));
  const std::vector<Json> calls = linesWith(r, "call");
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[2]["bytes"], "0707646973706f736500");  // "dispose", no arguments
  const std::vector<Json> replies = linesWith(r, "reply");
  EXPECT_EQ(replies[0]["bytes"], "0000");
  EXPECT_EQ(replies[1]["message"], "url required: the source, a text that is not blank");

  const Outcome readable =
      run("{\"sessions\": \"prepare\", \"args\": {\"controllerId\": 4}}\n", {false, false, false});
  EXPECT_NE(readable.text.find("sessions  ->    prepare {\"controllerId\":4}\n"), std::string::npos)
      << readable.text;
  EXPECT_NE(readable.text.find("sessions  <-    reply prepare: error bad_url \"url required"),
            std::string::npos)
      << readable.text;
}

// Catches a message the host's channel buffer discarded that the transcript leaves out (a person
// would not see the loss), prints as if the UI had received it, or shows out of order.
TEST(RunnerTest, WhatTheChannelsBufferDiscardedShowsAsNeverReceived) {
  const std::string scenario =
      "{\"sessions\": \"prepare\", \"args\": {\"controllerId\": 3, \"url\": \"sim://a\"}}\n"
      "{\"advance\": 500}\n"
      "{\"create\": 1, \"args\": {\"controllerId\": 3}}\n";
  const Outcome r = run(scenario, {true, false, false});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> heard;
  for (const Json& j : r.lines) {
    if (j.contains("discarded"))
      heard.push_back("lost " + j["discarded"]["event"]["type"].get<std::string>());
    if (j.contains("event")) heard.push_back("heard " + j["event"]["type"].get<std::string>());
  }
  EXPECT_EQ(heard, (std::vector<std::string>{"lost progress", "lost ready", "lost diagnostic",
                                             "heard firstFrame"}));
  const Outcome readable = run(scenario, {false, false, false});
  EXPECT_NE(readable.text.find("view 1    x-    event ready"), std::string::npos) << readable.text;
  EXPECT_NE(readable.text.find("view 1    <-    event firstFrame"), std::string::npos);
}

// Catches a player operation printed in a form that does not read back as the value it was: a
// header map whose one name looks like a tag of the JSON form.
TEST(RunnerTest, APrintedOperationReadsBackAsItsValue) {
  const Outcome r =
      run("{\"create\": 1}\n"
          "{\"call\": 1, \"method\": \"load\", \"args\": {\"url\": \"sim://a\", \"headers\": "
          "{\"$map\": [[\"$int64\", \"v\"]]}}}\n",
          {true, true, false});
  ASSERT_EQ(r.status, 0) << r.err;
  bool seen = false;
  for (const Json& j : r.lines) {
    if (!j.contains("op") || j["op"] != "setConfig") continue;
    seen = true;
    Decoded<Value> headers = valueFromJson(j["args"][0]["headers"]);
    ASSERT_TRUE(headers.ok()) << headers.error() << " in " << dumpJson(j);
    EXPECT_EQ(headers.value(), Value(ValueMap{{Value("$int64"), Value("v")}}));
  }
  EXPECT_TRUE(seen);
}

// Catches the readable form losing its narration or the event's snapshot.
TEST(RunnerTest, ReadableOutputNarratesAndShowsSnapshots) {
  const Outcome r =
      run("# hello there\n"
          "{\"create\": 1}\n"
          "{\"call\": 1, \"method\": \"seekTo\", \"args\": {\"positionMs\": 1}}\n",
          {false, false, false});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.text.find("# hello there\n"), std::string::npos);
  EXPECT_NE(r.text.find("event buffering  0.000s / 0.000s  buffered 0.000s  speed 1x  (buffering)"),
            std::string::npos)
      << r.text;
  EXPECT_NE(r.text.find("->    seekTo {\"positionMs\":1}"), std::string::npos) << r.text;
}

// Catches a built-in story that no longer covers a player's whole life.
TEST(ProgramTest, BuiltInStoryRunsFromLoadToDispose) {
  std::istringstream in;
  std::ostringstream out;
  std::ostringstream err;
  ASSERT_EQ(vynHostMain({"--json"}, in, out, err), 0) << err.str();
  for (const char* part : {"\"type\":\"ready\"", "\"type\":\"buffering\",", "\"type\":\"ended\"",
                           "\"call\":\"dispose\"", "\"destroyed\":true", "\"playbackSpeed\":1.5"}) {
    EXPECT_NE(out.str().find(part), std::string::npos) << part;
  }
}

// Catches a command line that is taken when it should be refused.
TEST(ProgramTest, BadCommandLinesExitWithUsage) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
  };
  const Case kCases[] = {
      {{"--jsn"}, "unknown option --jsn"},
      {{"a.jsonl", "b.jsonl"}, "one scenario at most"},
      {{"/nonexistent/x.jsonl"}, "cannot open /nonexistent/x.jsonl"},
      {{"--player", "vlc"}, "--player is sim or media, not vlc"},
      {{"--player"}, "--player needs sim or media"},
      {{"--header", "X-A:1"}, "--header goes with --play"},
      {{"--play", "a.mp4", "b.jsonl"}, "--play takes no scenario"},
      {{"--play", "a.mp4", "--header", "no-colon"}, "--header needs NAME:VALUE"},
      {{"--play", "a.mp4", "--header", ":v"}, "--header needs NAME:VALUE"},
      {{"--cache-dir"}, "--cache-dir needs a directory"},
      {{"--cache-dir", "/tmp/c"}, "--cache-dir goes with the media player"},
      {{"--player", "sim", "--play", "a.mp4", "--no-cache"}, "--no-cache goes with the media"},
      {{"--play", "a.mp4", "--no-cache", "--cache-dir", "/tmp/c"},
       "--cache-dir and --no-cache exclude each other"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.error);
    expectUsageError(c.args, c.error);
  }
  std::istringstream in("{\"create\": 1}\n");
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(vynHostMain({"--json", "-"}, in, out, err), 0) << err.str();
  EXPECT_NE(out.str().find("\"created\""), std::string::npos);
}

// Catches a summary key that --help or the README does not explain, and a step or option that
// --help leaves out.
TEST(ProgramTest, HelpAndReadmeNameEverySummaryKeyAndHelpEveryStepAndOption) {
  const std::string help = usageText();
  std::ifstream readmeFile(std::string(VYN_SOURCE_DIR) + "/README.md");
  ASSERT_TRUE(readmeFile);
  const std::string readme{std::istreambuf_iterator<char>(readmeFile), {}};
  const HostRun r = runHost({"--json", "--summary", "-"}, "{\"create\": 1}\n");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<Json> lines = jsonLines(r.out);
  ASSERT_FALSE(lines.empty());
  ASSERT_TRUE(lines.back().contains("summary"));
  for (const auto& [key, value] : lines.back()["summary"].items()) {
    EXPECT_NE(help.find("\n  " + key + " "), std::string::npos) << key;
    EXPECT_NE(readme.find("`" + key + "`"), std::string::npos) << key;
  }
  for (const char* step :
       {"create", "destroy", "call", "sessions", "advance", "player", "snapshot", "wait"}) {
    EXPECT_NE(help.find(std::string("{\"") + step + "\": "), std::string::npos) << step;
  }
  for (const char* key : {"\"set\"", "\"playEvent\"", "\"netStatus\"", "\"since\": \"create\""}) {
    EXPECT_NE(help.find(key), std::string::npos) << key;
  }
  for (const char* option : {"--json", "--player-log", "--wire", "--summary", "--timeline",
                             "--snapshots", "--player", "--play", "--header", "--help"}) {
    EXPECT_NE(help.find(std::string("\n  ") + option + " "), std::string::npos) << option;
  }
}

// Catches a wait step that does not run the clock on to the event, counts an event from before
// the step, or that on a timeout exits as a bad scenario (2) instead of a failed playback (1).
TEST(RunnerTest, WaitRunsUntilTheEventOrFailsThePlayback) {
  const std::string start =
      "{\"create\": 1}\n"
      "{\"call\": 1, \"method\": \"load\", \"args\": {\"url\": \"sim://a?duration=2000\"}}\n";
  TranscriptOptions json;
  json.json = true;

  const Outcome ended = run(start + "{\"wait\": 1, \"for\": \"ended\", \"timeoutMs\": 5000}\n" +
                                "{\"call\": 1, \"method\": \"dispose\"}\n",
                            json);
  EXPECT_EQ(ended.status, 0) << ended.err;
  int64_t endedAt = -1;
  int64_t disposedAt = -1;
  for (const Json& line : ended.lines) {
    if (line.contains("event") && line["event"]["type"] == "ended") endedAt = line["t"];
    if (line.contains("call") && line["call"] == "dispose") disposedAt = line["t"];
  }
  EXPECT_EQ(endedAt, 2300);  // prepared after 300 ms, then two seconds of media
  EXPECT_EQ(disposedAt, endedAt);

  // "buffering" came with the load, before the step: only a later one counts.
  const Outcome late = run(start + "{\"wait\": 1, \"for\": \"buffering\", \"timeoutMs\": 700}\n" +
                               "{\"call\": 1, \"method\": \"dispose\"}\n",
                           json);
  EXPECT_EQ(late.status, 1);
  EXPECT_EQ(late.err, "line 3: no \"buffering\" event on view 1 within 700 ms\n");
  ASSERT_FALSE(late.lines.empty());
  for (const Json& line : late.lines) {
    EXPECT_LE(line["t"], 700);
    EXPECT_FALSE(line.contains("call") && line["call"] == "dispose");
  }
}

// Catches a wait "since" the view's creation that does not count what the view already had, or
// that counts what another view, or an earlier view under the same id, received.
TEST(RunnerTest, WaitSinceCreateCountsWhatTheViewAlreadyHad) {
  // View 1 plays from 300 ms; view 2 is made on the same controller id after the first frame.
  const std::string start =
      "{\"create\": 1, \"args\": {\"controllerId\": 4}}\n"
      "{\"call\": 1, \"method\": \"load\", \"args\": {\"url\": \"sim://a?duration=5000\"}}\n"
      "{\"advance\": 1000}\n"
      "{\"create\": 2, \"args\": {\"controllerId\": 4}}\n";
  struct Case {
    const char* name;
    std::string steps;
    int status;
    const char* err;
  };
  const Case kCases[] = {
      {"what the view had", "{\"wait\": 1, \"for\": \"firstFrame\", \"since\": \"create\"}\n", 0,
       ""},
      {"the default: only what comes after the step",
       "{\"wait\": 1, \"for\": \"firstFrame\", \"timeoutMs\": 500}\n", 1,
       "line 5: no \"firstFrame\" event on view 1 within 500 ms\n"},
      {"since the step, said so",
       "{\"wait\": 1, \"for\": \"firstFrame\", \"since\": \"step\", "
       "\"timeoutMs\": 500}\n",
       1, "line 5: no \"firstFrame\" event on view 1 within 500 ms\n"},
      {"what another view of the session had",
       "{\"wait\": 2, \"for\": \"firstFrame\", \"since\": \"create\", \"timeoutMs\": 500}\n", 1,
       "line 5: no \"firstFrame\" event on view 2 within 500 ms\n"},
      {"what an earlier view under the same id had",
       "{\"destroy\": 1}\n{\"create\": 1, \"args\": {\"controllerId\": 4}}\n"
       "{\"wait\": 1, \"for\": \"firstFrame\", \"since\": \"create\", \"timeoutMs\": 500}\n",
       1, "line 7: no \"firstFrame\" event on view 1 within 500 ms\n"},
      {"one that comes later still counts",
       "{\"wait\": 2, \"for\": \"ended\", \"since\": \"create\"}\n", 0, ""},
  };
  TranscriptOptions json;
  json.json = true;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Outcome r = run(start + c.steps + "{\"call\": 1, \"method\": \"play\"}\n", json);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    if (c.status != 0) continue;
    // A wait for what was there is over at once; one for what comes runs the clock on to it.
    int64_t playAt = -1;
    for (const Json& line : r.lines) {
      if (line.contains("call") && line["call"] == "play") playAt = line["t"];
    }
    EXPECT_EQ(playAt, c.steps.find("ended") == std::string::npos ? 1000 : 5300);
  }
}

}  // namespace
}  // namespace vyn
