// The disk cache: a byte store (players/media/cache/byte_store.h) in a folder, which the next run
// finds as this one left it, bounded in bytes with the least recently used blocks going first.
//
// Layout. A resource's bytes are kept in blocks of a fixed size (256 KiB unless told), a file a
// block (players/media/cache/cache_files.h), each holding one run of the block; an index in
// SQLite (players/media/cache/cache_index.h) says which run of each block is recorded complete.
// Blocks rather than ranges: a file never outgrows a block, eviction can take part of a long
// resource, finding the file of a byte is a division, and joining a new piece to what a block
// holds rewrites at most one block.
//
// Writing. Bytes written wait in memory until their block is whole (to its end, or to the
// resource's end), until a read or `ranges` asks for them, until a write elsewhere in the block
// would leave a gap, or until `flush` or the store's end; at most kPendingBlocks blocks wait at
// once, the oldest recorded first. A block keeps one run: a piece apart from what it holds takes
// its place only when it is longer, and not at a read or `ranges`, where the piece waits on (it
// may be on its way to join the run: a tail of the file held, and a reader coming up to it).
// Recording a block writes its file aside, makes it durable and renames it into place, and only
// then writes its row in the index; it runs on the thread of the call that asked for it (the write
// that completed the block, say), two syncs of the disk. So a run killed at any point never serves
// a byte it did not record: at open, files without rows and rows without (whole) files go, as does
// everything set aside.
//
// The bound. The bytes recorded (the runs' sizes) never exceed the limit: before a block is
// recorded, the least recently read or written blocks go to make room (a block larger than the
// limit is not kept at all). While a block is being replaced, its old and new files are both on
// disk for a moment; the index and the folder's lock are not counted.
//
// Failures. A folder the store cannot use (a file, read-only, full, in use by another program)
// makes `open` fail with a diagnostic for the UI; the caller goes on without a cache. A write
// that fails once the store runs (a full disk) stops every write from then on: `write` answers
// false, what was recorded is still served, and `onDegraded` hears why, once. A data file that
// cannot be read is served as far as it reads.
//
// Threads. Every method is for any thread. Reads run in parallel, each holding the index lock
// only to find its files and open them; recording and removing files happen one at a time. A
// file once in place is never written again, only replaced or removed, so a reader that opened
// it reads it whole. `onDegraded` is called on the thread of the call that met the failure, with
// no lock of the store's held: it should only post the diagnostic to where it is sent.
#ifndef VYN_PLAYERS_MEDIA_CACHE_DISK_STORE_H_
#define VYN_PLAYERS_MEDIA_CACHE_DISK_STORE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "players/media/cache/byte_store.h"
#include "players/media/cache/cache_files.h"
#include "players/media/cache/cache_index.h"

namespace vyn {

inline constexpr uint64_t kDefaultCacheLimitBytes = uint64_t{256} << 20;
inline constexpr uint32_t kDefaultCacheBlockBytes = uint32_t{256} << 10;

// A sentence for the UI, as a "diagnostic".
using CacheDiagnostic = std::function<void(const std::string& text)>;

struct DiskStoreOptions {
  std::string folder;
  uint64_t limitBytes = kDefaultCacheLimitBytes;
  // The size of a block: fixed for a folder (a folder made with another starts anew). At least
  // 512 bytes and at most 16 MiB; smaller or larger values are taken as those.
  uint32_t blockBytes = kDefaultCacheBlockBytes;
  CacheDiagnostic onDegraded;
};

// What the store has done since it opened, for a benchmark.
struct StoreCounters {
  uint64_t hits = 0;          // reads that served bytes
  uint64_t misses = 0;        // reads that served none
  uint64_t bytesServed = 0;   // by reads, from disk
  uint64_t bytesWritten = 0;  // into data files (a block joined to a new piece is written again)
  uint64_t bytesEvicted = 0;  // recorded, then let go for the bound
  uint64_t bytesHeld = 0;     // recorded now
};

class DiskByteStore;

struct DiskStoreOpening {
  std::shared_ptr<DiskByteStore> store;  // null when the folder cannot hold a cache
  std::string diagnostic;                // why not; empty when open
};

class DiskByteStore final : public ByteStore {
 public:
  // How many blocks may wait in memory to be recorded.
  static constexpr size_t kPendingBlocks = 16;

  // Opens the cache in `options.folder` (made if need be), drops what a killed run left unfinished
  // and evicts down to the limit.
  static DiskStoreOpening open(const DiskStoreOptions& options);
  // Records the blocks still waiting.
  ~DiskByteStore() override;

  std::optional<CachedResource> resource(const std::string& key) override;
  void setResource(const std::string& key, const CachedResource& resource) override;
  std::vector<uint8_t> read(const std::string& key, uint64_t offset, size_t max) override;
  bool write(const std::string& key, uint64_t offset, std::span<const uint8_t> bytes) override;
  std::vector<ByteRange> ranges(const std::string& key) override;

  // Records every block waiting in memory.
  void flush();
  // A new bound, kept to at once.
  void setLimit(uint64_t bytes);
  uint64_t limit() const;
  StoreCounters counters() const;
  // Why writes stopped; none while they work.
  std::optional<std::string> degraded() const;

 private:
  // A resource as the store holds it.
  struct Entry {
    int64_t id = 0;
    CachedResource resource;
    bool indexed = false;  // has a row in the index (it has or had blocks recorded)
    std::map<uint64_t, BlockRun> blocks;
  };
  // Bytes of one block written and not recorded yet: a run from `begin` within the block.
  struct Pending {
    uint32_t begin = 0;
    std::vector<uint8_t> bytes;
    uint64_t touched = 0;  // on the store's clock: the oldest is recorded first

    uint32_t end() const { return begin + static_cast<uint32_t>(bytes.size()); }
  };
  // Where a read finds one block's part of its bytes.
  struct Piece {
    UniqueFd file;
    uint32_t at = 0;
    uint32_t size = 0;
  };
  // A block's recording, as planned under the index lock.
  struct Recording;

  DiskByteStore(const DiskStoreOptions& options, std::unique_ptr<CacheFiles> files,
                std::unique_ptr<CacheIndex> index);
  // Reads the index, drops what has no whole file and every file that has no row.
  bool load(std::string* error);

  // Records what is known of `key`, dropping its bytes when they are of another version; the
  // blocks whose files are to go. REQUIRES: fileMutex_ held, mutex_ not.
  std::vector<BlockId> noteResource(const std::string& key, const CachedResource& resource);
  // Hands over the bytes of one block. REQUIRES: neither lock held.
  bool writePiece(const std::string& key, uint64_t block, uint32_t at,
                  std::span<const uint8_t> piece);
  // The blocks of `resource` waiting in bytes [from, to), in order. REQUIRES: mutex_ held.
  std::vector<BlockId> pendingIn(int64_t resource, uint64_t from, uint64_t to) const;
  // REQUIRES: mutex_ held, and a block waiting.
  BlockId oldestPending() const;
  // Whether what waits of `block` is to be recorded now: it reaches the block's end, or fills the
  // gap before what is recorded. REQUIRES: mutex_ held.
  bool ready(const Entry& entry, uint64_t block, const Pending& pending) const;
  // Whether a recording may replace the run its block holds with a piece apart from it.
  enum class Apart { kReplaces, kWaits };
  // Records the bytes of `id` waiting, if any. REQUIRES: neither lock held.
  void record(BlockId id, Apart apart = Apart::kReplaces);
  // Plans a recording: what the file will hold and which blocks go for it. False when there is
  // nothing to write. REQUIRES: fileMutex_ and mutex_ held.
  bool plan(BlockId id, Apart apart, Recording* recording);
  // Lets go of what waits of `id` within `run`, just recorded. REQUIRES: mutex_ held.
  void trimPending(BlockId id, const BlockRun& run);
  // Applies `changes` and the last uses of blocks read to the index. False, and the store
  // degraded, when it cannot. REQUIRES: mutex_ held.
  bool commit(const IndexChanges& changes, const char* doing);
  // Takes `id` out of the store's memory (its row goes by the caller's changes). REQUIRES: mutex_
  // held, and `id` recorded.
  void forget(BlockId id);
  // Picks the least recently used blocks but `keep` whose bytes make `bytes`, takes them out of
  // memory and adds their removal to `changes`. REQUIRES: mutex_ held.
  std::vector<BlockId> evict(uint64_t bytes, std::optional<BlockId> keep, IndexChanges* changes);
  // Evicts down to the limit. REQUIRES: fileMutex_ held, mutex_ not.
  void keepToLimit();
  // The bytes of `entry` from `offset` on that are recorded, at most `max`, as the files that hold
  // them, opened. REQUIRES: mutex_ held.
  std::vector<Piece> piecesFrom(Entry& entry, uint64_t offset, size_t max);
  // Gives `id` the next tick of the clock. REQUIRES: mutex_ held.
  void touch(BlockId id, BlockRun& run);
  // The end of block `block` within it: the block's size, less for a resource's last, 0 past its
  // end. REQUIRES: mutex_ held.
  uint32_t blockEnd(const Entry& entry, uint64_t block) const;
  // REQUIRES: mutex_ held.
  Entry& entryFor(const std::string& key);
  Entry* entryById(int64_t id);
  // Stops writes for `why`. REQUIRES: mutex_ held.
  void degrade(const std::string& why);
  // Tells onDegraded, once, that writes stopped. REQUIRES: neither lock held.
  void announce();

  // Fixed at open.
  const uint32_t blockBytes_;
  const CacheDiagnostic onDegraded_;
  const std::unique_ptr<CacheFiles> files_;

  // Held while data files are written, replaced or removed, so that one recording or eviction
  // runs at a time and reads the block files as the index has them. Taken before mutex_.
  mutable std::mutex fileMutex_;
  // Guards everything below: the index (the connection and the store's copy in memory), the
  // blocks waiting, the clock, the bound, the counters and the degraded state. Held for memory
  // and index work only, never while data files are written or read.
  mutable std::mutex mutex_;
  const std::unique_ptr<CacheIndex> index_;
  std::unordered_map<std::string, Entry> entries_;  // by key
  std::unordered_map<int64_t, std::string> keys_;   // an entry's key by its id
  std::set<std::pair<uint64_t, BlockId>> lru_;      // recorded blocks by their last use
  std::map<BlockId, Pending> pending_;
  // Blocks read since their rows were last written: their new last use goes with the next
  // transaction.
  std::set<BlockId> used_;
  int64_t nextId_ = 1;
  uint64_t clock_ = 0;
  uint64_t limit_;
  StoreCounters counters_;
  std::optional<std::string> degraded_;
  bool announced_ = false;
};

}  // namespace vyn

#endif  // VYN_PLAYERS_MEDIA_CACHE_DISK_STORE_H_
