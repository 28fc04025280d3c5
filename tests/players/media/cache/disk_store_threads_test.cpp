// The store under the proxy's threads at once: writers feeding one resource together and others
// apart, readers checking each byte served, the bound changed meanwhile. Also run under
// ThreadSanitizer (label "threaded").
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "players/media/cache/cache_testing.h"
#include "players/media/cache/disk_store.h"

namespace vyn {
namespace {

using testing::expectHeldAsOrigin;
using testing::originByte;
using testing::originBytes;
using testing::TempFolder;

constexpr uint32_t kBlock = 4096;
constexpr uint64_t kLength = 16 * kBlock;
constexpr uint64_t kLimit = 24 * kBlock;

// Each key's bytes are its origin's: origin 1 for "a", 2 for "b", 3 for "c".
uint32_t seedOf(const std::string& key) { return static_cast<uint32_t>(key[0] - 'a' + 1); }

// Writes `key` whole `passes` times, from `start` round to it, in pieces of `piece` bytes.
void writeAround(ByteStore& store, const std::string& key, uint64_t start, size_t piece,
                 int passes) {
  for (int pass = 0; pass < passes; ++pass) {
    for (uint64_t done = 0; done < kLength; done += piece) {
      const uint64_t at = (start + done) % kLength;
      const size_t n = static_cast<size_t>(std::min<uint64_t>(piece, kLength - at));
      store.write(key, at, originBytes(seedOf(key), at, n));
    }
  }
}

// Catches races between the proxy's threads: a read served bytes of a block being replaced or
// evicted (another block's, or a hole's zeros), bytes lost or doubled when two writers feed one
// block, the bound exceeded while threads write at once, a deadlock between recording, reading
// and evicting (the test's time limit), and data races (under ThreadSanitizer).
TEST(DiskStoreThreadsTest, ThreadsAtOnceServeOnlyTheOriginsBytesWithinTheBound) {
  const TempFolder folder;
  const DiskStoreOpening opening = DiskByteStore::open({folder.path(), kLimit, kBlock, {}});
  ASSERT_NE(opening.store, nullptr) << opening.diagnostic;
  DiskByteStore& store = *opening.store;
  for (const char* key : {"a", "b", "c"}) {
    store.setResource(key, {kLength, "video/mp4", "v1"});
  }
  std::atomic<int> writing{5};
  std::atomic<uint64_t> wrongBytes{0};
  std::atomic<uint64_t> overBound{0};
  std::atomic<uint64_t> served{0};
  std::vector<std::thread> threads;
  const auto writer = [&](auto work) {
    threads.emplace_back([&, work] {
      work();
      --writing;
    });
  };
  writer([&] { writeAround(store, "a", 0, 1500, 3); });
  writer([&] { writeAround(store, "a", kLength / 2 + 77, 999, 3); });
  writer([&] { writeAround(store, "b", 0, kBlock, 4); });
  writer([&] {
    // Runs at random places: pieces of one block apart from each other.
    std::mt19937 random(3);
    for (int run = 0; run < 300; ++run) {
      const uint64_t at = random() % kLength;
      const size_t n = static_cast<size_t>(std::min<uint64_t>(kLength - at, 1 + random() % 5000));
      store.write("c", at, originBytes(seedOf("c"), at, n));
    }
  });
  writer([&] {
    for (int i = 0; i < 40; ++i) {
      store.setLimit(i % 2 == 0 ? kLimit / 2 : kLimit);
      store.flush();
      std::this_thread::yield();
    }
  });
  for (uint32_t r = 0; r < 3; ++r) {
    threads.emplace_back([&, r] {
      std::mt19937 random(100 + r);
      while (writing > 0) {
        const std::string key(1, static_cast<char>('a' + random() % 3));
        const uint64_t at = random() % kLength;
        const std::vector<uint8_t> bytes = store.read(key, at, 1 + random() % 10000);
        for (size_t i = 0; i < bytes.size(); ++i) {
          if (bytes[i] != originByte(seedOf(key), at + i)) ++wrongBytes;
        }
        served += bytes.size();
        store.ranges(key);
        if (store.counters().bytesHeld > kLimit) ++overBound;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrongBytes, 0u);
  EXPECT_EQ(overBound, 0u);
  EXPECT_GT(served, 0u);
  uint64_t held = 0;
  for (const char* key : {"a", "b", "c"}) held += expectHeldAsOrigin(store, key, seedOf(key));
  EXPECT_EQ(held, store.counters().bytesHeld);
  EXPECT_LE(held, kLimit);
  EXPECT_FALSE(store.degraded());
}

}  // namespace
}  // namespace vyn
