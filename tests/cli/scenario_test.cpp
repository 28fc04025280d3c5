/*
 * Checks the scenario reader at two levels. The first test hands single lines to parseScenarioLine
 * and inspects the step inside the result, without running anything. The others send whole
 * scenarios through runLines, which feeds runScenario from string streams and returns its status
 * with both outputs. Those tests read errors from the error stream and use the normal output to
 * tell which steps ran before the stop.
 */
#include "cli/scenario.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "cli/runner.h"
#include "support/value_printing.h"

namespace vyn {
namespace {

// Catches defaults that differ from what a scenario writer is told: no args means none sent (not
// null), a missing frame is 320 by 180, and comments and blank lines are no steps.
TEST(ScenarioLineTest, StepsTakeTheirDefaults) {
  // The trailing carriage return stands for a line from a file with CRLF endings, since
  // std::getline strips only the newline. It must not turn a valid step into a parse error.
  Decoded<ScenarioLine> create = parseScenarioLine("{\"create\": 4}\r");
  ASSERT_TRUE(create.ok()) << create.error();
  // std::get throws when the variant holds another alternative, so this line also checks that the
  // key "create" selected the right kind of step.
  const auto& c = std::get<CreateStep>(*create.value().step);
  EXPECT_EQ(c.viewId, 4);
  EXPECT_FALSE(c.args.has_value());
  EXPECT_EQ(c.frame, (Rect{0, 0, 320, 180}));

  // Two edges in one line: a negative view id is accepted, and an explicit null stays distinct
  // from absent args. Here args has a value and that value is null, while the create step above
  // has no value at all.
  Decoded<ScenarioLine> call =
      parseScenarioLine("{\"call\": -2, \"method\": \"load\", \"args\": null}");
  ASSERT_TRUE(call.ok()) << call.error();
  const auto& k = std::get<CallStep>(*call.value().step);
  EXPECT_EQ(k.viewId, -2);
  ASSERT_TRUE(k.args.has_value());
  EXPECT_TRUE(k.args->isNull());

  Decoded<ScenarioLine> sessions = parseScenarioLine("{\"sessions\": \"prepare\"}");
  ASSERT_TRUE(sessions.ok()) << sessions.error();
  const auto& q = std::get<SessionsCallStep>(*sessions.value().step);
  EXPECT_EQ(q.method, "prepare");
  EXPECT_FALSE(q.args.has_value());

  Decoded<ScenarioLine> event = parseScenarioLine("{\"player\": 1, \"playEvent\": 2005}");
  ASSERT_TRUE(event.ok()) << event.error();
  EXPECT_FALSE(std::get<PlayEventStep>(*event.value().step).param.has_value());

  Decoded<ScenarioLine> pins =
      parseScenarioLine("{\"player\": 2, \"set\": {\"duration\": 1.0005, \"width\": 640}}");
  ASSERT_TRUE(pins.ok()) << pins.error();
  const auto& p = std::get<PlayerSetStep>(*pins.value().step);
  // 1.0005 has no exact binary form, so its double and float versions differ. The comparison holds
  // only if the parsed number was narrowed to float.
  EXPECT_EQ(p.duration, 1.0005f);
  EXPECT_EQ(p.width, 640);
  EXPECT_FALSE(p.currentPlaybackTime.has_value());

  // A line without a step is a success with an empty optional, not an error, so callers must test
  // step before dereferencing it. Leading spaces before "#" still make a comment.
  for (const char* quiet : {"", "   ", "# a note", "  #indented"}) {
    Decoded<ScenarioLine> line = parseScenarioLine(quiet);
    ASSERT_TRUE(line.ok()) << quiet;
    EXPECT_FALSE(line.value().step.has_value()) << quiet;
  }
}

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// Copies both streams into the Outcome, so the result stays valid after the local streams are
// gone.
Outcome runLines(const std::string& scenario, TranscriptOptions options = {true, false, false}) {
  std::istringstream in(scenario);
  std::ostringstream out;
  std::ostringstream err;
  const int status = runScenario(in, out, err, options);
  return {status, out.str(), err.str()};
}

// Catches a bad line that crashes, runs anyway, is reported without its line number, or loses
// the output of the steps before it.
TEST(ScenarioErrorsTest, ABadLineStopsTheRunWithItsNumber) {
  using namespace std::string_view_literals;
  struct Case {
    // A view rather than a C string, because some cases contain NUL bytes. Those need the sv
    // suffix, which takes the length from the literal; a plain literal would be cut at its first
    // NUL.
    std::string_view line;
    const char* error;  // a part of the message after "line 3: "
  };
  // Every case runs after view 1 was created: id 1 is taken, 2 is free for a create, and 9 names
  // no view. Limits are probed one step outside: 3600001 ms is an hour plus 1 ms, and 4294967296
  // is 2^32. Columns count from 1, so the NUL after the 14 characters of {"destroy": 1} is at
  // column 15.
  const Case kCases[] = {
      {"{\"create\": 1", "not JSON"},
      {"[1, 2]", "must be a JSON object"},
      {"{}", "unknown step an empty object"},
      {"{\"jump\": 1}", "unknown step \"jump\""},
      {"{\"create\": 2, \"call\": 2}", "both \"create\" and \"call\""},
      {"{\"create\": 1}", "view id 1 is in use"},
      {"{\"create\": \"2\"}", "create needs a view id"},
      {"{\"create\": 2, \"frame\": [0, 0, 1]}", "frame needs four numbers"},
      {"{\"create\": 2, \"frame\": [0, 0, \"1\", 2]}", "frame needs four numbers"},
      {"{\"create\": 2, \"args\": {\"$bytes\": \"0\"}}", "args: $bytes needs an even number"},
      {"{\"create\": 2, \"argz\": {}}", "unknown key \"argz\" in a create step"},
      {"{\"destroy\": 9}", "there is no view 9"},
      {"{\"call\": 9, \"method\": \"play\"}", "there is no view 9"},
      {"{\"call\": 1}", "needs a \"method\""},
      {"{\"call\": 1, \"method\": 5}", "method needs a text"},
      {"{\"sessions\": 7}", "sessions needs the method to call"},
      {"{\"sessions\": \"prepare\", \"method\": \"x\"}", "unknown key \"method\" in a sessions"},
      {"{\"sessions\": \"prepare\", \"args\": {\"$int32\": 1.5}}", "args: "},
      {"{\"advance\": -1}", "cannot go back in time"},
      {"{\"advance\": 1.5}", "whole number of milliseconds"},
      {"{\"advance\": 3600001}", "more than an hour"},
      {"{\"advance\": 99999999999999999999}", "beyond the 64-bit range"},
      {"{\"player\": 2, \"playEvent\": 2004}", "there is no player 2"},
      {"{\"player\": 0, \"netStatus\": null}", "player needs a player number"},
      {"{\"player\": 1}", "exactly one of"},
      {"{\"player\": 1, \"set\": {\"speed\": 1}}", "unknown reading \"speed\""},
      {"{\"player\": 1, \"set\": {\"width\": 1.5}}", "width needs a 32-bit integer"},
      {"{\"player\": 1, \"set\": {\"duration\": \"1\"}}", "duration needs a number"},
      {"{\"player\": 1, \"playEvent\": 4294967296}", "32-bit event code"},
      {"{\"player\": 1, \"playEvent\": 2005, \"param\": [1]}", "param needs a map"},
      {"{\"player\": 1, \"netStatus\": 3}", "netStatus needs a map"},
      {"{\"snapshot\": 1}", "needs a \"file\""},
      {"{\"snapshot\": 1, \"file\": 7}", "needs a \"file\""},
      {"{\"snapshot\": 1, \"file\": \"a.png\", \"size\": 2}", "unknown key \"size\""},
      {"{\"snapshot\": 9, \"file\": \"a.png\"}", "there is no view 9"},
      {"{\"snapshot\": 1, \"file\": \"/nonexistent-dir/a.png\"}", "cannot write"},
      {"{\"wait\": 1}", "needs \"for\""},
      {"{\"wait\": 1, \"for\": \"\"}", "needs \"for\""},
      {"{\"wait\": 9, \"for\": \"ended\"}", "there is no view 9"},
      {"{\"wait\": 1, \"for\": \"ended\", \"timeoutMs\": -1}", "timeoutMs needs"},
      {"{\"wait\": 1, \"for\": \"ended\", \"timeoutMs\": 3600001}", "timeoutMs needs"},
      {"{\"wait\": 1, \"for\": \"ended\", \"after\": 1}", "unknown key \"after\" in a wait"},
      {"{\"wait\": 1, \"for\": \"ended\", \"since\": \"load\"}", "since is \"step\""},
      {"{\"wait\": 1, \"for\": \"ended\", \"since\": true}", "since is \"step\""},
      // A NUL byte must not end the line early and let the step before it run.
      {"{\"destroy\": 1}\0{\"create\": 2}"sv, "a NUL byte at column 15"},
      {"{\"destroy\": 1}\0"sv, "a NUL byte at column 15"},
      {"{\"call\": 1, \"method\": \"pl\0ay\"}"sv, "a NUL byte"},
      {"\0"sv, "a NUL byte at column 1"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    const Outcome run = runLines(std::string("{\"create\": 1}\n\n") + std::string(c.line) +
                                 "\n{\"call\": 1, \"method\": \"play\"}\n");
    EXPECT_EQ(run.status, 2);
    // With a start position of 0, rfind can match only at the beginning, so this is a prefix test.
    EXPECT_EQ(run.err.rfind("line 3: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
    // The first step's view and its first event were printed; the step after the bad one never ran.
    EXPECT_NE(run.out.find("\"created\""), std::string::npos);
    EXPECT_EQ(run.out.find("\"call\""), std::string::npos);
  }
}

// Catches a player step that reaches a player no session listens to (its session disposed,
// the player idle in the pool or gone), where the step could do nothing at all.
TEST(ScenarioErrorsTest, APlayerWithoutASessionIsAnError) {
  const Outcome run = runLines(
      "{\"create\": 1}\n"
      "{\"player\": 1, \"playEvent\": 2004}\n"
      "{\"call\": 1, \"method\": \"dispose\"}\n"
      "{\"player\": 1, \"playEvent\": 2004}\n");
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err.rfind("line 4: player 1 serves no session", 0), 0u) << run.err;
}

}  // namespace
}  // namespace vyn
