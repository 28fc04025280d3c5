// The writer that the kill test stops with SIGKILL (cache_writer.h): it opens a store in the
// folder it is given and writes the origins' bytes into it, either without end, in runs and
// pieces of random sizes at random places, reading, flushing and changing the bound now and then,
// or along a set course; so that blocks are recorded, joined, replaced and evicted all the time.
//
// A kill from outside lands where the writer spends its time, mostly in syncs. So that every
// step of a recording is met as often, the writer can also kill itself at a given file operation:
// it stands in front of the C library's functions that change files, for its own calls and
// SQLite's, and counts them.
#include "players/media/cache/cache_writer.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "players/media/cache/disk_store.h"
#include "players/media/cache/origin_bytes.h"

namespace {

// File operations left before the writer kills itself; 0: none.
std::atomic<long> stepsLeft{0};

bool lastStep() { return stepsLeft.load() > 0 && --stepsLeft == 0; }

[[noreturn]] void die() {
  raise(SIGKILL);
  _exit(1);  // not reached
}

template <typename Function>
Function* next(const char* name) {
  return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
}

}  // namespace

// Each function: the operation itself, or the kill in its place (a write cut in half first).
extern "C" {
ssize_t write(int fd, const void* buffer, size_t size) {
  static auto* const real = next<ssize_t(int, const void*, size_t)>("write");
  if (lastStep()) {
    real(fd, buffer, size / 2);
    die();
  }
  return real(fd, buffer, size);
}
ssize_t pwrite(int fd, const void* buffer, size_t size, off_t at) {
  static auto* const real = next<ssize_t(int, const void*, size_t, off_t)>("pwrite");
  if (lastStep()) {
    real(fd, buffer, size / 2, at);
    die();
  }
  return real(fd, buffer, size, at);
}
ssize_t pwrite64(int fd, const void* buffer, size_t size, off64_t at) {
  static auto* const real = next<ssize_t(int, const void*, size_t, off64_t)>("pwrite64");
  if (lastStep()) {
    real(fd, buffer, size / 2, at);
    die();
  }
  return real(fd, buffer, size, at);
}
int fsync(int fd) {
  static auto* const real = next<int(int)>("fsync");
  if (lastStep()) die();
  return real(fd);
}
int fdatasync(int fd) {
  static auto* const real = next<int(int)>("fdatasync");
  if (lastStep()) die();
  return real(fd);
}
int ftruncate64(int fd, off64_t size) {
  static auto* const real = next<int(int, off64_t)>("ftruncate64");
  if (lastStep()) die();
  return real(fd, size);
}
int renameat(int from, const char* a, int to, const char* b) {
  static auto* const real = next<int(int, const char*, int, const char*)>("renameat");
  if (lastStep()) die();
  return real(from, a, to, b);
}
int unlink(const char* path) {
  static auto* const real = next<int(const char*)>("unlink");
  if (lastStep()) die();
  return real(path);
}
int unlinkat(int dir, const char* path, int flags) {
  static auto* const real = next<int(int, const char*, int)>("unlinkat");
  if (lastStep()) die();
  return real(dir, path, flags);
}
}

namespace vyn::testing {
namespace {

std::shared_ptr<DiskByteStore> openStore(const std::string& folder) {
  DiskStoreOpening opening =
      DiskByteStore::open({folder, kWriterLimitBytes, kWriterBlockBytes, {}});
  if (!opening.store) std::fprintf(stderr, "%s\n", opening.diagnostic.c_str());
  return std::move(opening.store);
}

// Writes origin `origin`'s bytes [at, end) in pieces of `piece` bytes, as they arrive from a
// fetch; false when the store takes no more.
bool put(ByteStore& store, int origin, uint64_t at, uint64_t end, uint64_t piece = 1000) {
  for (; at < end; at += piece) {
    const size_t n = static_cast<size_t>(std::min(piece, end - at));
    if (!store.write(writerKey(origin), at, originBytes(writerSeed(origin), at, n))) return false;
  }
  return true;
}

int writeAtRandom(const std::string& folder, uint32_t seed) {
  const std::shared_ptr<DiskByteStore> opened = openStore(folder);
  if (!opened) return 1;
  DiskByteStore& store = *opened;
  std::printf("ready\n");
  std::fflush(stdout);
  std::mt19937 random(seed);
  const auto below = [&](uint64_t n) { return static_cast<uint64_t>(random() % n); };
  for (;;) {
    const int origin = static_cast<int>(below(kWriterOrigins));
    switch (below(16)) {
      case 0:
        store.flush();
        break;
      case 1:
        store.setLimit(below(2) == 0 ? kWriterLimitBytes : kWriterLimitBytes / 2);
        break;
      case 2:
        store.read(writerKey(origin), below(kWriterOriginBytes),
                   static_cast<size_t>(1 + below(3 * kWriterBlockBytes)));
        break;
      case 3:
        store.setResource(writerKey(origin), {kWriterOriginBytes, "video/mp4", "v1"});
        break;
      default: {
        // A run as a fetch brings it: from a block's start or anywhere, in pieces as they arrive.
        uint64_t at = below(kWriterOriginBytes);
        if (below(2) == 0) at -= at % kWriterBlockBytes;
        const uint64_t end = std::min(kWriterOriginBytes, at + 1 + below(3 * kWriterBlockBytes));
        if (!put(store, origin, at, end, 1 + below(3000))) {
          std::fprintf(stderr, "%s\n", store.degraded().value_or("").c_str());
          return 1;
        }
      }
    }
  }
}

int writeCourse(const std::string& folder) {
  const std::shared_ptr<DiskByteStore> opened = openStore(folder);
  if (!opened) return 1;
  DiskByteStore& store = *opened;
  constexpr uint64_t b = kWriterBlockBytes;
  const CachedResource resource{kWriterOriginBytes, "video/mp4", "v1"};
  for (int origin = 0; origin < kWriterOrigins; ++origin)
    store.setResource(writerKey(origin), resource);
  bool ok = put(store, 0, 0, b);  // a whole block
  ok = ok && put(store, 0, b + 100, b + 1000);
  store.flush();  // a run within a block
  ok = ok && put(store, 0, b + 1000, b + 2000);
  store.flush();  // joined after it
  ok = ok && put(store, 0, b, b + 100);
  store.flush();  // joined before it
  ok = ok && put(store, 0, 3 * b, 3 * b + 500);
  store.flush();
  ok = ok && put(store, 0, 3 * b + 1000, 4 * b);  // a larger run after it takes the block
  ok = ok && put(store, 0, 5 * b + 3000, 5 * b + 3500);
  store.flush();
  ok = ok && put(store, 0, 5 * b, 5 * b + 2000);
  store.flush();  // a larger run before it takes the block
  // Two whole origins, beyond the bound: blocks evicted, the last ones short.
  ok = ok && put(store, 1, 0, kWriterOriginBytes, 1500) && put(store, 2, 0, kWriterOriginBytes);
  store.read(writerKey(0), 0, 2 * b);
  store.setLimit(kWriterLimitBytes / 2);
  store.setResource(writerKey(1), {kWriterOriginBytes, "video/mp4", "v2"});  // its blocks go
  ok = ok && put(store, 1, 0, 2 * b);
  store.flush();
  return ok ? 0 : 1;
}

}  // namespace
}  // namespace vyn::testing

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const int stepsAt = mode == "random" ? 4 : 3;  // where STEPS may stand
  if ((mode != "random" && mode != "course") || argc < stepsAt || argc > stepsAt + 1) {
    std::fprintf(stderr,
                 "usage: vyn_cache_writer random FOLDER SEED [STEPS]\n"
                 "       vyn_cache_writer course FOLDER [STEPS]\n");
    return 2;
  }
  if (argc == stepsAt + 1) stepsLeft = std::stol(argv[stepsAt]);
  if (mode == "course") return vyn::testing::writeCourse(argv[2]);
  return vyn::testing::writeAtRandom(argv[2], static_cast<uint32_t>(std::stoul(argv[3])));
}
