// The store on a disk that is full or read-only (players/media/cache/small_disk.h).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "players/media/cache/cache_testing.h"
#include "players/media/cache/disk_store.h"
#include "players/media/cache/small_disk.h"

namespace vyn {
namespace {

using testing::expectHeldAsOrigin;
using testing::originBytes;
using testing::SmallDisk;

constexpr uint32_t kBlock = 4096;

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
  vyn::testing::enterMountNamespace();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
