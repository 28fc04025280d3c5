#include "players/media/cache/disk_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "players/media/cache/cache_testing.h"

namespace vyn {
namespace {

using testing::expectHeldAsOrigin;
using testing::originByte;
using testing::originBytes;
using testing::TempFolder;
namespace fs = std::filesystem;

// Small blocks, so that a few kilobytes span several.
constexpr uint32_t kBlock = 4096;

class DiskStoreTest : public ::testing::Test {
 protected:
  DiskStoreOptions options(uint64_t limit = uint64_t{1} << 20, uint32_t block = kBlock) {
    return {folder_.path() + "/cache", limit, block,
            [this](const std::string& text) { diagnostics_.push_back(text); }};
  }
  std::shared_ptr<DiskByteStore> open(uint64_t limit = uint64_t{1} << 20, uint32_t block = kBlock) {
    DiskStoreOpening opening = DiskByteStore::open(options(limit, block));
    EXPECT_EQ(opening.diagnostic, "");
    return std::move(opening.store);
  }
  std::string path(const std::string& name) const { return folder_.path() + "/cache/" + name; }
  // The bytes of the data files, as the disk holds them.
  uint64_t dataBytes() const {
    uint64_t bytes = 0;
    for (const auto& entry : fs::directory_iterator(path("data"))) bytes += entry.file_size();
    return bytes;
  }

  TempFolder folder_;
  std::vector<std::string> diagnostics_;
};

// Writes origin `seed`'s bytes [begin, end) under `key`, in pieces of `piece` bytes, as a proxy
// hands them over while they arrive.
void put(ByteStore& store, const std::string& key, uint32_t seed, uint64_t begin, uint64_t end,
         size_t piece = 1000) {
  for (uint64_t at = begin; at < end; at += piece) {
    const std::vector<uint8_t> bytes = originBytes(seed, at, std::min<uint64_t>(piece, end - at));
    ASSERT_TRUE(store.write(key, at, bytes));
  }
}

// Catches bytes lost at the store's end (the last block still in memory), a resource forgotten by
// the next run, a block's bytes served from the wrong place or across a block's end into the
// next, a read past the resource's end, and counters that do not add up to what was done.
TEST_F(DiskStoreTest, ARunFindsWhatThePreviousOneWrote) {
  const uint64_t length = 5 * kBlock + 300;
  const CachedResource clip{length, "video/mp4", "\"etag-1\""};
  {
    std::shared_ptr<DiskByteStore> store = open();
    store->setResource("clip", clip);
    put(*store, "clip", 1, 0, length);
  }
  std::shared_ptr<DiskByteStore> store = open();
  EXPECT_EQ(store->resource("clip"), clip);
  EXPECT_EQ(store->ranges("clip"), (std::vector<ByteRange>{{0, length}}));
  EXPECT_EQ(expectHeldAsOrigin(*store, "clip", 1), length);
  // Across blocks, from within one, to the end and past it.
  EXPECT_EQ(store->read("clip", kBlock - 10, 3 * kBlock), originBytes(1, kBlock - 10, 3 * kBlock));
  EXPECT_EQ(store->read("clip", length - 100, 1000), originBytes(1, length - 100, 100));
  EXPECT_TRUE(store->read("clip", length, 10).empty());
  EXPECT_TRUE(store->read("other", 0, 10).empty());
  EXPECT_EQ(store->resource("other"), std::nullopt);
  const StoreCounters counters = store->counters();
  EXPECT_EQ(counters.bytesHeld, length);
  EXPECT_EQ(counters.bytesWritten, 0u);  // this run wrote nothing
  EXPECT_EQ(counters.hits, 2 + (length + 6999) / 7000);
  EXPECT_EQ(counters.misses, 2u);
  EXPECT_EQ(counters.bytesServed, length + 3 * kBlock + 100);
  EXPECT_TRUE(diagnostics_.empty());
}

bool held(const std::vector<ByteRange>& ranges, uint64_t offset) {
  return std::any_of(ranges.begin(), ranges.end(),
                     [&](const ByteRange& r) { return r.begin <= offset && offset < r.end; });
}

// Catches partial entries lost or misplaced: a gap served (as zeros from a file's hole), runs
// not joined once the bytes between them come, two pieces of one block joined wrongly (the
// second rewriting the first), overlapping writes taken twice, and what a read forced to disk
// mid-block lost when the block is completed, or a run pushed out by a piece on its way to join
// it. Each sequence runs as written and with a read after each write (which records what waits,
// so that later pieces join blocks already on disk), and is read again by a new run.
TEST_F(DiskStoreTest, HoldsPartialRangesAndJoinsThemAsLaterWritesCome) {
  const struct {
    const char* name;
    std::vector<ByteRange> writes;
    std::vector<ByteRange> held;
  } kCases[] = {
      {"two apart", {{0, 5000}, {9000, 12000}}, {{0, 5000}, {9000, 12000}}},
      {"the gap filled", {{0, 5000}, {9000, 12000}, {5000, 9000}}, {{0, 12000}}},
      {"from within a block", {{1000, 3000}}, {{1000, 3000}}},
      {"then before it", {{2000, 4196}, {0, 2000}}, {{0, 4196}}},
      {"overlapping", {{0, 3000}, {1000, 6000}, {500, 700}}, {{0, 6000}}},
      {"the same twice", {{0, 2 * kBlock}, {0, 2 * kBlock}}, {{0, 2 * kBlock}}},
      {"one block keeps its larger run", {{0, 1000}, {2000, 4000}}, {{2000, 4000}}},
      {"a larger run kept", {{100, 3000}, {3500, 4000}}, {{100, 3000}}},
      // As the tail of a file read for its index, then its start read up to it.
      {"a piece coming up to a run held after it",
       {{3000, kBlock}, {0, 1000}, {1000, 3000}},
       {{0, kBlock}}},
  };
  for (const bool readBetween : {false, true}) {
    for (const auto& c : kCases) {
      SCOPED_TRACE(std::string(c.name) + (readBetween ? ", read between" : ""));
      const std::string key = std::string(c.name) + (readBetween ? "+" : "");
      {
        std::shared_ptr<DiskByteStore> store = open();
        for (const ByteRange& w : c.writes) {
          put(*store, key, 2, w.begin, w.end, 700);
          if (readBetween) {
            // What waits is served at once, as far as the store keeps it.
            const std::vector<uint8_t> first = store->read(key, w.begin, 1);
            EXPECT_EQ(first.size(), held(store->ranges(key), w.begin) ? 1u : 0u);
          }
        }
        // What waits apart from a run, recorded as at the store's end.
        store->flush();
        EXPECT_EQ(store->ranges(key), c.held);
        expectHeldAsOrigin(*store, key, 2);
      }
      std::shared_ptr<DiskByteStore> store = open();
      EXPECT_EQ(store->ranges(key), c.held);
      expectHeldAsOrigin(*store, key, 2);
      for (size_t i = 1; i < c.held.size(); ++i) {
        EXPECT_TRUE(store->read(key, c.held[i - 1].end, 1).empty());
      }
    }
  }
}

// Catches a bound exceeded on disk or in the index (at any write, at a new limit or at open),
// eviction of the recently read rather than the least recently used, the order of use forgotten
// by the next run, and a block larger than the limit kept.
TEST_F(DiskStoreTest, TheBoundLetsTheLeastRecentlyUsedGo) {
  const uint64_t limit = 8 * kBlock;
  {
    std::shared_ptr<DiskByteStore> store = open(limit);
    const auto written = [&](const std::string& key, uint32_t seed) {
      for (uint64_t at = 0; at < 3 * kBlock; at += 1000) {
        const std::vector<uint8_t> bytes =
            originBytes(seed, at, std::min<uint64_t>(1000, 3 * kBlock - at));
        ASSERT_TRUE(store->write(key, at, bytes));
        EXPECT_LE(store->counters().bytesHeld, limit);
        EXPECT_LE(dataBytes(), limit);
      }
    };
    written("a", 1);
    written("b", 2);
    EXPECT_EQ(expectHeldAsOrigin(*store, "a", 1), 3 * kBlock);  // a is now the more recent
    written("c", 3);
    // Nine blocks for eight: b's first went.
    EXPECT_EQ(store->ranges("a"), (std::vector<ByteRange>{{0, 3 * kBlock}}));
    EXPECT_EQ(store->ranges("b"), (std::vector<ByteRange>{{kBlock, 3 * kBlock}}));
    EXPECT_EQ(store->ranges("c"), (std::vector<ByteRange>{{0, 3 * kBlock}}));
    EXPECT_EQ(store->counters().bytesEvicted, kBlock);
    // b's last read, then a's: a's blocks are the last to go, after the next run too.
    EXPECT_EQ(store->read("b", 2 * kBlock, 1).size(), 1u);
    EXPECT_EQ(expectHeldAsOrigin(*store, "a", 1), 3 * kBlock);
  }
  {
    std::shared_ptr<DiskByteStore> store = open(limit);
    put(*store, "d", 4, 0, 3 * kBlock);
    EXPECT_EQ(store->ranges("a"), (std::vector<ByteRange>{{0, 3 * kBlock}}));
    EXPECT_EQ(store->ranges("b"), (std::vector<ByteRange>{{2 * kBlock, 3 * kBlock}}));
    EXPECT_EQ(store->ranges("c"), (std::vector<ByteRange>{{2 * kBlock, 3 * kBlock}}));
    EXPECT_EQ(store->ranges("d"), (std::vector<ByteRange>{{0, 3 * kBlock}}));
    store->setLimit(4 * kBlock);
    EXPECT_EQ(store->counters().bytesHeld, 4 * kBlock);
    EXPECT_LE(dataBytes(), 4 * kBlock);
    EXPECT_EQ(store->ranges("a"), (std::vector<ByteRange>{{2 * kBlock, 3 * kBlock}}));
    EXPECT_EQ(store->ranges("d"), (std::vector<ByteRange>{{0, 3 * kBlock}}));
    // A block larger than the bound is not kept, and that is no failure.
    store->setLimit(kBlock / 2);
    EXPECT_TRUE(store->write("e", 0, originBytes(5, 0, kBlock)));
    EXPECT_TRUE(store->ranges("e").empty());
    EXPECT_EQ(store->counters().bytesHeld, 0u);
  }
  // A lower limit at open evicts at once.
  {
    std::shared_ptr<DiskByteStore> store = open(limit);
    put(*store, "f", 6, 0, 4 * kBlock);
  }
  std::shared_ptr<DiskByteStore> store = open(2 * kBlock);
  EXPECT_EQ(store->counters().bytesHeld, 2 * kBlock);
  EXPECT_EQ(store->ranges("f"), (std::vector<ByteRange>{{2 * kBlock, 4 * kBlock}}));
  EXPECT_EQ(dataBytes(), 2 * kBlock);
  EXPECT_TRUE(diagnostics_.empty());
}

// Catches bytes of one version of a resource served for another (a new validator, a new length),
// bytes dropped when the origin only told more of the same (a length now known, a content type),
// and a drop that the next run undoes.
TEST_F(DiskStoreTest, AnotherVersionOfAResourceDropsItsBytes) {
  const struct {
    const char* name;
    CachedResource before;
    CachedResource after;
    bool kept;
    CachedResource known;  // what the store then knows
  } kCases[] = {
      {"the same",
       {8000, "video/mp4", "v1"},
       {8000, "video/mp4", "v1"},
       true,
       {8000, "video/mp4", "v1"}},
      {"the length now known",
       {std::nullopt, "", "v1"},
       {8000, "video/mp4", "v1"},
       true,
       {8000, "video/mp4", "v1"}},
      {"the length not told again",
       {8000, "", "v1"},
       {std::nullopt, "", "v1"},
       true,
       {8000, "", "v1"}},
      {"another validator", {8000, "", "v1"}, {8000, "", "v2"}, false, {8000, "", "v2"}},
      {"a validator where none was", {8000, "", ""}, {8000, "", "v1"}, false, {8000, "", "v1"}},
      {"another length", {8000, "", "v1"}, {9000, "", "v1"}, false, {9000, "", "v1"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string key = c.name;
    const std::vector<ByteRange> held =
        c.kept ? std::vector<ByteRange>{{0, 8000}} : std::vector<ByteRange>{};
    {
      std::shared_ptr<DiskByteStore> store = open();
      store->setResource(key, c.before);
      put(*store, key, 3, 0, 8000);
      store->flush();
      store->setResource(key, c.after);
      EXPECT_EQ(store->resource(key), c.known);
      EXPECT_EQ(store->ranges(key), held);
    }
    std::shared_ptr<DiskByteStore> store = open();
    EXPECT_EQ(store->ranges(key), held);
    if (c.kept) {
      EXPECT_EQ(store->resource(key), c.known);
      expectHeldAsOrigin(*store, key, 3);
    }
  }
  std::shared_ptr<DiskByteStore> store = open();
  EXPECT_EQ(dataBytes(), store->counters().bytesHeld);
}

// Catches what a killed run left served or kept at the next open: a row whose file is gone or
// cut short (served as zeros or short), files without rows and files set aside (never removed,
// so the disk fills beyond the bound), and the blocks around them lost with them.
TEST_F(DiskStoreTest, OpenDropsWhatARunLeftUnfinished) {
  {
    std::shared_ptr<DiskByteStore> store = open();
    put(*store, "a", 1, 0, 4 * kBlock);
  }
  // The first resource is numbered 1; its blocks' files are "1-0" to "1-3".
  fs::remove(path("data/1-1"));
  fs::resize_file(path("data/1-2"), kBlock / 2);
  for (const char* stray : {"data/7-0", "data/notes", "tmp/1-3"}) {
    std::ofstream(path(stray)) << "left by a killed run";
  }
  std::shared_ptr<DiskByteStore> store = open();
  EXPECT_EQ(store->ranges("a"), (std::vector<ByteRange>{{0, kBlock}, {3 * kBlock, 4 * kBlock}}));
  expectHeldAsOrigin(*store, "a", 1);
  EXPECT_TRUE(store->read("a", 2 * kBlock, 10).empty());
  EXPECT_EQ(store->counters().bytesHeld, 2 * kBlock);
  EXPECT_FALSE(fs::exists(path("data/7-0")));
  EXPECT_FALSE(fs::exists(path("data/notes")));
  EXPECT_TRUE(fs::is_empty(path("tmp")));
  EXPECT_EQ(dataBytes(), 2 * kBlock);
  // The blocks dropped come again from a later write.
  put(*store, "a", 1, kBlock, 3 * kBlock);
  EXPECT_EQ(store->ranges("a"), (std::vector<ByteRange>{{0, 4 * kBlock}}));
}

// Catches an index that cannot be read, or that reads its rows with another block size, taken
// as it is (bytes served from the wrong places) or making the store fail, rather than a cache
// that starts anew without the old files.
TEST_F(DiskStoreTest, AnIndexItCannotUseStartsAnew) {
  const struct {
    const char* name;
    bool garble;
    uint32_t blockAfter;
  } kCases[] = {
      {"not a database", true, kBlock},
      {"another block size", false, 2 * kBlock},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    {
      std::shared_ptr<DiskByteStore> store = open(uint64_t{1} << 20, kBlock);
      put(*store, c.name, 1, 0, 3 * kBlock);
    }
    if (c.garble) {
      fs::remove(path("index.db-wal"));
      std::ofstream(path("index.db"), std::ios::trunc) << std::string(5000, 'x');
    }
    {
      std::shared_ptr<DiskByteStore> store = open(uint64_t{1} << 20, c.blockAfter);
      ASSERT_NE(store, nullptr);
      EXPECT_TRUE(store->ranges(c.name).empty());
      EXPECT_EQ(dataBytes(), 0u);
      put(*store, c.name, 1, 0, 3 * kBlock);
    }
    std::shared_ptr<DiskByteStore> store = open(uint64_t{1} << 20, c.blockAfter);
    EXPECT_EQ(expectHeldAsOrigin(*store, c.name, 1), 3 * kBlock);
  }
}

// Catches a folder the store cannot use taken anyway (a crash, or two stores writing one folder)
// and a failure that does not say which folder and why.
TEST_F(DiskStoreTest, AFolderItCannotUseIsRefusedWithAReason) {
  const std::string file = folder_.path() + "/a-file";
  std::ofstream(file) << "not a folder";
  const std::shared_ptr<DiskByteStore> holder = open();
  const struct {
    const char* name;
    std::string folder;
    std::string diagnostic;
  } kCases[] = {
      {"a file", file,
       "disk cache off: " + file + " is a file, not a folder; sources are read from the network"},
      {"below a file", file + "/cache",
       "disk cache off: " + file +
           "/cache cannot hold a cache (making it: Not a directory); "
           "sources are read from the network"},
      {"in use", folder_.path() + "/cache",
       "disk cache off: " + folder_.path() +
           "/cache is in use by another program; sources are read from the network"},
      {"none", "", "disk cache off: no cache folder was given; sources are read from the network"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    DiskStoreOptions o = options();
    o.folder = c.folder;
    const DiskStoreOpening opening = DiskByteStore::open(o);
    EXPECT_EQ(opening.store, nullptr);
    EXPECT_EQ(opening.diagnostic, c.diagnostic);
  }
}

}  // namespace
}  // namespace vyn
