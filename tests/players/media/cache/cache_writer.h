// What the kill test and the writer it kills (cache_writer.cpp) agree on: the store's settings and
// the origins written into it. The writer runs `vyn_cache_writer random FOLDER SEED [STEPS]`:
// it prints "ready" once its store is open, then writes at random until it is killed; or
// `vyn_cache_writer course FOLDER [STEPS]`: it writes a set course that meets every way a block
// is recorded, replaced and evicted, and exits with status 0 at its end. With STEPS, it kills
// itself (SIGKILL) at that file operation of its own or of SQLite's (a write, a sync, a rename, a
// removal, counted from the start), a write then cut in half.
#ifndef VYN_TESTS_PLAYERS_MEDIA_CACHE_CACHE_WRITER_H_
#define VYN_TESTS_PLAYERS_MEDIA_CACHE_CACHE_WRITER_H_

#include <cstdint>
#include <string>

namespace vyn::testing {

constexpr uint32_t kWriterBlockBytes = 4096;
// Less than the origins' bytes together, so that blocks are evicted all the time.
constexpr uint64_t kWriterLimitBytes = 24 * kWriterBlockBytes;
constexpr int kWriterOrigins = 3;
// Each origin's length: ten blocks and a part.
constexpr uint64_t kWriterOriginBytes = 10 * kWriterBlockBytes + 1234;

// Origin `i` (from 0) is written under this key, its bytes origin `i + 1`'s.
inline std::string writerKey(int i) { return "origin-" + std::to_string(i); }
inline uint32_t writerSeed(int i) { return static_cast<uint32_t>(i + 1); }

}  // namespace vyn::testing

#endif  // VYN_TESTS_PLAYERS_MEDIA_CACHE_CACHE_WRITER_H_
