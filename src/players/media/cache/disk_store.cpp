/*
 * Caches resources in fixed-size blocks, with one recorded run of bytes per block. `write` gathers
 * pieces in `pending_`, and `record` turns a waiting block into a file and an index row, with
 * `plan` choosing the run and what is evicted. `read` and `ranges` first record what waits in
 * their way, then answer from `entries_`. `fileMutex_` covers changes to files and is taken before
 * `mutex_`, which guards the maps and the index; block contents are read and written without
 * `mutex_`. A block's file is made before its row, and its row is removed before its file.
 */
#include "players/media/cache/disk_store.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace vyn {
namespace {

// A block size outside these bounds moves to the nearer one: 100 becomes 512. The upper bound is
// 16777216 bytes, so places within a block fit in 32 bits.
constexpr uint32_t kSmallestBlock = 512;
constexpr uint32_t kLargestBlock = uint32_t{16} << 20;
// Reads' last uses are written to the index with the next transaction, or once this many blocks
// wait for it.
constexpr size_t kUsesPerTransaction = 256;

std::string offDiagnostic(const std::string& why) {
  return "disk cache off: " + why + "; sources are read from the network";
}

}  // namespace

// What a block's new file holds, and what goes to make room for it.
struct DiskByteStore::Recording {
  BlockId id;
  uint32_t begin = 0;  // the run of the new file
  uint32_t end = 0;
  std::optional<BlockRun> kept;  // recorded now, carried into the new file
  uint32_t pendingBegin = 0;
  std::vector<uint8_t> pending;
  // Their files are deleted only after the rows in `changes` have left the index.
  std::vector<BlockId> victims;
  IndexChanges changes;  // the victims' rows
};

// The files come first because they hold the folder's lock, which keeps other stores away from the
// index. A step that fails gives no store and a text saying why, and what was already opened is
// closed by its owner.
DiskStoreOpening DiskByteStore::open(const DiskStoreOptions& options) {
  std::string error;
  std::unique_ptr<CacheFiles> files = CacheFiles::open(options.folder, &error);
  if (!files) return {nullptr, offDiagnostic(error)};
  // The constructor clamps in the same way; the index must be checked against the size the store
  // will really use.
  const uint32_t blockBytes = std::clamp(options.blockBytes, kSmallestBlock, kLargestBlock);
  std::unique_ptr<CacheIndex> index = CacheIndex::open(files->indexPath(), blockBytes, &error);
  if (!index) {
    return {nullptr,
            offDiagnostic(options.folder + ": its index cannot be opened (" + error + ")")};
  }
  std::shared_ptr<DiskByteStore> store(
      new DiskByteStore(options, std::move(files), std::move(index)));
  if (!store->load(&error)) {
    return {nullptr, offDiagnostic(options.folder + ": its index cannot be read (" + error + ")")};
  }
  {
    std::lock_guard fileLock(store->fileMutex_);
    store->keepToLimit();
  }
  // `keepToLimit` returns nothing, so a failed eviction shows up here as the degraded state.
  if (std::optional<std::string> why = store->degraded()) {
    return {nullptr, offDiagnostic(options.folder + ": " + *why)};
  }
  return {std::move(store), {}};
}

DiskByteStore::DiskByteStore(const DiskStoreOptions& options, std::unique_ptr<CacheFiles> files,
                             std::unique_ptr<CacheIndex> index)
    : blockBytes_(std::clamp(options.blockBytes, kSmallestBlock, kLargestBlock)),
      onDegraded_(options.onDegraded),
      files_(std::move(files)),
      index_(std::move(index)),
      limit_(options.limitBytes) {}

// `flush` runs before the lock is taken because `record` takes both locks itself. The empty
// changes are enough, since `commit` adds the uses still waiting in `used_`.
DiskByteStore::~DiskByteStore() {
  flush();
  std::lock_guard lock(mutex_);
  if (!used_.empty()) commit(IndexChanges{}, "writing the index");
}

bool DiskByteStore::load(std::string* error) {
  IndexContents contents;
  if (!index_->read(&contents)) {
    *error = index_->error();
    return false;
  }
  std::map<BlockId, uint64_t> files;
  for (const auto& [id, size] : files_->list()) files.emplace(id, size);
  std::lock_guard lock(mutex_);
  for (IndexedResource& row : contents.resources) {
    Entry& entry = entries_[row.key];
    entry.id = row.id;
    entry.resource = std::move(row.resource);
    entry.indexed = true;
    keys_[row.id] = row.key;
    // New ids start above the highest one read: with 3 and 7 in the index the next is at least 8,
    // so a new resource cannot inherit another's blocks.
    nextId_ = std::max(nextId_, row.id + 1);
  }
  // A row is kept only with a file that holds its whole run; a file only with a row kept.
  IndexChanges dropped;
  std::set<BlockId> kept;
  for (const IndexedBlock& row : contents.blocks) {
    Entry* entry = entryById(row.id.resource);
    const auto file = files.find(row.id);
    if (entry == nullptr || row.run.begin >= row.run.end || row.run.end > blockBytes_ ||
        file == files.end() || file->second < row.run.end) {
      dropped.removedBlocks.push_back(row.id);
      continue;
    }
    entry->blocks[row.id.block] = row.run;
    lru_.emplace(row.run.used, row.id);
    counters_.bytesHeld += row.run.size();
    // The clock goes on from the latest use kept, so anything used in this run sorts as newer than
    // what came from earlier ones.
    clock_ = std::max(clock_, row.run.used);
    kept.insert(row.id);
  }
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->second.blocks.empty()) {
      dropped.removedResources.push_back(it->second.id);
      keys_.erase(it->second.id);
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
  // The rows go before the files: a stop in between leaves files without rows, which the next load
  // removes.
  if (!index_->apply(dropped)) {
    *error = index_->error();
    return false;
  }
  for (const auto& [id, size] : files) {
    if (!kept.contains(id)) files_->remove(id);
  }
  return true;
}

std::optional<CachedResource> DiskByteStore::resource(const std::string& key) {
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  return it->second.resource;
}

void DiskByteStore::setResource(const std::string& key, const CachedResource& resource) {
  {
    std::lock_guard files(fileMutex_);
    // `fileMutex_` stays held from dropping the rows to removing the files, so no `record` can put
    // a new file under one of these names in between.
    for (const BlockId& id : noteResource(key, resource)) files_->remove(id);
  }
  announce();
}

std::vector<BlockId> DiskByteStore::noteResource(const std::string& key,
                                                 const CachedResource& resource) {
  std::lock_guard lock(mutex_);
  Entry& entry = entryFor(key);
  const CachedResource& held = entry.resource;
  // Two lengths are compared only when both are known, but validators are compared as they stand,
  // so going from none to some also counts as other bytes.
  const bool otherBytes = held.validator != resource.validator ||
                          (held.length && resource.length && *held.length != *resource.length);
  IndexChanges changes;
  std::vector<BlockId> dropped;
  if (otherBytes) {
    // Ids sort by resource and then by block, so what waits for one resource is a single stretch
    // from block 0 on.
    for (auto it = pending_.lower_bound(BlockId{entry.id, 0});
         it != pending_.end() && it->first.resource == entry.id;) {
      it = pending_.erase(it);
    }
    while (!entry.blocks.empty()) {
      const BlockId id{entry.id, entry.blocks.begin()->first};
      forget(id);
      changes.removedBlocks.push_back(id);
      dropped.push_back(id);
    }
  }
  CachedResource merged = resource;
  // An answer without a length does not wipe out one learned earlier for the same bytes.
  if (!otherBytes && !merged.length) merged.length = held.length;
  entry.resource = merged;
  // A resource has a row only while it has blocks; `record` writes the row again together with the
  // next block.
  if (entry.indexed && entry.blocks.empty()) {
    changes.removedResources.push_back(entry.id);
    entry.indexed = false;
  } else if (entry.indexed) {
    changes.resources.push_back({entry.id, key, merged});
  }
  // If the rows could not be removed, their files stay as well, so the index does not name files
  // deleted here.
  if (!commit(changes, "writing the index")) dropped.clear();
  return dropped;
}

std::vector<uint8_t> DiskByteStore::read(const std::string& key, uint64_t offset, size_t max) {
  if (max == 0) return {};
  // Stops at the largest offset instead of wrapping round: 10 bytes below it, a `max` of 100 gives
  // a span of 10.
  const uint64_t to =
      offset + std::min<uint64_t>(max, std::numeric_limits<uint64_t>::max() - offset);
  std::vector<BlockId> waiting;
  {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(key);
    if (it == entries_.end()) {
      ++counters_.misses;
      return {};
    }
    waiting = pendingIn(it->second.id, offset, to);
  }
  // Done without `mutex_`, which `record` takes after `fileMutex_`. With `kWaits`, a piece lying
  // apart from the recorded run may go on waiting instead of contending with it.
  for (const BlockId& id : waiting) record(id, Apart::kWaits);
  std::vector<Piece> pieces;
  {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(key);
    if (it != entries_.end()) pieces = piecesFrom(it->second, offset, max);
  }
  size_t total = 0;
  for (const Piece& piece : pieces) total += piece.size;
  std::vector<uint8_t> bytes(total);
  size_t done = 0;
  for (const Piece& piece : pieces) {
    // The lock is free again, but the descriptors opened under it keep these files readable even
    // if their blocks are evicted or replaced meanwhile.
    const size_t n = readAt(piece.file, piece.at, std::span(bytes).subspan(done, piece.size));
    done += n;
    // Later pieces would no longer follow on from these bytes, so the answer ends at the first
    // short read.
    if (n < piece.size) break;
  }
  bytes.resize(done);
  {
    std::lock_guard lock(mutex_);
    ++(bytes.empty() ? counters_.misses : counters_.hits);
    counters_.bytesServed += bytes.size();
  }
  announce();
  return bytes;
}

bool DiskByteStore::write(const std::string& key, uint64_t offset, std::span<const uint8_t> bytes) {
  bool taken = true;
  while (taken && !bytes.empty()) {
    // Cuts the bytes at block borders: with blocks of 512, 100 bytes at offset 500 become 12 at
    // 500 in block 0 and 88 at 0 in block 1.
    const uint32_t at = static_cast<uint32_t>(offset % blockBytes_);
    const size_t n = std::min<size_t>(bytes.size(), blockBytes_ - at);
    taken = writePiece(key, offset / blockBytes_, at, bytes.first(n));
    offset += n;
    bytes = bytes.subspan(n);
  }
  announce();
  return taken;
}

// Puts one piece, which must lie within its block, into `pending_`. Each turn looks everything up
// afresh, because recording another piece first means letting go of the lock.
bool DiskByteStore::writePiece(const std::string& key, uint64_t block, uint32_t at,
                               std::span<const uint8_t> piece) {
  for (;;) {
    std::optional<BlockId> first;  // to record before this piece waits
    std::optional<BlockId> then;   // to record once it waits
    {
      std::lock_guard lock(mutex_);
      if (degraded_) return false;
      Entry& entry = entryFor(key);
      const uint32_t end = blockEnd(entry, block);
      // Bytes past the known end count as taken, so a caller that sends too much is not told the
      // store has failed.
      if (at >= end) return true;  // past the resource's end
      piece = piece.first(std::min<size_t>(piece.size(), end - at));
      const BlockId id{entry.id, block};
      const uint32_t pieceEnd = at + static_cast<uint32_t>(piece.size());
      const auto run = entry.blocks.find(block);
      const auto waiting = pending_.find(id);
      if (waiting == pending_.end()) {
        if (run != entry.blocks.end() && run->second.begin <= at && pieceEnd <= run->second.end) {
          return true;  // held already
        }
        // Bounds the memory used by waiting pieces: the one left untouched longest is recorded to
        // make room, then the loop tries again.
        if (pending_.size() >= kPendingBlocks) {
          first = oldestPending();
        } else {
          Pending& fresh = pending_[id];
          fresh.begin = at;
          fresh.bytes.assign(piece.begin(), piece.end());
          fresh.touched = ++clock_;
          if (ready(entry, block, fresh)) then = id;
        }
      } else if (Pending& p = waiting->second; at <= p.end() && p.begin <= pieceEnd) {
        // Joins what waits: only the bytes it lacks are taken.
        if (pieceEnd > p.end()) {
          // With [100, 200) waiting and a piece [150, 260), the first 50 bytes are skipped and 60
          // are added at the back.
          p.bytes.insert(p.bytes.end(), piece.begin() + (p.end() - at), piece.end());
        }
        if (at < p.begin) {
          // With [100, 200) waiting and a piece [80, 150), the first 20 bytes go in front and the
          // run begins at 80.
          p.bytes.insert(p.bytes.begin(), piece.begin(), piece.begin() + (p.begin - at));
          p.begin = at;
        }
        p.touched = ++clock_;
        if (ready(entry, block, p)) then = id;
      } else {
        first = id;  // a gap between them: what waits is recorded first
      }
    }
    if (first) {
      record(*first);
      continue;
    }
    if (!then) return true;
    record(*then);
    std::lock_guard lock(mutex_);
    // `record` returns nothing, so a failure is read from the degraded state.
    return !degraded_;
  }
}

std::vector<ByteRange> DiskByteStore::ranges(const std::string& key) {
  std::vector<BlockId> waiting;
  {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(key);
    if (it == entries_.end()) return {};
    waiting = pendingIn(it->second.id, 0, std::numeric_limits<uint64_t>::max());
  }
  for (const BlockId& id : waiting) record(id, Apart::kWaits);
  std::vector<ByteRange> ranges;
  {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(key);
    if (it == entries_.end()) return {};
    for (const auto& [block, run] : it->second.blocks) {
      const uint64_t begin = block * blockBytes_ + run.begin;
      const uint64_t end = block * blockBytes_ + run.end;
      // Runs that meet across a block border become one range. With blocks of 512, [0, 512) and
      // then [0, 300) in the next block give [0, 812); had the second begun at 10, the ranges
      // would be [0, 512) and [522, 812).
      if (!ranges.empty() && ranges.back().end == begin) {
        ranges.back().end = end;
      } else {
        ranges.push_back({begin, end});
      }
    }
  }
  announce();
  return ranges;
}

void DiskByteStore::flush() {
  // The ids are copied because `record` locks for itself and changes `pending_`. Pieces that
  // arrive after the copy may be left waiting.
  std::vector<BlockId> waiting;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, pending] : pending_) waiting.push_back(id);
  }
  for (const BlockId& id : waiting) record(id);
}

void DiskByteStore::setLimit(uint64_t bytes) {
  {
    // Held across both steps, so no recording planned under the old limit is still under way when
    // blocks are evicted for the new one.
    std::lock_guard files(fileMutex_);
    {
      std::lock_guard lock(mutex_);
      limit_ = bytes;
    }
    keepToLimit();
  }
  announce();
}

uint64_t DiskByteStore::limit() const {
  std::lock_guard lock(mutex_);
  return limit_;
}

StoreCounters DiskByteStore::counters() const {
  std::lock_guard lock(mutex_);
  return counters_;
}

std::optional<std::string> DiskByteStore::degraded() const {
  std::lock_guard lock(mutex_);
  return degraded_;
}

std::vector<BlockId> DiskByteStore::pendingIn(int64_t resource, uint64_t from, uint64_t to) const {
  std::vector<BlockId> blocks;
  if (to <= from) return blocks;
  // `to` is exclusive: with blocks of 512, [500, 1024) ends in block 1, not 2. The check above
  // keeps `to - 1` from wrapping at 0.
  const uint64_t last = (to - 1) / blockBytes_;
  for (auto it = pending_.lower_bound(BlockId{resource, from / blockBytes_});
       it != pending_.end() && it->first.resource == resource && it->first.block <= last; ++it) {
    blocks.push_back(it->first);
  }
  return blocks;
}

BlockId DiskByteStore::oldestPending() const {
  const auto oldest = std::min_element(
      pending_.begin(), pending_.end(),
      [](const auto& a, const auto& b) { return a.second.touched < b.second.touched; });
  return oldest->first;
}

// A piece is worth recording once it reaches the block's end, wherever it began. In a resource's
// last block that is the resource's end: 488 in block 1 for 1000 bytes in blocks of 512.
bool DiskByteStore::ready(const Entry& entry, uint64_t block, const Pending& pending) const {
  if (pending.end() >= blockEnd(entry, block)) return true;
  // Or it has filled the gap before the run recorded.
  const auto run = entry.blocks.find(block);
  return run != entry.blocks.end() && pending.begin < run->second.begin &&
         pending.end() >= run->second.begin;
}

// Holds `fileMutex_` throughout but lets go of `mutex_` for the disk work, so other threads can go
// on adding pieces during the sync. The maps are changed for the new run only after its row is
// committed.
void DiskByteStore::record(BlockId id, Apart apart) {
  std::lock_guard files(fileMutex_);
  Recording recording;
  {
    std::lock_guard lock(mutex_);
    if (!plan(id, apart, &recording)) return;
  }
  std::vector<uint8_t> bytes(recording.end - recording.begin);
  bool whole = true;
  // `put` replaces the whole file, so the run already recorded is read back and written again with
  // the new bytes.
  if (recording.kept) {
    const UniqueFd file = files_->open(id);
    const BlockRun kept = *recording.kept;
    whole =
        readAt(file, kept.begin,
               std::span(bytes).subspan(kept.begin - recording.begin, kept.size())) == kept.size();
  }
  // Copied second, so the waiting bytes win where the two overlap. With [0, 300) kept and [250,
  // 512) waiting, they land at 250 in a buffer of 512.
  std::copy(recording.pending.begin(), recording.pending.end(),
            bytes.begin() + (recording.pendingBegin - recording.begin));
  const std::string failure = whole ? files_->put(id, recording.begin, bytes) : std::string();
  bool recorded = false;
  {
    std::lock_guard lock(mutex_);
    Entry* entry = entryById(id.resource);
    if (!whole) {
      // The file recorded lost bytes behind the store's back: the block goes.
      recording.changes.removedBlocks.push_back(id);
      if (entry->blocks.contains(id.block)) forget(id);
      pending_.erase(id);
      if (commit(recording.changes, "writing the index")) recording.victims.push_back(id);
    } else if (!failure.empty()) {
      degrade(failure);
    } else {
      // A resource's first block brings the resource's row in the same transaction, so neither is
      // stored without the other.
      if (!entry->indexed)
        recording.changes.resources.push_back({entry->id, keys_[entry->id], entry->resource});
      const BlockRun run{recording.begin, recording.end, ++clock_};
      recording.changes.blocks.push_back({id, run});
      recorded = commit(recording.changes, "writing the index");
      if (recorded) {
        entry->indexed = true;
        // Takes the old run out of the byte count and the use order before the new one is counted.
        if (entry->blocks.contains(id.block)) forget(id);
        entry->blocks[id.block] = run;
        lru_.emplace(run.used, id);
        counters_.bytesHeld += run.size();
        counters_.bytesWritten += bytes.size();
        trimPending(id, run);
      }
    }
  }
  // After a failed write the victims' rows are still in the index, so their files are left in
  // place.
  if (recorded || !whole) {
    for (const BlockId& victim : recording.victims) files_->remove(victim);
  }
}

// Needs both locks held. False means there is nothing to write now: the piece has gone, adds
// nothing, was dropped or goes on waiting.
bool DiskByteStore::plan(BlockId id, Apart apart, Recording* recording) {
  const auto waiting = pending_.find(id);
  if (waiting == pending_.end()) return false;
  if (degraded_) {
    pending_.erase(waiting);
    return false;
  }
  const Pending& pending = waiting->second;
  Entry* entry = entryById(id.resource);
  uint32_t begin = pending.begin;
  uint32_t end = pending.end();
  uint64_t freed = 0;
  if (const auto held = entry->blocks.find(id.block); held != entry->blocks.end()) {
    const BlockRun run = held->second;
    // Runs that overlap or merely touch are joined: [0, 300) held and [300, 512) waiting give [0,
    // 512). The 300 bytes held count as freed, so they are not counted twice against the limit.
    if (run.begin <= end && begin <= run.end) {
      if (run.begin <= begin && end <= run.end) {
        pending_.erase(waiting);
        return false;  // nothing new
      }
      recording->kept = run;
      begin = std::min(begin, run.begin);
      end = std::max(end, run.end);
      freed = run.size();
    } else if (apart == Apart::kWaits && !ready(*entry, id.block, pending)) {
      return false;  // it may yet come up to the run
    } else if (run.size() >= end - begin) {
      pending_.erase(waiting);
      return false;  // a block keeps one run: the larger
    } else {
      // The old row goes before the new file takes the old one's name.
      forget(id);
      // Suppose the old row says [0, 100) and the new file begins at 300. A stop between writing
      // the file and its row would leave the old row vouching for a hole.
      IndexChanges replaced;
      replaced.removedBlocks.push_back(id);
      if (!commit(replaced, "writing the index")) return false;
    }
  }
  // Such a run would not fit even with all else evicted, so it is dropped before anything is.
  if (end - begin > limit_) {
    pending_.erase(waiting);
    return false;
  }
  recording->id = id;
  recording->begin = begin;
  recording->end = end;
  recording->pendingBegin = pending.begin;
  // A copy, because the piece stays in `pending_` and may grow while the file is written;
  // `trimPending` later takes off what was recorded.
  recording->pending = pending.bytes;
  // With 900 bytes held, 300 of them replaced by a run of 512, the total would be 1112; under a
  // limit of 1000, at least 112 must go. The block being written is spared, as its old bytes may
  // still be needed.
  const uint64_t heldAfter = counters_.bytesHeld - freed + (end - begin);
  if (heldAfter > limit_) {
    recording->victims = evict(heldAfter - limit_, id, &recording->changes);
  }
  return true;
}

// If [0, 300) was recorded while the waiting piece grew to [0, 350), the last 50 bytes wait on
// from 300. A piece that grew at the front, before the run, is left whole.
void DiskByteStore::trimPending(BlockId id, const BlockRun& run) {
  const auto waiting = pending_.find(id);
  if (waiting == pending_.end()) return;
  Pending& p = waiting->second;
  if (p.begin < run.begin || p.begin >= run.end) return;  // beside the run: it waits on
  if (p.end() <= run.end) {
    pending_.erase(waiting);
    return;
  }
  // What came while the block was being written waits on, from the run's end.
  p.bytes.erase(p.bytes.begin(), p.bytes.begin() + (run.end - p.begin));
  p.begin = run.end;
}

// Needs `mutex_` held. The uses gathered from reads travel with whatever is being written, which
// spares a transaction per read; they are cleared only once stored.
bool DiskByteStore::commit(const IndexChanges& changes, const char* doing) {
  if (degraded_) return false;
  IndexChanges all = changes;
  const std::set<BlockId> removed(changes.removedBlocks.begin(), changes.removedBlocks.end());
  std::set<BlockId> written;
  for (const IndexedBlock& row : changes.blocks) written.insert(row.id);
  for (const BlockId& id : used_) {
    const Entry* entry = entryById(id.resource);
    // Blocks that `changes` writes are skipped because the rows added here come later and would
    // put the old run back over the new one.
    if (entry == nullptr || removed.contains(id) || written.contains(id)) continue;
    if (const auto run = entry->blocks.find(id.block); run != entry->blocks.end()) {
      all.blocks.push_back({id, run->second});
    }
  }
  if (!index_->apply(all)) {
    degrade(std::string(doing) + ": " + index_->error());
    return false;
  }
  used_.clear();
  return true;
}

// Changes memory only: the caller must pass the removal to `commit` and delete the file. The block
// must be held, as its run is used unchecked.
void DiskByteStore::forget(BlockId id) {
  Entry* entry = entryById(id.resource);
  const auto run = entry->blocks.find(id.block);
  lru_.erase({run->second.used, id});
  counters_.bytesHeld -= run->second.size();
  entry->blocks.erase(run);
  used_.erase(id);
}

std::vector<BlockId> DiskByteStore::evict(uint64_t bytes, std::optional<BlockId> keep,
                                          IndexChanges* changes) {
  std::vector<BlockId> victims;
  uint64_t freed = 0;
  for (auto it = lru_.begin(); it != lru_.end() && freed < bytes;) {
    const BlockId id = it->second;
    // Steps on before `forget` erases the element the iterator stands on. Blocks go least recently
    // used first and whole, so more than `bytes` may be freed.
    ++it;
    if (keep && id == *keep) continue;
    Entry* entry = entryById(id.resource);
    const uint32_t size = entry->blocks.at(id.block).size();
    freed += size;
    counters_.bytesEvicted += size;
    forget(id);
    changes->removedBlocks.push_back(id);
    victims.push_back(id);
    // The resource being written keeps its row even when its last old block goes, since a new
    // block is about to name it.
    if (entry->blocks.empty() && entry->indexed && !(keep && keep->resource == entry->id)) {
      changes->removedResources.push_back(entry->id);
      entry->indexed = false;
    }
  }
  return victims;
}

void DiskByteStore::keepToLimit() {
  std::vector<BlockId> victims;
  {
    std::lock_guard lock(mutex_);
    if (counters_.bytesHeld <= limit_) return;
    IndexChanges changes;
    victims = evict(counters_.bytesHeld - limit_, std::nullopt, &changes);
    if (!commit(changes, "writing the index")) victims.clear();
  }
  for (const BlockId& id : victims) files_->remove(id);
}

std::vector<DiskByteStore::Piece> DiskByteStore::piecesFrom(Entry& entry, uint64_t offset,
                                                            size_t max) {
  std::vector<Piece> pieces;
  uint64_t left = max;
  if (entry.resource.length) {
    if (offset >= *entry.resource.length) return pieces;
    left = std::min(left, *entry.resource.length - offset);
  }
  // A block's run reaches the next only when it ends at the block's end and the next begins at
  // its start; anything else stops the loop.
  while (left > 0) {
    const uint64_t block = offset / blockBytes_;
    const uint32_t at = static_cast<uint32_t>(offset % blockBytes_);
    const auto run = entry.blocks.find(block);
    if (run == entry.blocks.end() || at < run->second.begin || at >= run->second.end) break;
    // Opened under the lock, while the run and the file still match; the caller reads it
    // afterwards.
    UniqueFd file = files_->open(BlockId{entry.id, block});
    if (!file.valid()) break;
    // With blocks of 512 all held, 600 bytes from offset 500 come as pieces of 12, 512 and 76.
    const uint32_t size = static_cast<uint32_t>(std::min<uint64_t>(left, run->second.end - at));
    pieces.push_back({std::move(file), at, size});
    touch(BlockId{entry.id, block}, run->second);
    left -= size;
    offset += size;
  }
  if (used_.size() >= kUsesPerTransaction) commit(IndexChanges{}, "writing the index");
  return pieces;
}

// The order is keyed by the last use, so the old key is taken out before `used` changes.
void DiskByteStore::touch(BlockId id, BlockRun& run) {
  lru_.erase({run.used, id});
  run.used = ++clock_;
  lru_.emplace(run.used, id);
  used_.insert(id);
}

uint32_t DiskByteStore::blockEnd(const Entry& entry, uint64_t block) const {
  if (!entry.resource.length) return blockBytes_;
  // For 1000 bytes in blocks of 512, block 0 ends at 512, block 1 at 488 and block 2 at 0, which
  // makes `writePiece` ignore what lies beyond.
  const uint64_t start = block * blockBytes_;
  if (*entry.resource.length <= start) return 0;
  return static_cast<uint32_t>(std::min<uint64_t>(blockBytes_, *entry.resource.length - start));
}

DiskByteStore::Entry& DiskByteStore::entryFor(const std::string& key) {
  const auto [it, made] = entries_.try_emplace(key);
  if (made) {
    it->second.id = nextId_++;
    keys_[it->second.id] = key;
  }
  return it->second;
}

DiskByteStore::Entry* DiskByteStore::entryById(int64_t id) {
  const auto key = keys_.find(id);
  if (key == keys_.end()) return nullptr;
  const auto entry = entries_.find(key->second);
  return entry == entries_.end() ? nullptr : &entry->second;
}

void DiskByteStore::degrade(const std::string& why) {
  // The first reason stands. Dropping what waits also ends references into `pending_`, so callers
  // must not use one after a failed `commit`.
  if (!degraded_) degraded_ = why;
  pending_.clear();
}

void DiskByteStore::announce() {
  std::string text;
  {
    std::lock_guard lock(mutex_);
    if (!degraded_ || announced_) return;
    // Set under the lock, so one thread alone sends the text. The callback runs after the lock is
    // released, so it can query the store without waiting on this thread.
    announced_ = true;
    text = "disk cache: " + files_->folder() + " takes no more bytes (" + *degraded_ +
           "); what it holds is still served, the rest is read from the network";
  }
  if (onDegraded_) onDegraded_(text);
}

}  // namespace vyn
