// vyn-host with the media engine: --play and scenarios on wall time, against real files and the
// loopback server.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "json/json_value.h"
#include "players/media/media_server.h"
#include "support/host_run.h"

namespace vyn::testing {
namespace {

struct Outcome {
  int status = 0;
  std::vector<Json> lines;
  std::string err;
  std::vector<std::string> eventTypes() const {
    std::vector<std::string> types;
    for (const Json& line : lines) {
      if (line.contains("event")) types.push_back(line["event"]["type"].get<std::string>());
    }
    return types;
  }
};

Outcome host(std::vector<std::string> args, const std::string& input = "") {
  args.insert(args.begin(), "--json");
  HostRun run = runHost(args, input);
  Outcome r;
  r.status = run.status;
  r.err = std::move(run.err);
  r.lines = allJsonLines(run.out);
  return r;
}

int count(const std::vector<std::string>& all, const char* type) {
  return static_cast<int>(std::count(all.begin(), all.end(), type));
}

// Catches --play that stops before the end, does not dispose, exits 0 after a failure, or loses
// its headers on the way to the server.
TEST(MediaCliTest, PlayRunsASourceToItsEndOrItsError) {
  ASSERT_EQ(mediaClips().error, "");
  MediaServer server;
  ASSERT_TRUE(server.ok());
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* last;  // the last event before dispose
  };
  const Case kCases[] = {
      {"a file", {"--play", mediaClips().mp4}, 0, "ended"},
      {"over HTTP with a header",
       {"--play", server.url("/clip.mp4"), "--header", "X-Token: abc"},
       0,
       "ended"},
      {"a missing file", {"--play", mediaClips().dir + "/none.mp4"}, 1, "error"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Outcome run = host(c.args);
    EXPECT_EQ(run.status, c.status) << run.err;
    const std::vector<std::string> types = run.eventTypes();
    ASSERT_FALSE(types.empty());
    EXPECT_EQ(types.back(), c.last);
    EXPECT_EQ(count(types, "ended") + count(types, "error"), 1);
    ASSERT_FALSE(run.lines.empty());
    // The reply to dispose is the last thing said.
    EXPECT_EQ(run.lines.back().value("method", ""), "dispose");
    int64_t previous = 0;
    for (const Json& line : run.lines) {
      EXPECT_GE(line["t"].get<int64_t>(), previous);
      previous = line["t"].get<int64_t>();
    }
  }
  const std::vector<MediaServer::Request> requests = server.requests();
  ASSERT_FALSE(requests.empty());
  for (const MediaServer::Request& r : requests) EXPECT_EQ(r.header("X-Token"), "abc");
}

// Catches a pinning or firing step that the media player silently ignores (it cannot do them),
// and a wait on the media player that does not wait for the engine.
TEST(MediaCliTest, ScenariosOnTheMediaPlayerWaitAndRefuseSimOnlySteps) {
  ASSERT_EQ(mediaClips().error, "");
  const std::string start =
      "{\"create\": 1}\n{\"call\": 1, \"method\": \"load\", \"args\": "
      "{\"url\": \"" +
      mediaClips().mp4 + "\"}}\n";
  const Outcome waited =
      host({"--player", "media", "-"}, start + "{\"wait\": 1, \"for\": \"firstFrame\"}\n" +
                                           "{\"call\": 1, \"method\": \"dispose\"}\n");
  EXPECT_EQ(waited.status, 0) << waited.err;
  const std::vector<std::string> types = waited.eventTypes();
  EXPECT_EQ(count(types, "firstFrame"), 1);
  EXPECT_EQ(count(types, "ended"), 0);

  for (const char* step :
       {"{\"player\": 1, \"set\": {\"duration\": 3}}", "{\"player\": 1, \"playEvent\": 2006}",
        "{\"player\": 1, \"netStatus\": null}"}) {
    SCOPED_TRACE(step);
    const Outcome refused = host({"--player", "media", "-"}, start + step + "\n");
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err.rfind("line 3: ", 0), 0u) << refused.err;
    EXPECT_NE(refused.err.find("needs the simulated player"), std::string::npos) << refused.err;
  }
}

}  // namespace
}  // namespace vyn::testing
