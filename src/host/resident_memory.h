// The resident memory of this process, as the kernel counts it: what the long runs and the
// benchmarks watch grow or stay flat. Linux only; any thread.
#ifndef VYN_HOST_RESIDENT_MEMORY_H_
#define VYN_HOST_RESIDENT_MEMORY_H_

#include <cstdint>

namespace vyn {

// In KiB; -1 when it cannot be read.
int64_t residentKiB();

}  // namespace vyn

#endif  // VYN_HOST_RESIDENT_MEMORY_H_
