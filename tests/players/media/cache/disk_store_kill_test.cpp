// A store killed while it writes, as a phone kills an app: a writer of its own (cache_writer.cpp)
// stopped with SIGKILL at random points, again and again in one folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "players/media/cache/cache_testing.h"
#include "players/media/cache/cache_writer.h"
#include "players/media/cache/disk_store.h"

extern char** environ;

namespace vyn {
namespace {

using testing::expectHeldAsOrigin;
using testing::TempFolder;

// Starts the writer with `args` (cache_writer.h) and waits until it says its store is open, or
// until it ends first; its pid, or -1 when it could not be started.
pid_t startWriter(std::vector<std::string> args, std::optional<long> steps) {
  int out[2];
  if (pipe(out) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  args.insert(args.begin(), VYN_CACHE_WRITER);
  if (steps) args.push_back(std::to_string(*steps));
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, VYN_CACHE_WRITER, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string said;
  char c = 0;
  while (spawned == 0 && said != "ready\n" && read(out[0], &c, 1) == 1) said += c;
  close(out[0]);
  return spawned == 0 ? pid : -1;
}

constexpr int kKills = 24;

// A kill loses nothing the kernel was handed, so a filesystem in memory meets every state a disk
// would, without the syncs' wait: the shared-memory one where there is one.
std::filesystem::path memoryFolder() {
  std::error_code ec;
  return std::filesystem::is_directory("/dev/shm", ec) ? std::filesystem::path("/dev/shm")
                                                       : std::filesystem::temp_directory_path();
}

// Opens the store the writer left in `folder` and fails the test at the first byte it serves that
// is not the origin's, or when it holds more than its bound; the bytes compared.
uint64_t expectOnlyOriginBytes(const std::string& folder) {
  const DiskStoreOpening opening =
      DiskByteStore::open({folder, testing::kWriterLimitBytes, testing::kWriterBlockBytes, {}});
  if (!opening.store) {
    ADD_FAILURE() << opening.diagnostic;
    return 0;
  }
  EXPECT_LE(opening.store->counters().bytesHeld, testing::kWriterLimitBytes);
  uint64_t compared = 0;
  for (int i = 0; i < testing::kWriterOrigins; ++i) {
    compared += expectHeldAsOrigin(*opening.store, testing::writerKey(i), testing::writerSeed(i));
  }
  return compared;
}

// Catches a store that, killed at any point of its work (a block's file half written aside,
// renamed into place but not indexed, a transaction half done, blocks evicted from the index but
// their files not yet removed), serves at the next open a byte that is not the origin's, holds
// more than its bound, or no longer opens; and kills that never met a store holding anything.
TEST(DiskStoreKillTest, KilledWhileWritingItServesOnlyTheOriginsBytes) {
  const TempFolder folder(memoryFolder());
  const std::string cache = folder.path() + "/cache";
  std::mt19937 random(7);
  uint64_t compared = 0;
  for (int kill = 0; kill < kKills; ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill));
    // Every other kill comes from outside after a while; the others at a file operation.
    const bool fromOutside = kill % 2 == 0;
    const pid_t writer =
        startWriter({"random", cache, std::to_string(random())},
                    fromOutside ? std::nullopt : std::optional<long>(1 + random() % 600));
    ASSERT_GT(writer, 0) << "the writer did not start";
    if (fromOutside) {
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 40000));
      ::kill(writer, SIGKILL);
    }
    int status = 0;
    waitpid(writer, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the writer stopped otherwise, status " << status;

    compared += expectOnlyOriginBytes(cache);
  }
  EXPECT_GT(compared, 0u);
}

// Catches the same at each file operation of a set course, every one in turn, each kill on a
// new folder: among them the only kills that meet the moments between a block's file put in
// place and its row written when the block is joined before what it held, or replaced.
TEST(DiskStoreKillTest, KilledAtEachStepOfACourseItServesOnlyTheOriginsBytes) {
  uint64_t compared = 0;
  long step = 1;
  for (;; ++step) {
    SCOPED_TRACE("killed at step " + std::to_string(step));
    const TempFolder folder(memoryFolder());
    const std::string cache = folder.path() + "/cache";
    const pid_t writer = startWriter({"course", cache}, step);
    ASSERT_GT(writer, 0) << "the writer did not start";
    int status = 0;
    waitpid(writer, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) break;  // the course ran to its end
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the writer stopped otherwise, status " << status;
    compared += expectOnlyOriginBytes(cache);
  }
  EXPECT_GT(step, 100);
  EXPECT_GT(compared, 0u);
}

}  // namespace
}  // namespace vyn
