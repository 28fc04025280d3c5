/*
 * Keeps one cache folder on disk: claims it with an advisory lock, then writes, opens, lists and
 * removes block files in it. `CacheFiles::open` runs its steps in a fixed order, each resting on
 * the one before: the folder, its lock, the data and tmp folders, a trial write. Blocks are then
 * reached through the folders' descriptors, while `list` walks data/ by its path. `put` builds a
 * block in tmp/ and renames it into data/, so both must lie on one file system. Failures are told
 * from errno, which is saved wherever a cleanup call could change it.
 */
#include "players/media/cache/cache_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace vyn {
namespace {

namespace fs = std::filesystem;

std::string message(int error) { return std::generic_category().message(error); }

// Why the folder cannot hold a cache, told by what failed: a sentence for the UI.
std::string folderFailure(const std::string& folder, const std::string& doing, int error) {
  const std::string detail = " (" + doing + ": " + message(error) + ")";
  // The error code picks the sentence, and the step that failed goes in brackets: ENOSPC from the
  // trial write gives "<folder> is full (writing a file: ...)".
  if (error == EROFS || error == EACCES || error == EPERM) return folder + " is read-only" + detail;
  if (error == ENOSPC || error == EDQUOT) return folder + " is full" + detail;
  return folder + " cannot hold a cache" + detail;
}

std::string fileName(BlockId id) {
  return std::to_string(id.resource) + "-" + std::to_string(id.block);
}

// Reads "3-12" as resource 3, block 12. The number parser would also take "03-12", but writing the
// ids back gives "3-12", which differs, so that name is refused and two files cannot stand for one
// block.
bool parseFileName(std::string_view name, BlockId* id) {
  const char* end = name.data() + name.size();
  const auto [dash, resourceError] = std::from_chars(name.data(), end, id->resource);
  if (resourceError != std::errc() || dash == end || *dash != '-') return false;
  const auto [last, blockError] = std::from_chars(dash + 1, end, id->block);
  return blockError == std::errc() && last == end && name == fileName(*id);
}

// Writes all of `bytes` at `at`; false (with errno) when it cannot.
bool writeAt(int fd, uint64_t at, std::span<const uint8_t> bytes) {
  // pwrite may take fewer bytes than asked: if 1000 of 4096 go out, the next turn writes the other
  // 3096 at `at` + 1000.
  while (!bytes.empty()) {
    const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of zero bytes sets no errno, yet the callers build their message from it.
      if (n == 0) errno = EIO;
      return false;
    }
    bytes = bytes.subspan(static_cast<size_t>(n));
    at += static_cast<uint64_t>(n);
  }
  return true;
}

UniqueFd openFolder(const std::string& path) {
  return UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// Makes `path`'s folder when it is not there; errno when it cannot.
bool makeFolder(const std::string& path) {
  // Makes one level only, so the parent must exist. A plain file of that name passes here too and
  // is caught by O_DIRECTORY in `openFolder`.
  return ::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST;
}

// A small file written and removed in the tmp folder: a read-only or full disk says so here.
bool probeWrite(int aside) {
  const char* name = "probe";
  UniqueFd file(::openat(aside, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  static const uint8_t kZeros[4096] = {};
  // The sync is part of the test, since a file system may report a lack of room only when the data
  // goes to disk.
  const bool written =
      file.valid() && writeAt(file.get(), 0, kZeros) && ::fdatasync(file.get()) == 0;
  const int error = errno;
  if (file.valid()) ::unlinkat(aside, name, 0);
  errno = error;
  return written;
}

}  // namespace

std::unique_ptr<CacheFiles> CacheFiles::open(const std::string& folder, std::string* error) {
  if (folder.empty()) {
    *error = "no cache folder was given";
    return nullptr;
  }
  std::error_code ec;
  const fs::file_status status = fs::status(folder, ec);
  if (fs::exists(status) && !fs::is_directory(status)) {
    *error = folder + " is a file, not a folder";
    return nullptr;
  }
  // `create_directories` also answers false when there was nothing to make, so false counts as a
  // failure only with an error set.
  if (!fs::exists(status) && !fs::create_directories(folder, ec) && ec) {
    *error = folderFailure(folder, "making it", ec.value());
    return nullptr;
  }
  UniqueFd lock(::open((folder + "/lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  if (!lock.valid()) {
    *error = folderFailure(folder, "opening its lock", errno);
    return nullptr;
  }
  // The lock belongs to this opening of the file, so a second store in the same process is refused
  // as well. The kernel drops it when the descriptor closes, even if the process is killed.
  // LOCK_NB answers at once in place of waiting.
  if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
    *error = errno == EWOULDBLOCK ? folder + " is in use by another program"
                                  : folderFailure(folder, "locking it", errno);
    return nullptr;
  }
  // From here the lock is held, so emptying tmp below cannot take a file that another store is
  // still writing.
  const std::string dataPath = folder + "/data";
  const std::string asidePath = folder + "/tmp";
  if (!makeFolder(dataPath) || !makeFolder(asidePath)) {
    *error = folderFailure(folder, "making its data folders", errno);
    return nullptr;
  }
  UniqueFd data = openFolder(dataPath);
  UniqueFd aside = openFolder(asidePath);
  if (!data.valid() || !aside.valid()) {
    *error = folderFailure(folder, "opening its data folders", errno);
    return nullptr;
  }
  // What a run killed while writing left aside is never whole: it goes.
  for (const auto& entry : fs::directory_iterator(asidePath, ec)) fs::remove_all(entry.path(), ec);
  if (!probeWrite(aside.get())) {
    *error = folderFailure(folder, "writing a file", errno);
    return nullptr;
  }
  return std::unique_ptr<CacheFiles>(
      new CacheFiles(folder, std::move(lock), std::move(data), std::move(aside)));
}

std::string CacheFiles::put(BlockId id, uint32_t at, std::span<const uint8_t> bytes) {
  const std::string name = fileName(id);
  const int aside = aside_.get();
  UniqueFd file(::openat(aside, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!file.valid()) return "making a block's file: " + message(errno);
  // The bytes must be on disk before the rename, or a power cut could leave the block's name on a
  // file without them. Writing 100 bytes at 512 makes a file of 612 bytes, so the size reaches the
  // run's end, which the store's `load` checks.
  if (!writeAt(file.get(), at, bytes) || ::fdatasync(file.get()) != 0) {
    const int error = errno;
    ::unlinkat(aside, name.c_str(), 0);
    return "writing a block's file: " + message(error);
  }
  file.reset();
  if (::renameat(aside, name.c_str(), data_.get(), name.c_str()) != 0) {
    const int error = errno;
    ::unlinkat(aside, name.c_str(), 0);
    return "putting a block's file in place: " + message(error);
  }
  // Syncing the file does not cover its name: the rename lasts through a power cut once the folder
  // is synced too.
  if (::fsync(data_.get()) != 0) return "recording a block's file in its folder: " + message(errno);
  return {};
}

UniqueFd CacheFiles::open(BlockId id) const {
  return UniqueFd(::openat(data_.get(), fileName(id).c_str(), O_RDONLY | O_CLOEXEC));
}

// A failure is not reported: a file left behind without a row is removed by the store's `load` at
// the next open.
void CacheFiles::remove(BlockId id) { ::unlinkat(data_.get(), fileName(id).c_str(), 0); }

std::vector<std::pair<BlockId, uint64_t>> CacheFiles::list() {
  std::vector<std::pair<BlockId, uint64_t>> blocks;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder_ + "/data", ec)) {
    BlockId id;
    std::error_code sizeError;
    const uintmax_t size = entry.file_size(sizeError);
    // The entry may be a folder or have a foreign name; either way it is no block, and
    // `remove_all` also takes folders with content.
    if (parseFileName(entry.path().filename().native(), &id) && !sizeError) {
      blocks.emplace_back(id, size);
    } else {
      fs::remove_all(entry.path(), sizeError);
    }
  }
  return blocks;
}

// Errors show only as a short count: 512 bytes asked at 0 of a 300-byte file give 300, so callers
// compare the count with what they asked for.
size_t readAt(const UniqueFd& file, uint64_t at, std::span<uint8_t> into) {
  size_t done = 0;
  while (done < into.size()) {
    const ssize_t n =
        ::pread(file.get(), into.data() + done, into.size() - done, static_cast<off_t>(at + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

}  // namespace vyn
