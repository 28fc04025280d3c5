// The disk cache's index, in SQLite: the resources it holds, with what their origin said of them,
// and for each block of a resource the run of bytes recorded complete in the block's data file.
// A row is the cache's word that those bytes are on disk: the disk store writes one only once its
// bytes are durable (players/media/cache/disk_store.h). Private to that store, which calls it
// under its index lock only: one connection, one thread at a time.
#ifndef VYN_PLAYERS_MEDIA_CACHE_CACHE_INDEX_H_
#define VYN_PLAYERS_MEDIA_CACHE_CACHE_INDEX_H_

#include <compare>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "players/media/cache/byte_store.h"

struct sqlite3;
struct sqlite3_stmt;

namespace vyn {

// Block `block` of resource `resource`: its bytes [block * blockBytes, (block + 1) * blockBytes).
struct BlockId {
  int64_t resource = 0;
  uint64_t block = 0;

  friend auto operator<=>(const BlockId&, const BlockId&) = default;
};

// The run of a block that is recorded, [begin, end) within the block, and when it was last read
// or written, on the store's clock (a count that only grows, kept across runs).
struct BlockRun {
  uint32_t begin = 0;
  uint32_t end = 0;
  uint64_t used = 0;

  uint32_t size() const { return end - begin; }
};

struct IndexedResource {
  int64_t id = 0;
  std::string key;
  CachedResource resource;
};

struct IndexedBlock {
  BlockId id;
  BlockRun run;
};

struct IndexContents {
  std::vector<IndexedResource> resources;
  std::vector<IndexedBlock> blocks;
};

// What one transaction changes.
struct IndexChanges {
  std::vector<IndexedResource> resources;  // written, in place of any with their id
  std::vector<IndexedBlock> blocks;        // written, in place of any with their id
  std::vector<BlockId> removedBlocks;
  std::vector<int64_t> removedResources;  // with their blocks

  bool empty() const {
    return resources.empty() && blocks.empty() && removedBlocks.empty() && removedResources.empty();
  }
};

class CacheIndex {
 public:
  // Opens the index in the file at `path`, or makes it. An index of another layout or block size,
  // or a file that is not one, is made anew, empty. Null, with the reason in `error`, when it can
  // be neither opened nor made.
  static std::unique_ptr<CacheIndex> open(const std::string& path, uint32_t blockBytes,
                                          std::string* error);
  CacheIndex(const CacheIndex&) = delete;
  CacheIndex& operator=(const CacheIndex&) = delete;
  ~CacheIndex();

  // Every row; false when they cannot be read.
  bool read(IndexContents* contents);
  // All of `changes` in one transaction, or none of them; false when it cannot.
  bool apply(const IndexChanges& changes);
  // Why the last call failed, in SQLite's words.
  const std::string& error() const { return error_; }

 private:
  struct StatementCloser {
    void operator()(sqlite3_stmt* statement) const;
  };
  using Statement = std::unique_ptr<sqlite3_stmt, StatementCloser>;

  explicit CacheIndex(sqlite3* db) : db_(db) {}
  // Sets the connection up and checks the layout; false (with error_) when it cannot.
  bool setUp(uint32_t blockBytes, bool* otherLayout);
  bool prepare(Statement* statement, const char* sql);
  bool exec(const char* sql);
  // Runs a statement whose parameters are bound, to its end.
  bool run(sqlite3_stmt* statement);
  bool applyAll(const IndexChanges& changes);
  bool fail();

  sqlite3* db_;
  std::string error_;
  Statement putResource_;
  Statement putBlock_;
  Statement removeBlock_;
  Statement removeBlocksOf_;
  Statement removeResource_;
};

}  // namespace vyn

#endif  // VYN_PLAYERS_MEDIA_CACHE_CACHE_INDEX_H_
