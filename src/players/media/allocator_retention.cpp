#include "players/media/allocator_retention.h"

#include <malloc.h>

namespace vyn {

void limitAllocatorRetention() {
  mallopt(M_ARENA_MAX, 2);
  // glibc's own starting value, fixed: setting it stops the threshold from growing.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
}

}  // namespace vyn
