// The store on a disk that is full or read-only: each a small filesystem in memory (tmpfs)
// mounted in a mount namespace of this program's own, which main() enters before the tests run,
// as root or as the root of a user namespace of its own; nothing is mounted outside it. Where
// neither can be had, the tests say so and skip.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "players/media/cache/cache_testing.h"
#include "players/media/cache/disk_store.h"

namespace vyn {
namespace {

using testing::expectHeldAsOrigin;
using testing::originBytes;
using testing::TempFolder;

constexpr uint32_t kBlock = 4096;

// Why this program has no mount namespace of its own; empty when it has one.
std::string& noNamespace() {
  static std::string why;
  return why;
}

bool writeFile(const char* path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  return static_cast<bool>(out.flush());
}

// Enters a mount namespace of this program's own, whose mounts no other program sees; why not,
// or empty. REQUIRES: one thread only (a user namespace is refused to a process with more).
std::string enterMountNamespace() {
  if (geteuid() != 0) {
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
      return std::string("no user namespace: ") + std::strerror(errno);
    }
    if (!writeFile("/proc/self/setgroups", "deny") ||
        !writeFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !writeFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
      return "the user namespace's ids cannot be mapped";
    }
  } else if (unshare(CLONE_NEWNS) != 0) {
    return std::string("no mount namespace: ") + std::strerror(errno);
  }
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return std::string("mounts cannot be made private: ") + std::strerror(errno);
  }
  return {};
}

// A filesystem in memory of `bytes`, mounted on a folder made for it; gone at the end.
class SmallDisk {
 public:
  explicit SmallDisk(uint64_t bytes) {
    const std::string options = "size=" + std::to_string(bytes);
    if (mount("tmpfs", folder_.path().c_str(), "tmpfs", 0, options.c_str()) == 0) {
      mounted_ = true;
    } else {
      error_ = std::string("tmpfs cannot be mounted: ") + std::strerror(errno);
    }
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  ~SmallDisk() {
    if (mounted_) umount2(folder_.path().c_str(), MNT_DETACH);
  }

  const std::string& error() const { return error_; }
  const std::string& path() const { return folder_.path(); }
  bool makeReadOnly() const {
    return mount(nullptr, path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }
  // Fills what is left of it with one file.
  void fill() const {
    const int fd = open((path() + "/filler").c_str(), O_WRONLY | O_CREAT, 0644);
    const std::vector<uint8_t> bytes(kBlock);
    while (write(fd, bytes.data(), bytes.size()) > 0) {
    }
    close(fd);
  }

 private:
  const TempFolder folder_;
  bool mounted_ = false;
  std::string error_;
};

#define SKIP_WITHOUT_A_SMALL_DISK(disk)                      \
  if (!noNamespace().empty()) GTEST_SKIP() << noNamespace(); \
  if (!(disk).error().empty()) GTEST_SKIP() << (disk).error()

// Catches a full disk taken for a failed playback (a write that throws or crashes), writes that
// go on failing one by one (a diagnostic each, or bytes taken that are never served), and what
// was recorded before the disk filled lost or served wrong.
TEST(DiskStoreDiskTest, AFullDiskStopsWritesButNotReads) {
  const SmallDisk disk(192 * 1024);
  SKIP_WITHOUT_A_SMALL_DISK(disk);
  const std::string folder = disk.path() + "/cache";
  std::vector<std::string> diagnostics;
  DiskStoreOpening opening = DiskByteStore::open(
      {folder, 1 << 20, kBlock, [&](const std::string& text) { diagnostics.push_back(text); }});
  ASSERT_NE(opening.store, nullptr) << opening.diagnostic;
  DiskByteStore& store = *opening.store;
  uint64_t at = 0;
  while (at < (1 << 20) && store.write("clip", at, originBytes(1, at, 1000))) at += 1000;
  EXPECT_LT(at, uint64_t{1} << 20) << "the disk never filled";
  for (uint64_t i = 0; i < 5; ++i) {
    EXPECT_FALSE(store.write("clip", at + i * 1000, originBytes(1, at, 1000)));
  }
  ASSERT_EQ(diagnostics.size(), 1u);
  EXPECT_EQ(diagnostics[0].rfind("disk cache: " + folder + " takes no more bytes (", 0), 0u)
      << diagnostics[0];
  // In the words of the system or of SQLite, whichever met the full disk first.
  EXPECT_TRUE(diagnostics[0].find("No space left on device") != std::string::npos ||
              diagnostics[0].find("disk is full") != std::string::npos)
      << diagnostics[0];
  EXPECT_TRUE(store.degraded());
  const uint64_t held = store.counters().bytesHeld;
  EXPECT_GT(held, 0u);
  EXPECT_EQ(expectHeldAsOrigin(store, "clip", 1), held);
}

// Catches a store opened where it cannot write (failing later, mid-playback) and a refusal that
// does not say why, on a disk that is read-only (with a cache made before, or none yet) or full.
TEST(DiskStoreDiskTest, AnUnwritableDiskRefusesTheStoreWithAReason) {
  const struct {
    const char* name;
    bool cacheBefore;
    bool readOnly;
    const char* says;
  } kCases[] = {
      {"read-only, a cache made before", true, true,
       " is read-only (opening its lock: Read-only file system)"},
      {"read-only, no cache yet", false, true, " is read-only (making it: Read-only file system)"},
      {"full, no cache yet", false, false, " is full (writing a file: No space left on device)"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const SmallDisk disk(256 * 1024);
    SKIP_WITHOUT_A_SMALL_DISK(disk);
    const std::string folder = disk.path() + "/cache";
    if (c.cacheBefore) {
      const DiskStoreOpening before = DiskByteStore::open({folder, 1 << 20, kBlock, {}});
      ASSERT_NE(before.store, nullptr) << before.diagnostic;
      EXPECT_TRUE(before.store->write("clip", 0, originBytes(1, 0, 2 * kBlock)));
    }
    if (c.readOnly) {
      ASSERT_TRUE(disk.makeReadOnly());
    } else {
      disk.fill();
    }
    const DiskStoreOpening opening = DiskByteStore::open({folder, 1 << 20, kBlock, {}});
    EXPECT_EQ(opening.store, nullptr);
    EXPECT_EQ(opening.diagnostic,
              "disk cache off: " + folder + c.says + "; sources are read from the network");
  }
}

}  // namespace
}  // namespace vyn

int main(int argc, char** argv) {
  vyn::noNamespace() = vyn::enterMountNamespace();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
