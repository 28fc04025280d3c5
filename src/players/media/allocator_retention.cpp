#include "players/media/allocator_retention.h"

#include <malloc.h>

#include <atomic>

namespace vyn {
namespace {

std::atomic<bool> limited{false};

}  // namespace

void limitAllocatorRetention() {
  mallopt(M_ARENA_MAX, 2);
  // glibc's own starting value, fixed: setting it stops the threshold from growing.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  limited.store(true, std::memory_order_relaxed);
}

void returnFreedMemory() {
  if (limited.load(std::memory_order_relaxed)) malloc_trim(0);
}

}  // namespace vyn
