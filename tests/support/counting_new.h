// The heap allocations this program has made so far, counted by a replaced `operator new`: for
// tests that hold a path to its number of allocations. Linked only into a program of its own
// (vyn_alloc_tests), as the replacement applies to the whole program.
#ifndef VYN_TESTS_SUPPORT_COUNTING_NEW_H_
#define VYN_TESTS_SUPPORT_COUNTING_NEW_H_

#include <cstdint>

namespace vyn {

uint64_t allocationsSoFar();

}  // namespace vyn

#endif  // VYN_TESTS_SUPPORT_COUNTING_NEW_H_
