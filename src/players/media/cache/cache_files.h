// The files of a disk cache's folder: its lock, which one store holds while it is open (another
// program, or another store, finds the folder in use), and a data file for each block of a
// resource that holds bytes, "data/<resource>-<block>", with the block's bytes at their places in
// the block (a hole before the run recorded). The index beside them lives in "index.db"
// (players/media/cache/cache_index.h).
//
// A block's file is written aside, in "tmp/", made durable, renamed into place and the rename
// made durable too: a file in data/ is always whole, and once there it is never written again,
// only replaced whole or removed. So a reader that opened one reads it as it was, whatever
// happens to it after. Private to the disk store, which writes and removes files one at a time
// (under its file lock); opening and reading are for any thread.
#ifndef VYN_PLAYERS_MEDIA_CACHE_CACHE_FILES_H_
#define VYN_PLAYERS_MEDIA_CACHE_CACHE_FILES_H_

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "players/media/cache/cache_index.h"
#include "players/media/cache/unique_fd.h"

namespace vyn {

class CacheFiles {
 public:
  // Makes the folder if need be, takes its lock, makes its data and tmp folders and empties tmp,
  // and checks that a file can be written there. Null, with why not in `error` (a sentence that
  // names the folder), when any of it fails: the folder is a file, read-only, full or in use.
  static std::unique_ptr<CacheFiles> open(const std::string& folder, std::string* error);
  CacheFiles(const CacheFiles&) = delete;
  CacheFiles& operator=(const CacheFiles&) = delete;
  ~CacheFiles() = default;

  const std::string& folder() const { return folder_; }
  std::string indexPath() const { return folder_ + "/index.db"; }

  // Writes `bytes` at `at` in a new file for block `id`, durably, in place of the one it had.
  // Empty when done; otherwise what failed, and no file changed.
  std::string put(BlockId id, uint32_t at, std::span<const uint8_t> bytes);
  // The block's file, open for reading; not valid when it has none.
  UniqueFd open(BlockId id) const;
  void remove(BlockId id);

  // Every block that has a file, with the file's size. Files in data/ that are no block's go.
  std::vector<std::pair<BlockId, uint64_t>> list();

 private:
  CacheFiles(std::string folder, UniqueFd lock, UniqueFd data, UniqueFd aside)
      : folder_(std::move(folder)),
        lock_(std::move(lock)),
        data_(std::move(data)),
        aside_(std::move(aside)) {}

  const std::string folder_;
  const UniqueFd lock_;   // holds the folder's lock while open
  const UniqueFd data_;   // the data folder
  const UniqueFd aside_;  // the tmp folder
};

// Reads up to `into.size()` bytes at `at` of an open file; how many it read (fewer at its end or
// on an error).
size_t readAt(const UniqueFd& file, uint64_t at, std::span<uint8_t> into);

}  // namespace vyn

#endif  // VYN_PLAYERS_MEDIA_CACHE_CACHE_FILES_H_
