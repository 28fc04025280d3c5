// The plugin's measured paths, each one operation that a benchmark or an instruction count repeats
// in steady state, with the stand-ins they need: a vendor player with fixed readings and a
// messenger that only keeps what it is handed (so a path ends where the bytes reach the host).
//
// Benchmark-only; single-threaded.
#ifndef VYN_BENCH_PATHS_H_
#define VYN_BENCH_PATHS_H_

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vyn::bench {

// What the binary's counting `operator new` has seen so far.
struct HeapCounts {
  uint64_t allocations = 0;
  int64_t liveBytes = 0;  // usable sizes, as the allocator hands them out
};
HeapCounts heapCounts();
// Live bytes are counted only between `countLiveBytes(true)` and `countLiveBytes(false)`, and
// only blocks allocated in between are subtracted correctly when freed.
void countLiveBytes(bool on);

class Path {
 public:
  Path() = default;
  Path(const Path&) = delete;
  Path& operator=(const Path&) = delete;
  virtual ~Path() = default;

  // Makes ready, outside any measurement, what the next `n` runs consume (the messages the host
  // would hand over, say).
  virtual void prepare(size_t n) { (void)n; }
  // One operation.
  virtual void run() = 0;
  // The bytes the operation moves, which a `memcpy` of the same size is measured against.
  virtual size_t bytes() const = 0;
};

// A vendor progress callback with its six-entry dictionary, up to the bytes handed to the
// messenger.
std::unique_ptr<Path> makeEventPath();
// "seekTo" from the bytes the host hands over: decode, handler, vendor seek, its "buffering"
// event and the reply.
std::unique_ptr<Path> makeSeekCommandPath();
// The event path's message, as a value, encoded as a method call.
std::unique_ptr<Path> makeEncodePath();
// The event path's bytes decoded as a method call, which is freed outside the runs (its receiver
// frees it, and the command path counts that); and the same with the call freed in each run.
std::unique_ptr<Path> makeDecodePath();
std::unique_ptr<Path> makeDecodeAndFreePath();
// A `memcpy` of `bytes` bytes.
std::unique_ptr<Path> makeMemcpyPath(size_t bytes);

// A store of `sessions` sessions and a lookup in it that cycles through their ids.
std::unique_ptr<Path> makeStoreLookup(size_t sessions);
// The heap bytes that a session and its place in the store take, beyond its player, averaged
// over `sessions` sessions added to an empty store.
double storeBytesPerSession(size_t sessions);

}  // namespace vyn::bench

#endif  // VYN_BENCH_PATHS_H_
