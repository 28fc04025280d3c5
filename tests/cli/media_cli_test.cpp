// vyn-host with the media engine: --play and scenarios on wall time, against real files and the
// loopback server.
#include <gtest/gtest.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "json/json_value.h"
#include "players/media/cache/temp_folder.h"
#include "players/media/media_server.h"
#include "support/host_run.h"

namespace vyn::testing {
namespace {

// The platform's cache folder, where the media player keeps its disk cache unless told, is a
// temporary folder of the tests' own, for the program run inside this one and as a process alike.
class CacheHome : public ::testing::Environment {
 public:
  void SetUp() override { ::setenv("XDG_CACHE_HOME", home_.path().c_str(), 1); }

 private:
  const TempFolder home_;
};
const ::testing::Environment* const kCacheHome = ::testing::AddGlobalTestEnvironment(new CacheHome);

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

// vyn-host as a process of its own, with its standard input and output on pipes the test holds:
// steps go in when the test says, and each printed line can be read as it comes.
class HostProcess {
 public:
  explicit HostProcess(const std::vector<std::string>& args) {
    // A write after the program is gone must fail, not end the test program.
    ::signal(SIGPIPE, SIG_IGN);
    int in[2];
    int out[2];
    EXPECT_EQ(::pipe(in), 0);
    EXPECT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    for (int fd : {in[0], in[1], out[0], out[1]}) posix_spawn_file_actions_addclose(&actions, fd);
    std::vector<char*> argv = {const_cast<char*>(VYN_HOST_PROGRAM)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    EXPECT_EQ(::posix_spawn(&pid_, VYN_HOST_PROGRAM, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    input_ = in[1];
    output_ = out[0];
  }
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;
  ~HostProcess() {
    closeInput();
    if (pid_ > 0) wait();
    ::close(output_);
  }

  void send(const std::string& line) {
    const std::string text = line + "\n";
    EXPECT_EQ(::write(input_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  void closeInput() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
  }
  // The next line it printed, waiting for it until `deadline`; nullopt at the end of its output
  // or when the deadline passes.
  std::optional<std::string> readLine(std::chrono::steady_clock::time_point deadline) {
    for (;;) {
      if (const size_t end = pending_.find('\n'); end != std::string::npos) {
        std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd ready{output_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
        return std::nullopt;
      }
      char buffer[4096];
      const ssize_t n = ::read(output_, buffer, sizeof buffer);
      if (n <= 0) return std::nullopt;
      pending_.append(buffer, static_cast<size_t>(n));
    }
  }
  // Its exit status, once it has ended.
  int wait() {
    int status = 0;
    EXPECT_EQ(::waitpid(pid_, &status, 0), pid_);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string pending_;
};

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

// Catches a program that stands still between typed lines: the engine's events must arrive, and
// be printed and stamped, while the next line is awaited. The test types the next step only once
// it has read the first frame, so a program that ran nothing between lines never prints it (and
// this fails after a bound only such a program reaches). The wait after it, on a first frame that
// came before the step, counts it with "since": "create".
TEST(MediaCliTest, TypedStepsLetTheEngineRunBetweenLines) {
  ASSERT_EQ(mediaClips().error, "");
  HostProcess host({"--json", "--player", "media", "-"});
  host.send("{\"create\": 1}");
  host.send("{\"call\": 1, \"method\": \"load\", \"args\": {\"url\": \"" + mediaClips().mp4 +
            "\"}}");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::vector<Json> lines;
  int64_t firstFrameAt = -1;
  while (firstFrameAt < 0) {
    const std::optional<std::string> line = host.readLine(deadline);
    ASSERT_TRUE(line.has_value()) << "no first frame while the next line was awaited";
    Decoded<Json> j = parseJson(*line);
    ASSERT_TRUE(j.ok()) << *line;
    lines.push_back(j.value());
    const Json& event = j.value().value("event", Json::object());
    if (event.value("type", "") == "firstFrame") firstFrameAt = j.value()["t"];
  }
  host.send("{\"wait\": 1, \"for\": \"firstFrame\", \"since\": \"create\", \"timeoutMs\": 0}");
  host.send("{\"call\": 1, \"method\": \"dispose\"}");
  host.closeInput();
  while (const std::optional<std::string> line = host.readLine(deadline)) {
    Decoded<Json> j = parseJson(*line);
    ASSERT_TRUE(j.ok()) << *line;
    lines.push_back(j.value());
  }
  EXPECT_EQ(host.wait(), 0);
  int64_t disposeAt = -1;
  for (const Json& line : lines) {
    if (line.value("call", "") == "dispose") disposeAt = line["t"];
  }
  ASSERT_GE(disposeAt, 0);
  EXPECT_LE(firstFrameAt, disposeAt);
}

#ifdef VYN_MALLOC_WATCH
// Catches a vyn-host that no longer limits what the allocator keeps, or never gives the arenas'
// free pages back after an engine's teardown: a long feed's memory would grow by hundreds of MiB
// (the soak run's 637 to 1,554 MiB without the limits).
TEST(MediaCliTest, TheProgramLimitsTheAllocatorAndTrimsAfterATeardown) {
  const std::string watch = ::testing::TempDir() + "vyn-malloc-watch.txt";
  std::remove(watch.c_str());
  const std::string command = std::string("LD_PRELOAD=") + VYN_MALLOC_WATCH +
                              " VYN_MALLOC_WATCH=" + watch + " " + VYN_HOST_PROGRAM + " --play " +
                              VYN_MEDIA_CLIP + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(watch);
  std::string lines((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(lines.find("mallopt " + std::to_string(M_ARENA_MAX) + " 2"), std::string::npos)
      << lines;
  EXPECT_NE(lines.find("malloc_trim 0"), std::string::npos) << lines;
}
#endif

// Catches a cache folder that cannot hold the cache taken for a failed playback (an error, a
// source not played), or left unsaid: the source plays from the network, and the UI hears why in
// a diagnostic.
TEST(MediaCliTest, ACacheFolderThatCannotHoldTheCacheLeavesTheSourceToTheNetworkAndSaysSo) {
  ASSERT_EQ(mediaClips().error, "");
  MediaServer server;
  ASSERT_TRUE(server.ok());
  const TempFolder folder;
  const std::string file = folder.path() + "/a-file";
  std::ofstream(file) << "not a folder";
  const Outcome run = host({"--play", server.url("/clip.mp4"), "--cache-dir", file});
  EXPECT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> types = run.eventTypes();
  EXPECT_EQ(count(types, "error"), 0);
  EXPECT_EQ(count(types, "ended"), 1);
  std::vector<Json> diagnostics;
  for (const Json& line : run.lines) {
    if (line.contains("event") && line["event"].value("diagnostic", "") == "cache") {
      diagnostics.push_back(line["event"]);
    }
  }
  ASSERT_EQ(diagnostics.size(), 1u);
  const std::string message = diagnostics[0].value("message", "");
  EXPECT_EQ(message.rfind("disk cache off: ", 0), 0u) << message;
  EXPECT_NE(message.find(file), std::string::npos) << message;
}

// The reply to `preload`, a preload step typed into vyn-host with `args`, which then ends.
std::optional<Json> preloadReply(const std::vector<std::string>& args, const std::string& preload) {
  HostProcess host(args);
  host.send(preload);
  std::optional<Json> reply;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!reply) {
    const std::optional<std::string> line = host.readLine(deadline);
    if (!line) break;
    Decoded<Json> j = parseJson(*line);
    if (j.ok() && j.value().value("method", "") == "preload" && j.value().contains("reply")) {
      reply = j.value();
    }
  }
  host.closeInput();
  EXPECT_EQ(host.wait(), 0);
  return reply;
}

// Catches a cache that the next run does not find (the source's start fetched again), a
// "preload" the program does not answer, and one answered without a cache to preload into.
TEST(MediaCliTest, APreloadGoesIntoACacheTheNextRunFinds) {
  ASSERT_EQ(mediaClips().error, "");
  MediaServer server;
  ASSERT_TRUE(server.ok());
  const TempFolder folder;
  const std::string preload = "{\"sessions\": \"preload\", \"args\": {\"url\": \"" +
                              server.url("/origin/clip.mp4") + "\", \"bytes\": 20000}}";
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const std::optional<Json> reply =
        preloadReply({"--json", "--player", "media", "--cache-dir", folder.path(), "-"}, preload);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ((*reply)["reply"], "success") << reply->dump();
    EXPECT_EQ((*reply)["value"]["bytesCached"]["$int64"], 20000) << reply->dump();
    EXPECT_EQ(server.sentBytes("clip.mp4"), 20000);
  }
  const std::optional<Json> reply =
      preloadReply({"--json", "--player", "media", "--no-cache", "-"}, preload);
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ((*reply)["code"], "unsupported") << reply->dump();
}

}  // namespace
}  // namespace vyn::testing
